# The finishing steps on a cut texture (light, tiling, maps): no GUI, and
# nothing from the programs above.
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
add_library(texcut_finish STATIC
  finish/texture.cpp
  finish/box_filter.cpp
  finish/guided_filter.cpp
  finish/log_polynomial.cpp
  finish/light_field.cpp
  finish/even_light.cpp
  finish/finishing.cpp)
target_include_directories(texcut_finish PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(texcut_finish PUBLIC texcut_base texcut_rectify PRIVATE Eigen3::Eigen)
