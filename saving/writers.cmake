# The atomic file the writers share.
target_sources(texcut_saving PRIVATE saving/atomic_file.cpp)
