# The finishing steps on a cut texture (light, tiling, maps): no GUI, and
# nothing from the programs above.
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
add_library(texcut_finish STATIC
  finish/texture.cpp
  finish/plane_blur.cpp
  finish/height_map.cpp
  finish/normal_map.cpp
  finish/occlusion_map.cpp
  finish/diffuse_relief.cpp
  finish/material_maps.cpp
  finish/tile_blend.cpp
  finish/tile_fft.cpp
  finish/tile_period.cpp
  finish/tile_resample.cpp
  finish/tile_seam.cpp
  finish/tiling.cpp
  finish/box_filter.cpp
  finish/guided_filter.cpp
  finish/median3.cpp
  finish/log_polynomial.cpp
  finish/light_field.cpp
  finish/even_light.cpp
  finish/finishing.cpp)
target_include_directories(texcut_finish PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(texcut_finish PUBLIC texcut_base texcut_rectify PRIVATE PkgConfig::FFTW3F Eigen3::Eigen)
# The maps' blurs and sums are plain loops over rows and column strips: -O3
# lets the compiler make vector code of them (the same sums, element by
# element, so the same bytes).
set_source_files_properties(finish/plane_blur.cpp finish/height_map.cpp finish/occlusion_map.cpp
  finish/normal_map.cpp finish/diffuse_relief.cpp PROPERTIES COMPILE_OPTIONS "-O3")
