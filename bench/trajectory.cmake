# The trajectory benchmarks run scipy's timing script beside the benchmark.
target_compile_definitions(kemo_bench PRIVATE KEMO_BENCH_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
