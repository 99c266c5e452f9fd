# Decoders of today's photo formats: AVIF (libavif), HEIF (libheif), WebP (libwebp
# and its demuxer, for animations), JPEG XL (libjxl and its thread pool).
pkg_check_modules(LIBHEIF REQUIRED IMPORTED_TARGET libheif)
pkg_check_modules(LIBAVIF REQUIRED IMPORTED_TARGET libavif)
pkg_check_modules(LIBWEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux)
pkg_check_modules(LIBJXL REQUIRED IMPORTED_TARGET libjxl libjxl_threads)
texcut_lazy_library(heif PkgConfig::LIBHEIF LIBHEIF SOURCES imaging/lazy_heif.cpp
  SONAMES TEXCUT_SONAME_HEIF heif)
texcut_lazy_library(avif PkgConfig::LIBAVIF LIBAVIF SOURCES imaging/lazy_avif.cpp
  SONAMES TEXCUT_SONAME_AVIF avif)
texcut_lazy_library(jxl PkgConfig::LIBJXL LIBJXL
  SOURCES imaging/lazy_jxl.cpp imaging/lazy_jxl_threads.cpp
  SONAMES TEXCUT_SONAME_JXL jxl TEXCUT_SONAME_JXL_THREADS jxl_threads)

add_library(texcut_whole_file STATIC imaging/whole_file.cpp)
target_include_directories(texcut_whole_file PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(texcut_whole_file PUBLIC texcut_base)
# The HEIF boxes read without a library: derived images' sizes.
add_library(texcut_heif_boxes STATIC imaging/heif_grid.cpp)
target_include_directories(texcut_heif_boxes PUBLIC ${PROJECT_SOURCE_DIR})
add_library(texcut_heif STATIC imaging/heif_decoder.cpp)
target_link_libraries(texcut_heif PUBLIC texcut_store texcut_whole_file texcut_heif_boxes
  PRIVATE texcut_lib_heif)
# YUV to RGB with the container's crop and turn applied, on the pool.
add_library(texcut_yuv_rgb STATIC imaging/yuv_rgb.cpp imaging/yuv_rgb_avx2.cpp)
target_include_directories(texcut_yuv_rgb PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(texcut_yuv_rgb PUBLIC texcut_base)
add_library(texcut_avif STATIC imaging/avif_decoder.cpp)
target_link_libraries(texcut_avif PUBLIC texcut_store texcut_whole_file texcut_yuv_rgb
  PRIVATE texcut_heif_boxes texcut_lib_avif)
add_library(texcut_webp STATIC imaging/webp_decoder.cpp)
target_link_libraries(texcut_webp PUBLIC texcut_store texcut_whole_file PRIVATE PkgConfig::LIBWEBP)
add_library(texcut_jxl STATIC imaging/jxl_decoder.cpp)
target_link_libraries(texcut_jxl PUBLIC texcut_store texcut_whole_file PRIVATE texcut_lib_jxl)
# The classic four in their probing order, and every decoder (the modern
# ones first, then the classic four).
add_library(texcut_standard_decoders STATIC imaging/standard_decoders.cpp)
target_link_libraries(texcut_standard_decoders PUBLIC texcut_tga texcut_tiff texcut_png texcut_jpeg)
add_library(texcut_modern STATIC imaging/modern_decoders.cpp)
target_link_libraries(texcut_modern PUBLIC texcut_avif texcut_heif texcut_webp texcut_jxl
  texcut_standard_decoders)
