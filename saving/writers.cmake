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

# The engine formats: OpenEXR (half floats), DDS with its mip chain (blocks by
# libsquish) and the glTF material. Each of their libraries only here.
find_package(OpenEXR REQUIRED)
find_library(SQUISH_LIBRARY squish REQUIRED)
find_path(SQUISH_INCLUDE_DIR squish.h REQUIRED)
find_package(nlohmann_json REQUIRED)
add_library(texcut_engine_formats STATIC
  saving/exr_writer.cpp
  saving/mip_chain.cpp
  saving/dds_writer.cpp
  saving/gltf_material.cpp)
target_include_directories(texcut_engine_formats PRIVATE ${SQUISH_INCLUDE_DIR})
target_link_libraries(texcut_engine_formats PUBLIC texcut_saving
  PRIVATE OpenEXR::OpenEXR ${SQUISH_LIBRARY} nlohmann_json::nlohmann_json)
