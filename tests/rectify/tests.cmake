# The true aspect of a marked rectangle and the largest useful output size.
texcut_test(test_aspect rectify/aspect_test.cpp)
target_link_libraries(test_aspect PRIVATE texcut_rectify)

# The lens: its models against lensfun's, the fit from marked lines and the
# cut through a lens.
texcut_test(test_lens rectify/lens_model_test.cpp rectify/lens_fit_test.cpp rectify/lens_cut_test.cpp
            rectify/lens_tca_test.cpp rectify/lens_tca_cut_test.cpp)
target_link_libraries(test_lens PRIVATE texcut_lens PkgConfig::LENSFUN)
