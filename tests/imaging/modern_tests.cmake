# HEIF, AVIF, WebP and JPEG XL decoders against their reference decoders.
texcut_test(test_modern_decoders imaging/modern_decoders_test.cpp)
target_link_libraries(test_modern_decoders PRIVATE texcut_modern)
# Part of a PNG or WebP picture against the whole.
texcut_test(test_picture_part imaging/picture_part_test.cpp)
target_link_libraries(test_picture_part PRIVATE texcut_modern)

# The perspective mode honouring EXIF orientation and colour profiles.
texcut_test(test_photo_cli cli/photo_cli_test.cpp)
add_dependencies(test_photo_cli texcut-cli)
texcut_test(test_exif_orientation imaging/exif_orientation_test.cpp)
target_link_libraries(test_exif_orientation PRIVATE texcut_photo)

# The inputs fuzzing of the modern decoders and metadata readers tripped on.
texcut_test(test_modern_fuzz_regression imaging/modern_fuzz_regression_test.cpp
            ${PROJECT_SOURCE_DIR}/fuzz/fuzz_input.cpp)
target_link_libraries(test_modern_fuzz_regression PRIVATE texcut_modern texcut_photo)
texcut_test(test_heif_grid imaging/heif_grid_test.cpp)
target_link_libraries(test_heif_grid PRIVATE texcut_heif texcut_modern)
texcut_test(test_photo_metadata imaging/photo_metadata_test.cpp)
target_link_libraries(test_photo_metadata PRIVATE texcut_photo ZLIB::ZLIB)
# AVIF through libavif against libheif's decode of the same files.
texcut_test(test_avif_decoder imaging/avif_decoder_test.cpp)
target_link_libraries(test_avif_decoder PRIVATE texcut_modern)
texcut_test(test_yuv_rgb imaging/yuv_rgb_test.cpp)
target_link_libraries(test_yuv_rgb PRIVATE texcut_yuv_rgb)
# The format libraries opened on first use.
texcut_test(test_lazy_libraries imaging/lazy_libraries_test.cpp)
target_link_libraries(test_lazy_libraries PRIVATE texcut_modern texcut_photo texcut_lib_heif
  texcut_lib_jxl ${CMAKE_DL_LIBS})
target_compile_definitions(test_lazy_libraries PRIVATE
  TEXCUT_LAZY_LIBRARIES=$<BOOL:${TEXCUT_LAZY_LIBRARIES}>
  TEXCUT_SONAME_HEIF="${TEXCUT_SONAME_HEIF}" TEXCUT_SONAME_AVIF="${TEXCUT_SONAME_AVIF}"
  TEXCUT_SONAME_JXL="${TEXCUT_SONAME_JXL}" TEXCUT_SONAME_JXL_THREADS="${TEXCUT_SONAME_JXL_THREADS}"
  TEXCUT_SONAME_PIXBUF="${TEXCUT_SONAME_PIXBUF}")
