# The projective rectifier: picture quad onto any W x H output, no GUI.
add_library(texcut_rectify STATIC
  rectify/homography.cpp
  rectify/aspect.cpp
  rectify/quad_check.cpp
  rectify/footprint.cpp
  rectify/clipped_footprint.cpp
  rectify/resampler.cpp
  rectify/row_taps.cpp
  rectify/row_taps_avx2.cpp
  rectify/row_taps_avx512.cpp)
target_include_directories(texcut_rectify PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(texcut_rectify PUBLIC texcut_base)
