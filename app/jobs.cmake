# Corner files, the cuts they describe and batches of them.
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
find_package(nlohmann_json 3 REQUIRED)
add_library(texcut_jobs STATIC
  app/file_digest.cpp
  app/file_identity.cpp
  app/corner_file.cpp
  app/corner_file_finish.cpp
  app/corner_file_maps.cpp
  app/corner_file_lens.cpp
  app/corner_file_filter.cpp
  app/corner_job.cpp
  app/job_list.cpp
  app/batch_runner.cpp)
target_link_libraries(texcut_jobs PUBLIC texcut_projective PRIVATE PkgConfig::GLIB
  nlohmann_json::nlohmann_json)
