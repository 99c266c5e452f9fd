# The fault guard's tests fault for real in forked children; the guard execs
# fault_probe in their place.
add_executable(fault_probe ${CMAKE_CURRENT_LIST_DIR}/fault_probe.cpp)

texcut_test(test_fault_guard ${CMAKE_CURRENT_LIST_DIR}/fault_guard_test.cpp)
target_link_libraries(test_fault_guard PRIVATE texcut_fault_guard)
target_compile_definitions(test_fault_guard PRIVATE TEXCUT_FAULT_PROBE="$<TARGET_FILE:fault_probe>")
add_dependencies(test_fault_guard fault_probe)
