# The GTK 3 window system of the interactive program.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)

# Text handling of the dialogs; no GTK, tested without a display.
add_library(texcut_dialog_text STATIC app/dialog_text.cpp)
target_include_directories(texcut_dialog_text PUBLIC ${PROJECT_SOURCE_DIR})

add_library(texcut_gtk STATIC
  gui/gtk_window_system.cpp
  gui/gtk_program_window.cpp
  gui/lock_notices.cpp)
target_link_libraries(texcut_gtk PUBLIC texcut_dialog_text texcut_core PkgConfig::GTK3)

# The precise editor's window and program (its logic is texcut_precise).
if(TARGET texcut_precise)
  add_library(texcut_precise_gtk STATIC gui/precise_window.cpp gui/precise_header_bar.cpp
    gui/precise_input.cpp gui/precise_drawing.cpp gui/precise_program.cpp gui/precise_maps.cpp)
  target_link_libraries(texcut_precise_gtk PUBLIC texcut_precise texcut_gtk)
endif()
