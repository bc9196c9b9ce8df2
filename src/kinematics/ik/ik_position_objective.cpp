/*
 * Builds position goals and turns them into residuals and derivatives. The create functions fix
 * the list of constrained axes once; evaluate and jacobian both walk that list, so residual i and
 * row i concern the same axis. FrameTarget supplies the pose and the Jacobian from the shared
 * evaluation state.
 */
#include "kinematics/ik/ik_position_objective.h"

#include <cmath>

namespace kemo::kinematics::ik {

PositionObjective::Axes PositionObjective::finiteAxes(const Eigen::Vector3d& target) {
  Axes axes;
  for (int k = 0; k < 3; ++k) {
    if (std::isfinite(target[k])) {
      // A target of (0.4, NaN, 0.2) gives axis {0, 2} and count 2, so z becomes residual 1.
      axes.axis[axes.count++] = k;
    }
  }
  return axes;
}

ObjectiveKey PositionObjective::getKey() const {
  return frame_.key(ObjectiveKind::EndEffectorPosition, ObjectiveKind::FramePosition);
}

bool PositionObjective::isCompatible(const RobotModelHandle& model) const { return frame_.existsIn(model); }

void PositionObjective::evaluate(IkEvaluationState& state, double* residuals, int offset) {
  const IkEvaluationState::Frame& frame = frame_.read(state);
  for (int i = 0; i < axes_.count; ++i) {
    const int k = axes_.axis[i];
    residuals[offset + i] = frame(k, 3) - target_[k];
  }
}

bool PositionObjective::jacobian(IkEvaluationState& state, double* rows, int columns) {
  const double* j = frame_.readJacobian(state);
  for (int i = 0; i < axes_.count; ++i) {
    const int k = axes_.axis[i];
    for (int c = 0; c < columns; ++c) {
      // The source holds six values per joint, one joint after another, while the output is row by
      // row. With 7 joints, z of joint 2 is read from j[14].
      rows[i * columns + c] = j[6 * c + k];
    }
  }
  return true;
}

ObjectivePtr GoalPosition3DObjective::create(double weight, double x, double y, double z) {
  const Eigen::Vector3d target(x, y, z);
  const Axes axes = finiteAxes(target);
  if (axes.count == 0) {
    return nullptr;
  }
  return ObjectivePtr(new GoalPosition3DObjective(weight, FrameTarget::endEffector(), target, axes));
}

ObjectivePtr FrameGoalPosition3DObjective::create(double weight, int32_t frameType, uint64_t frameIndex, double x,
                                                  double y, double z) {
  const Eigen::Vector3d target(x, y, z);
  const Axes axes = finiteAxes(target);
  if (axes.count == 0) {
    return nullptr;
  }
  return ObjectivePtr(
      new FrameGoalPosition3DObjective(weight, FrameTarget::frame(frameType, frameIndex), target, axes));
}

}  // namespace kemo::kinematics::ik
