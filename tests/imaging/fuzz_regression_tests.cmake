# The inputs fuzzing ever tripped on, through the fuzz targets' own way in.
texcut_test(test_fuzz_regression imaging/fuzz_regression_test.cpp
            ${PROJECT_SOURCE_DIR}/fuzz/fuzz_input.cpp)
target_link_libraries(test_fuzz_regression PRIVATE texcut_core)
