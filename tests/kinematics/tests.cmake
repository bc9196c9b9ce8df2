# KDL is the oracle for frames, Jacobians and gravity torques.
if(NOT WIN32)
  find_library(KEMO_OROCOS_KDL orocos-kdl REQUIRED)
  target_link_libraries(kemo_kinematics_tests PRIVATE ${KEMO_OROCOS_KDL})
endif()
