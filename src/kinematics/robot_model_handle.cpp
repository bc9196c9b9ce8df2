#include "kinematics/robot_model_handle.h"

#include <algorithm>
#include <cstdio>

namespace kemo::kinematics {

namespace {

// End-effector frames asked of a model without one: a warning naming what
// stays empty, and no answer.
bool warnWithoutEndEffector(const RobotModelHandle& handle, KemoFrameType type, const char* warning) {
  if (type == KemoFrameTypeEndEffector && handle.getNumFrames(KemoFrameTypeEndEffector) == 0) {
    std::fputs(warning, stderr);
    return true;
  }
  return false;
}

}  // namespace

KemoStatusCode RobotModelHandle::forwardKinematics(KemoFrameType type, ConstDoubleSpan positions, double* frames,
                                                   bool rowMajor) const {
  if (warnWithoutEndEffector(*this, type, "WARNING: no end effector specified, frames will be empty\n")) {
    return KemoStatusInvalidArgument;
  }
  // One list per thread, reused, so repeated queries do not allocate.
  thread_local Frames computed;
  getFrames(type, positions, computed);
  for (size_t i = 0; i < computed.size(); ++i) {
    matrixToArray(computed[i], frames + 16 * i, rowMajor);
  }
  return KemoStatusSuccess;
}

KemoStatusCode RobotModelHandle::jacobians(KemoFrameType type, ConstDoubleSpan positions, double* jacobians,
                                           KemoMatrixOrdering ordering) const {
  if (warnWithoutEndEffector(*this, type, "WARNING: no end effector specified, jacobians will be empty\n")) {
    return KemoStatusInvalidArgument;
  }
  const size_t dofs = getNumDoFs();
  const size_t count = getNumFrames(type);
  std::fill(jacobians, jacobians + count * 6 * dofs, 0.0);
  if (ordering == KemoMatrixOrderingColumnMajor) {
    JacobianWrapper<KemoMatrixOrderingColumnMajor> out(jacobians, dofs, count);
    getJacobian(type, positions, out);
  } else {
    JacobianWrapper<KemoMatrixOrderingRowMajor> out(jacobians, dofs, count);
    getJacobian(type, positions, out);
  }
  return KemoStatusSuccess;
}

std::unique_ptr<RobotModelHandle> makeRobotModel() {
  return std::make_unique<RobotModelHandle>(std::make_shared<Kinematics>());
}

}  // namespace kemo::kinematics
