# libFuzzer targets with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang only). Included before any library is defined, so the options below
# reach the whole core, which is then compiled with the fuzzer's coverage
# hooks; the targets themselves are defined in fuzz/.
option(TEXCUT_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(TEXCUT_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TEXCUT_FUZZ needs clang (e.g. CC=clang-14 CXX=clang++-14)")
  endif()
  # Line tables are all a finding's stack needs, and a third cheaper to
  # compile than full debug information (the last -g option wins).
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                      -fno-sanitize-recover=undefined -fno-omit-frame-pointer -gline-tables-only)
  add_link_options(-fsanitize=address,undefined)
  # 4 megapixels instead of 268: a tiny file claiming a picture near the
  # normal bound would otherwise cost each unit seconds of zero-filling and
  # converting (the hostile-file tests cover those sizes at the real bound).
  add_compile_definitions(TEXCUT_MAX_PICTURE_PIXELS=4194304)
  add_subdirectory(fuzz)
endif()
