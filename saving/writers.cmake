# The PNG and TGA writers, the atomic file they share with the BMP writer, and
# the choice of writer by file name.
target_sources(texcut_saving PRIVATE
  saving/atomic_file.cpp
  saving/temporary_name.cpp
  saving/png_writer.cpp
  saving/tga_writer.cpp
  saving/image_file.cpp)
target_link_libraries(texcut_saving PRIVATE PNG::PNG)
