/*
 * Turns a choice of frame into a storage key, an existence check and cached lookups in the
 * evaluation state. existsIn has to succeed before read or readJacobian, since neither checks the
 * type or the index itself.
 */
#include "kinematics/ik/ik_frame_target.h"

#include "kinematics/robot_model_handle.h"

namespace kemo::kinematics::ik {

namespace {
// Frame types that carry frames; any other value has none.
bool isFrameType(int32_t type) { return type >= KemoFrameTypeCenterOfMass && type <= KemoFrameTypePayloadCenterOfMass; }
}  // namespace

ObjectiveKey FrameTarget::key(ObjectiveKind eeKind, ObjectiveKind frameKind) const {
  if (endEffector_) {
    // The index is fixed at 0 here, so two end-effector keys of the same kind compare equal.
    return ObjectiveKey::forFrame(eeKind, KemoFrameTypeEndEffector, 0);
  }
  return ObjectiveKey::forFrame(frameKind, frameType_, frameIndex_);
}

bool FrameTarget::existsIn(const RobotModelHandle& model) const {
  if (endEffector_) {
    return model.getNumFrames(KemoFrameTypeEndEffector) != 0;
  }
  if (!isFrameType(frameType_)) {
    return false;
  }
  // The type is already known to be in range, so the cast is valid. With 3 frames, index 2 passes
  // and index 3 fails.
  return frameIndex_ < static_cast<uint64_t>(model.getNumFrames(static_cast<KemoFrameType>(frameType_)));
}

const IkEvaluationState::Frame& FrameTarget::read(IkEvaluationState& state) const {
  if (endEffector_) {
    return state.endEffectorFrame();
  }
  return state.frame(static_cast<KemoFrameType>(frameType_), frameIndex_);
}

const double* FrameTarget::readJacobian(IkEvaluationState& state) const {
  if (endEffector_) {
    return state.endEffectorJacobian();
  }
  return state.frameJacobian(static_cast<KemoFrameType>(frameType_), frameIndex_);
}

}  // namespace kemo::kinematics::ik
