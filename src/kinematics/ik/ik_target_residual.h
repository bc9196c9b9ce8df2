#pragma once

// Whether the targets of a solve (positions, orientations and tip axes of
// the end effector or of frames) are met at given positions. A converged
// solve has a vanishing gradient, which says nothing about the residuals
// left: near a solution they are what one more small joint move would
// remove; at a local minimum, or for a target out of reach, they point
// where no joint can move them. This measures the second kind, so it
// neither depends on how tightly the solver converged nor on the targets'
// weights, and it ignores joint limits and custom objectives, whose
// residuals the caller may well expect to stay.

#include <vector>

#include "kinematics/ik/ik_solve_context.h"

namespace kemo::kinematics::ik {

class TargetResidual {
 public:
  // Joint-space directions whose effect on the targets is below this share
  // of the strongest one count as not movable: a stretched elbow leaves the
  // wrist such a direction.
  static constexpr double kWeakDirection = 1e-3;

  explicit TargetResidual(IkSolveContext& context);

  struct Measure {
    double length = 0.0;  // of the weighted target residuals
    double unmet = 0.0;   // of their part that no joint move removes
  };

  // The weighted target residuals at x: their length, and the length of
  // their part that no joint move removes to first order (outside the span
  // of the strong directions of the targets' Jacobian). Both 0 without
  // targets; NaN when the residuals or derivatives are not numbers. When
  // the length is at most `met`, the unmet part (no longer) is taken to be
  // all of it, and no derivative is formed.
  Measure measure(const std::vector<double>& x, double met);

 private:
  IkSolveContext& context_;
  // First residual row and row count of each target objective.
  std::vector<std::pair<int, int>> targets_;
  int targetRows_ = 0;
  std::vector<double> residuals_;
  std::vector<double> jacobian_;
};

}  // namespace kemo::kinematics::ik
