#pragma once

// Goal orientations of the end effector or of any frame: a full rotation
// (SO3) or only the direction of the frame's z axis (tip axis). Both kinds
// share a key per frame, so the later one added replaces the earlier.

#include <Eigen/Core>

#include "kinematics/ik/ik_frame_target.h"
#include "kinematics/ik/ik_objective.h"

namespace kemo::kinematics::ik {

class SO3Objective : public Objective {
 public:
  ObjectiveKey getKey() const override;
  int getNumResiduals() const override { return 9; }
  bool isCompatible(const RobotModelHandle& model) const override;
  // With P = S * R (S the transposed target), residual 3i + j is
  // P(i, j) - [i == j]: all nine vanish when R equals the target.
  void evaluate(IkEvaluationState& state, double* residuals, int offset) override;
  bool jacobian(IkEvaluationState& state, double* rows, int columns) override;

 protected:
  SO3Objective(double weight, const FrameTarget& frame, const Eigen::Matrix3d& target)
      : Objective(weight), frame_(frame), targetTransposed_(target.transpose()) {}

 private:
  FrameTarget frame_;
  Eigen::Matrix3d targetTransposed_;
};

class EndEffectorSO3Objective final : public SO3Objective {
 public:
  // Null unless `target` is a rotation matrix.
  static ObjectivePtr create(double weight, const Eigen::Matrix3d& target);

 private:
  using SO3Objective::SO3Objective;
};

class FrameSO3Objective final : public SO3Objective {
 public:
  static ObjectivePtr create(double weight, int32_t frameType, uint64_t frameIndex, const Eigen::Matrix3d& target);

 private:
  using SO3Objective::SO3Objective;
};

class TipAxisObjective : public Objective {
 public:
  ObjectiveKey getKey() const override;
  int getNumResiduals() const override { return 3; }
  bool isCompatible(const RobotModelHandle& model) const override;
  // Residual i is R(i, 2) - axis_i: the frame's z axis against the target.
  void evaluate(IkEvaluationState& state, double* residuals, int offset) override;
  bool jacobian(IkEvaluationState& state, double* rows, int columns) override;

 protected:
  // Any component NaN or infinite: no objective.
  static bool isUsableAxis(const Eigen::Vector3d& axis);
  TipAxisObjective(double weight, const FrameTarget& frame, const Eigen::Vector3d& axis)
      : Objective(weight), frame_(frame), axis_(axis) {}

 private:
  FrameTarget frame_;
  Eigen::Vector3d axis_;
};

class EndEffectorTipAxisObjective final : public TipAxisObjective {
 public:
  static ObjectivePtr create(double weight, double x, double y, double z);

 private:
  using TipAxisObjective::TipAxisObjective;
};

class FrameTipAxisObjective final : public TipAxisObjective {
 public:
  static ObjectivePtr create(double weight, int32_t frameType, uint64_t frameIndex, double x, double y, double z);

 private:
  using TipAxisObjective::TipAxisObjective;
};

}  // namespace kemo::kinematics::ik
