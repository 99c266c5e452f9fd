# The finishing steps on a cut texture.
texcut_test(test_finish_texture finish/texture_test.cpp)
target_link_libraries(test_finish_texture PRIVATE texcut_finish)
# The material maps: height, normals, occlusion, and how they tile.
texcut_test(test_material_maps finish/material_maps_test.cpp)
target_link_libraries(test_material_maps PRIVATE texcut_finish)
# Maps of reliefs under diffuse light: normals lean the way the relief does.
texcut_test(test_diffuse_relief finish/diffuse_relief_test.cpp)
target_link_libraries(test_diffuse_relief PRIVATE texcut_finish)
