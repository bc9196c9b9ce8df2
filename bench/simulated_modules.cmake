# Group benchmarks talk to simulated modules on loopback addresses: the test
# fixtures' module simulation (not their test main) is compiled in.
if(NOT KEMO_BENCH_HAS_SIMULATED_MODULES)
  set(KEMO_BENCH_HAS_SIMULATED_MODULES ON)
  target_sources(kemo_bench PRIVATE
    ${PROJECT_SOURCE_DIR}/tests/support/simulated_module.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/simulated_modules.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/udp_peer.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/network_namespace.cpp)
  target_include_directories(kemo_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # The namespace runner reports through gtest's assertion types (no test
  # main comes with the library).
  find_package(GTest REQUIRED)
  target_link_libraries(kemo_bench PRIVATE GTest::gtest)
endif()
