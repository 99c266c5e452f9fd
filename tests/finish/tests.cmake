# The finishing steps on a cut texture.
texcut_test(test_finish_texture finish/texture_test.cpp)
target_link_libraries(test_finish_texture PRIVATE texcut_finish)
texcut_test(test_finish_even_light finish/even_light_test.cpp)
target_link_libraries(test_finish_even_light PRIVATE texcut_finish)
