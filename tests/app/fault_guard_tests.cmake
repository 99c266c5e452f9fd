# The fault guard's tests fault for real in forked children; the guard execs
# fault_probe in their place.
add_executable(fault_probe ${CMAKE_CURRENT_LIST_DIR}/fault_probe.cpp)

texcut_test(test_fault_guard ${CMAKE_CURRENT_LIST_DIR}/fault_guard_test.cpp)
target_link_libraries(test_fault_guard PRIVATE texcut_fault_guard)
target_compile_definitions(test_fault_guard PRIVATE TEXCUT_FAULT_PROBE="$<TARGET_FILE:fault_probe>")
add_dependencies(test_fault_guard fault_probe)

# `cmake --install` into a fresh folder gives the programs, the desktop entry
# and its icons. The interactive program is checked once it is built here.
set(texcut_installed_programs texcut-cli)
if(TARGET texcut)
  list(APPEND texcut_installed_programs texcut)
endif()
add_test(NAME install_layout
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/install_test.sh ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR}
                 ${texcut_installed_programs})
