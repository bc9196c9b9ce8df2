#pragma once

// Keeps rotational joints within about half a turn of where the solve
// started: |d / pi|^100 is negligible for |d| < pi and grows steeply beyond,
// so among equivalent solutions (q and q + 2 pi) the one near the start wins.
// A solve does not add this term: from about 2.7 rad on it is a wall that
// pins joints in local minima of its own making. The solve instead picks the
// equivalent angle near the start once it has converged.

#include <vector>

#include "kinematics/ik/ik_objective.h"

namespace kemo::kinematics::ik {

class InitialConditionDistanceObjective final : public Objective {
 public:
  // Null when a position is not finite, when the flag list differs from the
  // position list in length, or when no flag is set.
  static ObjectivePtr create(double weight, const std::vector<double>& initial, const std::vector<bool>& rotational);

  ObjectiveKey getKey() const override { return ObjectiveKey::plain(ObjectiveKind::InitialConditionDistance); }
  int getNumResiduals() const override { return static_cast<int>(rotationalJoints_.size()); }
  bool isCompatible(const RobotModelHandle&) const override { return true; }
  // Per rotational joint, in order: sign(d) * |d / pi|^100 with
  // d = x - x0 (a joint that has not moved gives -0).
  void evaluate(IkEvaluationState& state, double* residuals, int offset) override;

 private:
  InitialConditionDistanceObjective(double weight, std::vector<double> initial, std::vector<int> rotationalJoints)
      : Objective(weight), initial_(std::move(initial)), rotationalJoints_(std::move(rotationalJoints)) {}

  std::vector<double> initial_;
  std::vector<int> rotationalJoints_;
};

}  // namespace kemo::kinematics::ik
