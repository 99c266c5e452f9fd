# The precise editor's logic and preview, without a display.
if(TARGET texcut_precise)
  texcut_test(test_precise app/precise_editor_test.cpp app/precise_preview_test.cpp
    app/precise_corner_file_test.cpp app/precise_finishing_test.cpp app/precise_lens_test.cpp
    app/precise_maps_test.cpp app/precise_bend_undo_test.cpp)
  target_link_libraries(test_precise PRIVATE texcut_precise)
endif()
