/*
 * Measures how far a frame's orientation is from a target, either over the whole rotation (nine
 * residuals) or over the direction of its z axis (three). Both forms read the pose and the
 * Jacobian from the shared evaluation state through their FrameTarget, and lay out derivative rows
 * in the order of their residuals. They also build their keys from the same kinds, so a
 * full-rotation and a tip-axis objective on the same target have equal keys. The factories return
 * null for an unusable target.
 */
#include "kinematics/ik/ik_orientation_objective.h"

#include <cmath>

#include "kinematics/rotation_matrix.h"

namespace kemo::kinematics::ik {

ObjectiveKey SO3Objective::getKey() const {
  return frame_.key(ObjectiveKind::EndEffectorOrientation, ObjectiveKind::FrameOrientation);
}

bool SO3Objective::isCompatible(const RobotModelHandle& model) const { return frame_.existsIn(model); }

void SO3Objective::evaluate(IkEvaluationState& state, double* residuals, int offset) {
  // P = S R, with S the stored transpose and R the frame's rotation. P is the identity exactly
  // when R is the inverse of S, which for a rotation is its transpose.
  const Eigen::Matrix3d product = targetTransposed_ * frame_.read(state).topLeftCorner<3, 3>();
  double* out = residuals + offset;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // A P that is a quarter turn about z gives -1, -1, 0, 1, -1, 0, 0, 0, 0.
      out[3 * i + j] = i == j ? product(i, j) - 1.0 : product(i, j);
    }
  }
}

namespace {
// The angular velocity of the frame per unit of DoF c.
Eigen::Vector3d angularColumn(const double* jacobian, int c) {
  // Each DoF takes six consecutive values, linear before angular, so DoF 2 has its angular part at
  // 15 to 17.
  return Eigen::Vector3d(jacobian[6 * c + 3], jacobian[6 * c + 4], jacobian[6 * c + 5]);
}
}  // namespace

// A DoF turning the frame at angular velocity w changes R by [w]x R, so P
// changes by S [w]x R.
bool SO3Objective::jacobian(IkEvaluationState& state, double* rows, int columns) {
  const Eigen::Matrix3d rotation = frame_.read(state).topLeftCorner<3, 3>();
  const double* j = frame_.readJacobian(state);
  for (int c = 0; c < columns; ++c) {
    const Eigen::Vector3d w = angularColumn(j, c);
    Eigen::Matrix3d turned;
    for (int k = 0; k < 3; ++k) {
      // Crossing w with each column of R yields [w]x R without building the skew matrix.
      turned.col(k) = w.cross(rotation.col(k));
    }
    const Eigen::Matrix3d change = targetTransposed_ * turned;
    for (int i = 0; i < 3; ++i) {
      for (int k = 0; k < 3; ++k) {
        // Row 3 * i + k matches the residual order in evaluate. With 7 columns, change(1, 0) for
        // DoF 2 lands at 3 * 7 + 2 = 23.
        rows[(3 * i + k) * columns + c] = change(i, k);
      }
    }
  }
  return true;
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
    // Column 2 of the frame is its z axis, so turning the frame about that axis leaves these
    // residuals unchanged.
    residuals[offset + i] = frame(i, 2) - axis_[i];
  }
}

bool TipAxisObjective::jacobian(IkEvaluationState& state, double* rows, int columns) {
  const Eigen::Vector3d z = frame_.read(state).block<3, 1>(0, 2);
  const double* j = frame_.readJacobian(state);
  for (int c = 0; c < columns; ++c) {
    // The target axis is constant, so only the frame's z axis contributes. For w = (1, 0, 0) and z
    // = (0, 0, 1) the change is (0, -1, 0).
    const Eigen::Vector3d change = angularColumn(j, c).cross(z);
    for (int i = 0; i < 3; ++i) {
      rows[i * columns + c] = change[i];
    }
  }
  return true;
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
