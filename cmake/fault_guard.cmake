# The fault guard: turns a processor fault into a run of the error-message
# mode. No GUI dependency, so the tests can fault in a forked child.
add_library(texcut_fault_guard STATIC ${PROJECT_SOURCE_DIR}/app/fault_guard.cpp)
target_include_directories(texcut_fault_guard PUBLIC ${PROJECT_SOURCE_DIR})
