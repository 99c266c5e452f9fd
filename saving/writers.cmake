# The PNG writers (8-bit pictures and 16-bit samples, on one deflate in bands)
# and the TGA writer, the atomic file they share with the BMP writer, and the
# choice of writer by file name.
target_sources(texcut_saving PRIVATE
  saving/atomic_file.cpp
  saving/temporary_name.cpp
  saving/png_stream.cpp
  saving/run_deflate.cpp
  saving/png_writer.cpp
  saving/png16_writer.cpp
  saving/tga_writer.cpp
  saving/image_file.cpp)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
target_link_libraries(texcut_saving PRIVATE ZLIB::ZLIB PkgConfig::LIBDEFLATE)
