# The finishing steps on a cut texture.
texcut_test(test_finish_texture finish/texture_test.cpp)
target_link_libraries(test_finish_texture PRIVATE texcut_finish)
# The material maps: height, normals, occlusion, and how they tile.
texcut_test(test_material_maps finish/material_maps_test.cpp)
target_link_libraries(test_material_maps PRIVATE texcut_finish)
texcut_test(test_finish_tiling finish/tiling_test.cpp)
target_link_libraries(test_finish_tiling PRIVATE texcut_finish)
texcut_test(test_finish_even_light finish/even_light_test.cpp)
target_link_libraries(test_finish_even_light PRIVATE texcut_finish)
# The steps in order, as cuts and texture files go through them.
texcut_test(test_finishing finish/finishing_test.cpp)
target_link_libraries(test_finishing PRIVATE texcut_finish)
# Maps of reliefs under diffuse light: normals lean the way the relief does.
texcut_test(test_diffuse_relief finish/diffuse_relief_test.cpp)
target_link_libraries(test_diffuse_relief PRIVATE texcut_finish)
