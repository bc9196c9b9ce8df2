# The robot-model benchmarks run KDL's solvers beside ours on the same chain.
find_library(KEMO_OROCOS_KDL orocos-kdl REQUIRED)
target_link_libraries(kemo_bench PRIVATE ${KEMO_OROCOS_KDL})
target_include_directories(kemo_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
