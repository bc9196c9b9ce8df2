#pragma once

// Goal positions: drive the origin of the end effector, or of any frame,
// to a target point. Components given as NaN or infinity leave that axis
// free.

#include <Eigen/Core>
#include <array>

#include "kinematics/ik/ik_frame_target.h"
#include "kinematics/ik/ik_objective.h"

namespace kemo::kinematics::ik {

class PositionObjective : public Objective {
 public:
  ObjectiveKey getKey() const override;
  int getNumResiduals() const override { return axes_.count; }
  bool isCompatible(const RobotModelHandle& model) const override;
  // One residual per constrained axis, in x, y, z order: p_k - target_k.
  void evaluate(IkEvaluationState& state, double* residuals, int offset) override;
  // The linear rows of the frame's Jacobian, one per constrained axis.
  bool jacobian(IkEvaluationState& state, double* rows, int columns) override;

 protected:
  struct Axes {
    std::array<int, 3> axis{};  // 0 x, 1 y, 2 z, increasing
    int count = 0;
  };
  // The finite components of (x, y, z) become the constrained axes.
  static Axes finiteAxes(const Eigen::Vector3d& target);

  PositionObjective(double weight, const FrameTarget& frame, const Eigen::Vector3d& target, const Axes& axes)
      : Objective(weight), frame_(frame), target_(target), axes_(axes) {}

 private:
  FrameTarget frame_;
  Eigen::Vector3d target_;
  Axes axes_;
};

// The end effector's position (kind EndEffectorPosition).
class GoalPosition3DObjective final : public PositionObjective {
 public:
  // Null when no component is finite.
  static ObjectivePtr create(double weight, double x, double y, double z);

 private:
  using PositionObjective::PositionObjective;
};

// The position of one frame of the model (kind FramePosition).
class FrameGoalPosition3DObjective final : public PositionObjective {
 public:
  // Null when no component is finite. Type and index are checked against
  // the model only when solving.
  static ObjectivePtr create(double weight, int32_t frameType, uint64_t frameIndex, double x, double y, double z);

 private:
  using PositionObjective::PositionObjective;
};

}  // namespace kemo::kinematics::ik
