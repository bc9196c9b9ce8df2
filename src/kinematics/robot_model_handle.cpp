/*
 * Carries out queries and payload changes on a view of a shared model, either the whole of it or
 * the subtree under one element. Each call works out the view's range afresh and passes it to
 * Kinematics, so indices and counts are relative to the view. Arguments are checked here and
 * failures come back as status codes, while the numerical work stays in the model. Output arrays
 * belong to the caller and must already be large enough for the view.
 */
#include "kinematics/robot_model_handle.h"
#include "platform/stderr_line.h"
#include "platform/thread_local_object.h"
#include "util/finite.h"

#include <algorithm>
#include <cmath>

namespace kemo::kinematics {

namespace {

// End-effector frames asked of a model without one: a warning naming what
// stays empty, and no answer.
bool warnWithoutEndEffector(const RobotModelHandle& handle, KemoFrameType type, const char* warning) {
  // Only this frame type is tested; a payload centre-of-mass query on such a model goes on without
  // a warning.
  if (type == KemoFrameTypeEndEffector && handle.getNumFrames(KemoFrameTypeEndEffector) == 0) {
    platform::writeStderrLine(warning);
    return true;
  }
  return false;
}

// Runs `use` on end effector `index` of the handle's view, if there is one.
template <typename Use>
KemoStatusCode withEndEffector(const RobotModelHandle& handle, size_t index, Use use) {
  // The index is relative to the view: in a subtree whose first end effector is number 2 of the
  // model, index 0 reaches that one.
  const TreeRange range = handle.range();
  if (index >= range.endEffectorCount) {
    return KemoStatusArgumentOutOfRange;
  }
  return use(handle.kinematics().endEffectorIn(range, index));
}

// Tag of forwardKinematics' per-thread frame list.
struct ForwardKinematicsFrames;

}  // namespace

std::unique_ptr<RobotModelHandle> RobotModelHandle::subtreeAt(int32_t elementIndex) const {
  if (isSubtree() || elementIndex < 0 || static_cast<size_t>(elementIndex) >= model_->getNumElements()) {
    return nullptr;
  }
  const TransformGenerator* root = model_->elements()[static_cast<size_t>(elementIndex)].get();
  // The new handle shares the model, so a payload set through one handle is seen through the
  // other. The root is held as a plain pointer, without ownership.
  return std::make_unique<RobotModelHandle>(model_, root);
}

KemoStatusCode RobotModelHandle::getPayload(size_t index, double* mass) const {
  return withEndEffector(*this, index, [&](EndEffector& ee) {
    *mass = ee.payloadMass;
    return KemoStatusSuccess;
  });
}

KemoStatusCode RobotModelHandle::setPayload(size_t index, double mass) const {
  // Rejects NaN and infinities only; a negative mass is stored as given.
  if (!std::isfinite(mass)) {
    return KemoStatusInvalidArgument;
  }
  return withEndEffector(*this, index, [&](EndEffector& ee) {
    ee.payloadMass = mass;
    return KemoStatusSuccess;
  });
}

KemoStatusCode RobotModelHandle::setPayloads(const double* masses) const {
  const TreeRange view = range();
  if (!util::allFinite(masses, view.endEffectorCount)) {
    return KemoStatusInvalidArgument;
  }
  model_->setPayloadsIn(view, masses);
  return KemoStatusSuccess;
}

KemoStatusCode RobotModelHandle::getPayloadCenterOfMass(size_t index, double* centerOfMass) const {
  return withEndEffector(*this, index, [&](EndEffector& ee) {
    std::copy(ee.payloadCenterOfMass.begin(), ee.payloadCenterOfMass.end(), centerOfMass);
    return KemoStatusSuccess;
  });
}

KemoStatusCode RobotModelHandle::setPayloadCenterOfMass(size_t index, const double* centerOfMass) const {
  return withEndEffector(*this, index, [&](EndEffector& ee) {
    // Tested before the copy, so a rejected centre leaves the old one whole.
    if (!util::allFinite(centerOfMass, 3)) {
      return KemoStatusInvalidArgument;
    }
    std::copy(centerOfMass, centerOfMass + 3, ee.payloadCenterOfMass.begin());
    return KemoStatusSuccess;
  });
}

KemoStatusCode RobotModelHandle::forwardKinematics(KemoFrameType type, ConstDoubleSpan positions, double* frames,
                                                   bool rowMajor) const {
  if (warnWithoutEndEffector(*this, type, "WARNING: no end effector specified, frames will be empty")) {
    return KemoStatusInvalidArgument;
  }
  // One list per thread, reused, so repeated queries do not allocate.
  Frames& computed = platform::threadLocalObject<Frames, ForwardKinematicsFrames>();
  // The list may still hold an earlier query's frames; framesIn resizes or clears it, so the loop
  // below copies just this query's.
  getFrames(type, positions, computed);
  for (size_t i = 0; i < computed.size(); ++i) {
    matrixToArray(computed[i], frames + 16 * i, rowMajor);
  }
  return KemoStatusSuccess;
}

KemoStatusCode RobotModelHandle::jacobians(KemoFrameType type, ConstDoubleSpan positions, double* jacobians,
                                           KemoMatrixOrdering ordering) const {
  if (warnWithoutEndEffector(*this, type, "WARNING: no end effector specified, jacobians will be empty")) {
    return KemoStatusInvalidArgument;
  }
  const size_t dofs = getNumDoFs();
  const size_t count = getNumFrames(type);
  // jacobianIn leaves the columns of DoFs that do not move a frame untouched, so they must be zero
  // beforehand. Three frames of a model with 7 DoFs take 3 * 6 * 7 = 126 values.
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
