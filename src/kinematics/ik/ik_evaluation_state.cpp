#include "kinematics/ik/ik_evaluation_state.h"

#include "kinematics/robot_model_handle.h"

namespace kemo::kinematics::ik {

void IkEvaluationState::reset(const double* x, int n) {
  positions_.assign(x, x + n);
  for (CacheSlot& slot : frameCache_) {
    slot.filled = false;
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

}  // namespace kemo::kinematics::ik
