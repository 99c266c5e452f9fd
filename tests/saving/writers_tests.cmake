# The PNG and TGA writers, the choice of writer by name, and the atomic file.
texcut_test(test_writers saving/writers_test.cpp)
target_link_libraries(test_writers PRIVATE texcut_saving)

# What the atomic file may replace, the permissions it keeps, its temporary
# names and the removal of those that dead processes left.
texcut_test(test_atomic_file saving/atomic_file_test.cpp)
target_link_libraries(test_atomic_file PRIVATE texcut_saving)
# The atomic file's syncs and rename, in order, through stand-ins of its own.
texcut_test(test_atomic_sync saving/atomic_sync_test.cpp)
target_link_libraries(test_atomic_sync PRIVATE texcut_saving ${CMAKE_DL_LIBS})

# The EXR, DDS and glTF writers, read back by OpenEXR, ImageMagick,
# nvdecompress and (where installed) Blender.
texcut_test(test_engine_formats saving/engine_formats_test.cpp)
target_link_libraries(test_engine_formats PRIVATE texcut_engine_formats texcut_rectify
  OpenEXR::OpenEXR nlohmann_json::nlohmann_json)
target_compile_definitions(test_engine_formats PRIVATE
  TEXCUT_GLTF_CHECK="${CMAKE_CURRENT_SOURCE_DIR}/saving/gltf_blender_check.py")
# The PNG writers' deflate in bands and the 16-bit writer, read back by
# pngcheck, ImageMagick and libpng.
texcut_test(test_png_writers saving/png_writers_test.cpp)
target_link_libraries(test_png_writers PRIVATE texcut_saving PNG::PNG)
# The run-length deflate, inflated back by zlib and sized against zlib's.
texcut_test(test_run_deflate saving/run_deflate_test.cpp)
target_link_libraries(test_run_deflate PRIVATE texcut_saving ZLIB::ZLIB)
