# HEIF, AVIF, WebP and JPEG XL decoders against their reference decoders.
texcut_test(test_modern_decoders imaging/modern_decoders_test.cpp)
target_link_libraries(test_modern_decoders PRIVATE texcut_modern)
