# The precise editor's logic, free of any toolkit: view, hit-testing,
# selection, nudging, undo, what to draw, the preview and saving.
add_library(texcut_precise STATIC
  app/precise/view_transform.cpp
  app/precise/output_settings.cpp
  app/precise/output_maps.cpp
  app/precise/precise_editor.cpp
  app/precise/precise_editor_bends.cpp
  app/precise/scene.cpp
  app/precise/status_line.cpp
  app/precise/picture_pyramid.cpp
  app/precise/preview.cpp
  app/precise/finished_preview.cpp
  app/precise/preview_worker.cpp
  app/precise/editor_picture.cpp
  app/precise/editor_save.cpp
  app/precise/save_worker.cpp
  app/precise/corner_file_start.cpp
  app/precise/editor_lens.cpp
  app/precise/lens_curves.cpp
  app/precise/lens_entry.cpp)
target_link_libraries(texcut_precise PUBLIC texcut_jobs texcut_projective texcut_core)
# Recorded in the corner files the editor writes.
target_compile_definitions(texcut_precise PRIVATE TEXCUT_VERSION="${PROJECT_VERSION}")
