# The group feedback benchmarks run the library's feedback path against
# simulated modules on loopback, through the test suite's connected group
# (tests/groups/connected_group.h).
target_include_directories(kemo_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(kemo_bench PRIVATE kemo_sim)
target_sources(kemo_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/allocation_counter.cpp)
