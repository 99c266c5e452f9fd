# The projective rectifier: picture quad onto any W x H output, no GUI.
add_library(texcut_rectify STATIC
  rectify/homography.cpp
  rectify/aspect.cpp
  rectify/quad_check.cpp
  rectify/footprint.cpp
  rectify/clipped_footprint.cpp
  rectify/resampler.cpp
  rectify/row_taps.cpp
  rectify/resample_filter.cpp
  rectify/filter_taps.cpp
  rectify/mitchell_taps_avx2.cpp
  rectify/mitchell_taps_avx512.cpp
  rectify/clamped_taps_avx2.cpp
  rectify/clamped_taps_avx512.cpp
  rectify/tca_taps.cpp
  rectify/tca_row_avx2.cpp
  rectify/tca_oriented_avx2.cpp
  rectify/tca_oriented_avx512.cpp
  rectify/row_taps_avx2.cpp
  rectify/row_taps_avx512.cpp)
target_include_directories(texcut_rectify PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(texcut_rectify PUBLIC texcut_base)

# The lens through which the picture was taken: distortion models, the
# resampling through them, a fit from straight lines (Eigen) and lensfun's
# profiles.
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
pkg_check_modules(LENSFUN REQUIRED IMPORTED_TARGET lensfun)
add_library(texcut_lens STATIC
  rectify/lens_model.cpp
  rectify/lens_resampler.cpp
  rectify/lens_tiles.cpp
  rectify/lens_tca_resampler.cpp
  rectify/lens_tca.cpp
  rectify/lens_fit.cpp
  rectify/lens_profile.cpp)
target_link_libraries(texcut_lens PUBLIC texcut_rectify PRIVATE Eigen3::Eigen PkgConfig::LENSFUN)
# Where the installed database lies (liblensfun-data-v1).
pkg_get_variable(LENSFUN_DATADIR lensfun datadir)
target_compile_definitions(texcut_lens PRIVATE
  TEXCUT_LENSFUN_DATABASE="${LENSFUN_DATADIR}/lensfun/version_1")
