#include "kinematics/ik/ik_solve_context.h"

#include <algorithm>
#include <limits>

namespace kemo::kinematics::ik {

void IkSolveContext::evaluate(const double* x, double* residuals) {
  state.reset(x, numDoFs);
  int offset = 0;
  for (Objective* objective : objectives) {
    const int count = objective->getNumResiduals();
    objective->evaluate(state, residuals, offset);
    const double weight = objective->weight();
    for (int i = offset; i < offset + count; ++i) {
      residuals[i] *= weight;
    }
    offset += count;
  }
}

void solverResidualCallback(RuntimeThreadHandle /*thread*/, void* userData, const double* x, double* residuals) {
  auto* context = static_cast<IkSolveContext*>(userData);
  try {
    context->evaluate(x, residuals);
  } catch (...) {
    // The runtime would only print the error; mark the evaluation as
    // unusable so that the solve reports failure instead.
    context->evaluationFailed = true;
    std::fill(residuals, residuals + context->numResiduals, std::numeric_limits<double>::quiet_NaN());
  }
}

}  // namespace kemo::kinematics::ik
