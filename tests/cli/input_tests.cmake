# Pictures that are no pictures, bombs and damaged files given to the commands.
texcut_test(test_hostile_input_cli cli/hostile_input_cli_test.cpp)
add_dependencies(test_hostile_input_cli texcut-cli)
target_link_libraries(test_hostile_input_cli PRIVATE nlohmann_json::nlohmann_json)
# A stop request reaching a projective cut.
texcut_test(test_stop_request app/stop_request_test.cpp)
target_link_libraries(test_stop_request PRIVATE texcut_jobs)
