# The inverse-kinematics benchmark runs KDL's solver beside ours on the same
# chain and targets.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KEMO_IK_KDL REQUIRED IMPORTED_TARGET orocos-kdl)
target_link_libraries(kemo_bench PRIVATE PkgConfig::KEMO_IK_KDL)
