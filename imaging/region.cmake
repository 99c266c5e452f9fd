# Decoding part of a JPEG picture at a fraction of its resolution, for the
# perspective mode. The error manager, memory source and colour conversion
# are the classic decoder's (imaging/jpeg_source.cpp in texcut_jpeg).
add_library(texcut_jpeg_region STATIC imaging/jpeg_region.cpp)
target_link_libraries(texcut_jpeg_region PUBLIC texcut_store PRIVATE texcut_jpeg JPEG::JPEG)
