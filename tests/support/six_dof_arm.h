#pragma once

// A six-axis arm built from catalogue elements through the C interface:
// base yaw, shoulder, elbow and three wrist axes, each a QD-3 actuator,
// joined by brackets and two 0.3 m links, with a custom end effector. Shared
// by the inverse-kinematics tests and benchmarks.

#include <array>
#include <cmath>

#include <Eigen/Geometry>

#include "kemo.h"

namespace kemo_test {

constexpr int kArmDoFs = 6;
constexpr double kHalfTurn = 3.141592653589793;
using ArmPositions = std::array<double, kArmDoFs>;

// Null if any element could not be made or added.
inline KemoRobotModelPtr createSixDofArm() {
  KemoRobotModelPtr model = kemoRobotModelCreate();
  if (model == nullptr) {
    return nullptr;
  }
  const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  KemoRobotModelElementPtr elements[] = {
      kemoRobotModelElementCreateActuator(KemoActuatorTypeQD_3),
      kemoRobotModelElementCreateBracket(KemoBracketTypeQDHeavyRightOutside),
      kemoRobotModelElementCreateActuator(KemoActuatorTypeQD_3),
      kemoRobotModelElementCreateLink(KemoLinkTypeQD, KemoLinkInputTypeRightAngle, KemoLinkOutputTypeRightAngle, 0.3,
                                      kHalfTurn),
      kemoRobotModelElementCreateActuator(KemoActuatorTypeQD_3),
      kemoRobotModelElementCreateLink(KemoLinkTypeQD, KemoLinkInputTypeRightAngle, KemoLinkOutputTypeRightAngle, 0.3,
                                      kHalfTurn),
      kemoRobotModelElementCreateActuator(KemoActuatorTypeQD_2),
      kemoRobotModelElementCreateBracket(KemoBracketTypeQDLightRight),
      kemoRobotModelElementCreateActuator(KemoActuatorTypeQD_2),
      kemoRobotModelElementCreateBracket(KemoBracketTypeQDLightLeft),
      kemoRobotModelElementCreateActuator(KemoActuatorTypeQD_1),
      kemoRobotModelElementCreateEndEffector(KemoEndEffectorTypeCustom, nullptr, nullptr, 0.0, identity,
                                             KemoMatrixOrderingRowMajor),
  };
  bool ok = true;
  for (KemoRobotModelElementPtr element : elements) {
    // Each element hangs from output 0 of the one added before.
    if (element == nullptr || kemoRobotModelAdd(model, nullptr, 0, element) != KemoStatusSuccess) {
      ok = false;
    }
  }
  if (!ok || kemoRobotModelGetNumberOfDoFs(model) != kArmDoFs) {
    kemoRobotModelRelease(model);
    return nullptr;
  }
  return model;
}

// The end-effector frame at `q`.
inline Eigen::Isometry3d armEndEffector(KemoRobotModelPtr model, const ArmPositions& q) {
  Eigen::Matrix4d frame = Eigen::Matrix4d::Identity();
  kemoRobotModelGetForwardKinematics(model, KemoFrameTypeEndEffector, q.data(), frame.data(),
                                     KemoMatrixOrderingColumnMajor);
  return Eigen::Isometry3d(frame);
}

}  // namespace kemo_test
