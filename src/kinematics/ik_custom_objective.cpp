/*
 * Runs a user callback on the current positions through a zeroed buffer, so residuals it leaves
 * unwritten come out as zero.
 */
#include "kinematics/ik_custom_objective.h"

#include <algorithm>

namespace kemo::internal::kinematics {

void CustomObjective::evaluate(IkEvaluationState& state, double* residuals, int offset) {
  std::fill(buffer_.begin(), buffer_.end(), 0.0);
  const std::vector<double>& x = state.positions();
  callback_(userData_, x.size(), x.data(), buffer_.data());
  std::copy(buffer_.begin(), buffer_.end(), residuals + offset);
}

}  // namespace kemo::internal::kinematics
