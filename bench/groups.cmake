# The group feedback benchmark runs the library's feedback path against the
# test suite's simulated modules on loopback (their sources, not the test
# support library, whose main would clash with the benchmark's).
find_package(GTest REQUIRED)
target_include_directories(kemo_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_sources(kemo_bench PRIVATE
  ${PROJECT_SOURCE_DIR}/tests/support/simulated_module.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/simulated_modules.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/udp_peer.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/test_sockets.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/network_namespace.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/allocation_counter.cpp)
target_link_libraries(kemo_bench PRIVATE GTest::gtest)
