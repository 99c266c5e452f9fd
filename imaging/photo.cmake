# What the perspective mode reads besides a picture's pixels, and what it
# does with it: EXIF orientation (libexif), embedded colour profiles and
# PNG's colour chunks (converted to sRGB through Little CMS 2), and the camera
# and lens a photo was taken with (EXIF Make, Model, LensModel, FocalLength).
pkg_check_modules(LIBEXIF REQUIRED IMPORTED_TARGET libexif)
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
add_library(texcut_photo STATIC imaging/exif_orientation.cpp imaging/orientation.cpp
  imaging/photo_metadata.cpp imaging/srgb_conversion.cpp imaging/photo_plan.cpp
  imaging/camera_tags.cpp)
target_link_libraries(texcut_photo PUBLIC texcut_store texcut_whole_file
  PRIVATE texcut_jpeg JPEG::JPEG PNG::PNG TIFF::TIFF texcut_lib_heif PkgConfig::LIBWEBP texcut_lib_jxl
  PkgConfig::LIBEXIF PkgConfig::LCMS2)
