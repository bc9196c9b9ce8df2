#include "kinematics/ik/ik_orientation_objective.h"

#include <cmath>

#include "kinematics/rotation_matrix.h"

namespace kemo::kinematics::ik {

ObjectiveKey SO3Objective::getKey() const {
  return frame_.key(ObjectiveKind::EndEffectorOrientation, ObjectiveKind::FrameOrientation);
}

bool SO3Objective::isCompatible(const RobotModelHandle& model) const { return frame_.existsIn(model); }

void SO3Objective::evaluate(IkEvaluationState& state, double* residuals, int offset) {
  const Eigen::Matrix3d product = targetTransposed_ * frame_.read(state).topLeftCorner<3, 3>();
  double* out = residuals + offset;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      out[3 * i + j] = i == j ? product(i, j) - 1.0 : product(i, j);
    }
  }
}

ObjectivePtr EndEffectorSO3Objective::create(double weight, const Eigen::Matrix3d& target) {
  if (!isRotationMatrix(target)) {
    return nullptr;
  }
  return ObjectivePtr(new EndEffectorSO3Objective(weight, FrameTarget::endEffector(), target));
}

ObjectivePtr FrameSO3Objective::create(double weight, int32_t frameType, uint64_t frameIndex,
                                       const Eigen::Matrix3d& target) {
  if (!isRotationMatrix(target)) {
    return nullptr;
  }
  return ObjectivePtr(new FrameSO3Objective(weight, FrameTarget::frame(frameType, frameIndex), target));
}

ObjectiveKey TipAxisObjective::getKey() const {
  return frame_.key(ObjectiveKind::EndEffectorOrientation, ObjectiveKind::FrameOrientation);
}

bool TipAxisObjective::isCompatible(const RobotModelHandle& model) const { return frame_.existsIn(model); }

void TipAxisObjective::evaluate(IkEvaluationState& state, double* residuals, int offset) {
  const IkEvaluationState::Frame& frame = frame_.read(state);
  for (int i = 0; i < 3; ++i) {
    residuals[offset + i] = frame(i, 2) - axis_[i];
  }
}

bool TipAxisObjective::isUsableAxis(const Eigen::Vector3d& axis) { return axis.allFinite(); }

ObjectivePtr EndEffectorTipAxisObjective::create(double weight, double x, double y, double z) {
  const Eigen::Vector3d axis(x, y, z);
  if (!isUsableAxis(axis)) {
    return nullptr;
  }
  return ObjectivePtr(new EndEffectorTipAxisObjective(weight, FrameTarget::endEffector(), axis));
}

ObjectivePtr FrameTipAxisObjective::create(double weight, int32_t frameType, uint64_t frameIndex, double x, double y,
                                           double z) {
  const Eigen::Vector3d axis(x, y, z);
  if (!isUsableAxis(axis)) {
    return nullptr;
  }
  return ObjectivePtr(new FrameTipAxisObjective(weight, FrameTarget::frame(frameType, frameIndex), axis));
}

}  // namespace kemo::kinematics::ik
