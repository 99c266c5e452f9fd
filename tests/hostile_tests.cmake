# Hostile files and loads without memory; extraction over degenerate quads.
texcut_test(test_hostile imaging/hostile_test.cpp)
target_link_libraries(test_hostile PRIVATE texcut_core)
add_dependencies(test_hostile texcut-cli)

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/app/extraction_degenerate_test.cpp)
  texcut_test(test_extraction_degenerate app/extraction_degenerate_test.cpp)
  target_link_libraries(test_extraction_degenerate PRIVATE texcut_core)
endif()
