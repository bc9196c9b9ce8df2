#pragma once

// Which frame an objective reads: the last end effector, or one frame of a
// given type and index. Shared by the position and orientation objectives.

#include <cstdint>

#include "kinematics/ik/ik_evaluation_state.h"
#include "kinematics/ik/ik_objective.h"

namespace kemo::kinematics::ik {

class FrameTarget {
 public:
  static FrameTarget endEffector() { return FrameTarget(true, 0, 0); }
  static FrameTarget frame(int32_t frameType, uint64_t frameIndex) { return FrameTarget(false, frameType, frameIndex); }

  // The key under which an objective of the end-effector kind `eeKind` or
  // the frame kind `frameKind` is stored.
  ObjectiveKey key(ObjectiveKind eeKind, ObjectiveKind frameKind) const;

  // End-effector targets need an end effector; frame targets need their
  // index to lie below the model's frame count of their type.
  bool existsIn(const RobotModelHandle& model) const;

  const IkEvaluationState::Frame& read(IkEvaluationState& state) const;
  // The frame's 6 x N Jacobian, column-major (see IkEvaluationState).
  const double* readJacobian(IkEvaluationState& state) const;

 private:
  FrameTarget(bool endEffector, int32_t frameType, uint64_t frameIndex)
      : endEffector_(endEffector), frameType_(frameType), frameIndex_(frameIndex) {}

  bool endEffector_;
  int32_t frameType_;
  uint64_t frameIndex_;
};

}  // namespace kemo::kinematics::ik
