# Region decoding: parts of JPEG pictures at 1/1 to 1/8 scale, and the row
# counter another thread waits on. Compared with the classic decoder and
# djpeg (libjpeg-turbo-progs).
if(TARGET texcut_jpeg_region)
  texcut_test(test_jpeg_region imaging/jpeg_region_test.cpp)
  target_link_libraries(test_jpeg_region PRIVATE texcut_jpeg_region texcut_jpeg)
endif()
