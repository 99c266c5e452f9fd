# Dialog texts need no display.
if(TARGET texcut_dialog_text)
texcut_test(test_dialog_text app/dialog_text_test.cpp)
target_link_libraries(test_dialog_text PRIVATE texcut_dialog_text)
endif()

if(TARGET texcut_gtk)
  # Asks a window to close the way a window manager does.
  find_package(X11 REQUIRED)
  add_executable(send_close gui/send_close.c)
  target_link_libraries(send_close PRIVATE X11::X11)

  # Real windows on a private X server: listed and run through the harness,
  # never at build time.
  add_executable(test_gtk_window_system gui/gtk_window_system_test.cpp)
  target_link_libraries(test_gtk_window_system PRIVATE texcut_gtk texcut_testsupport
                        GTest::gtest_main X11::X11 X11::Xtst)
  target_compile_definitions(test_gtk_window_system PRIVATE
    TEXCUT_SEND_CLOSE="$<TARGET_FILE:send_close>")
  add_dependencies(test_gtk_window_system send_close)
  add_test(NAME gtk_window_system
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/gui/with-xvfb.sh
                   $<TARGET_FILE:test_gtk_window_system>)
  set_tests_properties(gtk_window_system PROPERTIES TIMEOUT 600)

  # The precise editor's lens field, set through its widgets by pointer and keys.
  if(TARGET texcut_precise_gtk)
    add_executable(test_precise_lens_field gui/precise_lens_field_test.cpp)
    target_link_libraries(test_precise_lens_field PRIVATE texcut_precise_gtk texcut_testsupport
                          GTest::gtest_main X11::X11)
    add_test(NAME precise_lens_field
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/gui/with-xvfb.sh
                     $<TARGET_FILE:test_precise_lens_field>)
    set_tests_properties(precise_lens_field PROPERTIES TIMEOUT 300 RESOURCE_LOCK real_window)
  endif()

  find_program(TEXCUT_DBUS_RUN_SESSION dbus-run-session)
  if(TEXCUT_DBUS_RUN_SESSION)
    add_executable(test_lock_notices gui/lock_notices_test.cpp)
    target_link_libraries(test_lock_notices PRIVATE texcut_gtk texcut_testsupport GTest::gtest_main)
    add_test(NAME lock_notices
             COMMAND ${TEXCUT_DBUS_RUN_SESSION} -- $<TARGET_FILE:test_lock_notices>)
    set_tests_properties(lock_notices PROPERTIES TIMEOUT 60)
  endif()
endif()

# The leak checker of the GUI tests still sees our leaks inside GTK
# callbacks, and none of the toolkit's; only the sanitizer build checks leaks.
if(TARGET texcut_gtk AND TEXCUT_SANITIZE)
  add_executable(leak_probe gui/leak_probe.c)
  target_link_libraries(leak_probe PRIVATE PkgConfig::GTK3)
  add_test(NAME gui_leak_check
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/gui/with-xvfb.sh
                   ${CMAKE_CURRENT_SOURCE_DIR}/gui/leak_probe_test.sh $<TARGET_FILE:leak_probe>)
  set_tests_properties(gui_leak_check PROPERTIES TIMEOUT 120)
endif()
