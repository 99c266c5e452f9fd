# The PNG and TGA writers, the choice of writer by name, and the atomic file.
texcut_test(test_writers saving/writers_test.cpp)
target_link_libraries(test_writers PRIVATE texcut_saving)
