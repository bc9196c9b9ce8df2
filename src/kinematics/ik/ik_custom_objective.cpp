/*
 * Runs a caller's callback on the current joint positions and copies the values it produced into
 * this objective's stretch of the residual array.
 */
#include "kinematics/ik/ik_custom_objective.h"

#include <algorithm>

namespace kemo::kinematics::ik {

void CustomObjective::evaluate(IkEvaluationState& state, double* residuals, int offset) {
  std::fill(buffer_.begin(), buffer_.end(), 0.0);
  const std::vector<double>& x = state.positions();
  callback_(userData_, x.size(), x.data(), buffer_.data());
  std::copy(buffer_.begin(), buffer_.end(), residuals + offset);
}

}  // namespace kemo::kinematics::ik
