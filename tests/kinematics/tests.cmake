# KDL is the oracle for frames, Jacobians and gravity torques.
if(NOT WIN32)
  find_library(KEMO_OROCOS_KDL orocos-kdl REQUIRED)
  target_link_libraries(kemo_kinematics_tests PRIVATE ${KEMO_OROCOS_KDL})
endif()

# An independent oracle for the description-import expression evaluator: a
# Python script generates expressions with a fixed seed, evaluates them itself
# and compares bit for bit with the evaluator run through a small driver.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND AND NOT CMAKE_CROSSCOMPILING)
  add_executable(kemo_expression_driver ${CMAKE_CURRENT_LIST_DIR}/import/expression_driver.cpp)
  target_link_libraries(kemo_expression_driver PRIVATE kemo_core)
  add_test(NAME ExpressionOracle.RandomExpressionsBitExact
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/import/expression_oracle.py
            $<TARGET_FILE:kemo_expression_driver>)
endif()
