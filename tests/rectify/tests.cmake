# The true aspect of a marked rectangle and the largest useful output size.
texcut_test(test_aspect rectify/aspect_test.cpp)
target_link_libraries(test_aspect PRIVATE texcut_rectify)
