/*
 * Gathers the residuals and derivatives of separate objectives into one weighted system for the
 * runtime solver. Each pass resets the shared state to x and then visits the objectives in list
 * order, so residuals and Jacobian rows line up. Objectives without derivatives of their own are
 * differenced numerically on a second state. The two callbacks are the solver's way in and turn
 * exceptions into NaN output plus a flag.
 */
#include "kinematics/ik/ik_solve_context.h"

#include <algorithm>
#include <cmath>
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

void IkSolveContext::jacobian(const double* x, double* rows) {
  const auto columns = static_cast<size_t>(numDoFs);
  // Entries that an objective leaves unwritten count as zero derivatives.
  std::fill(rows, rows + static_cast<size_t>(numResiduals) * columns, 0.0);
  state.reset(x, numDoFs);
  size_t offset = 0;
  for (Objective* objective : objectives) {
    const auto count = static_cast<size_t>(objective->getNumResiduals());
    double* own = rows + offset * columns;
    if (!objective->jacobian(state, own, numDoFs)) {
      // Fills every entry of this objective's rows, so nothing it may have written before
      // returning false remains.
      differentiate(*objective, x, own);
    }
    // Applied after either path, since both differentiate the unweighted residuals.
    const double weight = objective->weight();
    for (size_t i = 0; i < count * columns; ++i) {
      own[i] *= weight;
    }
    offset += count;
  }
}

// The step rule of the solver's own forward differences: 0.001 * |x_k|, or
// 0.001 at 0, as the step actually represented.
void IkSolveContext::differentiate(Objective& objective, const double* x, double* rows) {
  constexpr double kScale = 0.001;
  const auto count = static_cast<size_t>(objective.getNumResiduals());
  if (count == 0) {
    return;
  }
  base.resize(count);
  moved.resize(count);
  shifted.assign(x, x + numDoFs);
  differenceState.reset(shifted.data(), numDoFs);
  objective.evaluate(differenceState, base.data(), 0);
  for (int k = 0; k < numDoFs; ++k) {
    const double x0 = x[k];
    shifted[k] = x0 + (x0 != 0.0 ? kScale * std::fabs(x0) : kScale);
    if (shifted[k] == x0) {
      shifted[k] = x0 + kScale;  // a subnormal x0: the relative step vanished
    }
    // Dividing by the rounded difference rather than the nominal step keeps rounding of x0 + step
    // out of the quotient. The step is positive for negative x0 too: -2 moves to about -1.998.
    const double h = shifted[k] - x0;
    differenceState.reset(shifted.data(), numDoFs);
    objective.evaluate(differenceState, moved.data(), 0);
    for (size_t i = 0; i < count; ++i) {
      rows[i * static_cast<size_t>(numDoFs) + static_cast<size_t>(k)] = (moved[i] - base[i]) / h;
    }
    // Puts the joint back so that the next column differs from x in one joint only.
    shifted[k] = x0;
  }
}

void solverJacobianCallback(RuntimeThreadHandle /*thread*/, void* userData, const double* x, double* jacobian) {
  auto* context = static_cast<IkSolveContext*>(userData);
  try {
    context->jacobian(x, jacobian);
  } catch (...) {
    // InverseKinematics::solve reads this flag at its end and then returns the initial positions
    // with a failure status.
    context->evaluationFailed = true;
    std::fill(jacobian, jacobian + static_cast<size_t>(context->numResiduals) * static_cast<size_t>(context->numDoFs),
              std::numeric_limits<double>::quiet_NaN());
  }
}

void solverResidualCallback(RuntimeThreadHandle /*thread*/, void* userData, const double* x, double* residuals) {
  auto* context = static_cast<IkSolveContext*>(userData);
  // Counted before evaluating, so a throwing evaluation counts too. Direct calls to evaluate are
  // not counted, which keeps the restarts' iteration budget to the solver's own work.
  ++context->solverEvaluations;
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
