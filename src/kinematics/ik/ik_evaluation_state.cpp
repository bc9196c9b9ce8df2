#include "kinematics/ik/ik_evaluation_state.h"

#include "kinematics/robot_model_handle.h"

namespace kemo::kinematics::ik {

void IkEvaluationState::reset(const double* x, int n) {
  positions_.assign(x, x + n);
  for (CacheSlot& slot : frameCache_) {
    slot.filled = false;
    slot.jacobianFilled = false;
  }
}

const IkEvaluationState::FrameList& IkEvaluationState::framesOf(KemoFrameType type) {
  CacheSlot& slot = frameCache_[static_cast<size_t>(type)];
  if (!slot.filled) {
    model_->getFrames(type, positions_, slot.frames);
    slot.filled = true;
  }
  return slot.frames;
}

const IkEvaluationState::Frame& IkEvaluationState::frame(KemoFrameType type, uint64_t index) {
  return framesOf(type)[static_cast<size_t>(index)];
}

const IkEvaluationState::Frame& IkEvaluationState::endEffectorFrame() {
  // The end-effector frames of one evaluation are the same whichever
  // objective asks first, so the list is shared with the frame objectives.
  return framesOf(KemoFrameTypeEndEffector).back();
}

const double* IkEvaluationState::jacobiansOf(KemoFrameType type) {
  CacheSlot& slot = frameCache_[static_cast<size_t>(type)];
  if (!slot.jacobianFilled) {
    const size_t columns = positions_.size();
    const size_t frames = model_->getNumFrames(type);
    // The model writes only the columns of DoFs that move each frame.
    slot.jacobian.assign(6 * columns * frames, 0.0);
    JacobianWrapper<KemoMatrixOrderingColumnMajor> out(slot.jacobian.data(), columns, frames);
    model_->getJacobian(type, positions_, out);
    slot.jacobianFilled = true;
  }
  return slot.jacobian.data();
}

const double* IkEvaluationState::frameJacobian(KemoFrameType type, uint64_t index) {
  return jacobiansOf(type) + 6 * positions_.size() * static_cast<size_t>(index);
}

const double* IkEvaluationState::endEffectorJacobian() {
  return frameJacobian(KemoFrameTypeEndEffector, model_->getNumFrames(KemoFrameTypeEndEffector) - 1);
}

}  // namespace kemo::kinematics::ik
