/*
 * Drives the Levenberg-Marquardt optimizer one step at a time until it converges, fails or uses up
 * the limit. The optimizer gets its function and Jacobian first, then the start point and
 * tolerances, and only then iterates.
 */
#include "runtime/solver/numerical_solver.h"

#include "platform/stderr_line.h"
#include "runtime/entry/runtime_error.h"

namespace kemo::runtime::solver {

void NumericalSolver::setMaxIterations(int maxIterations) {
  if (maxIterations < 1) {
    throw entry::RuntimeError("max iterations must be greater than zero");
  }
  maxIterations_ = maxIterations;
}

bool NumericalSolver::solve(FunctionNtoM& function, const Eigen::VectorXd& x0, Eigen::VectorXd& result,
                            JacobianFunction* jacobian) {
  const int n = function.numInputs();
  if (x0.size() != n || result.size() != n) {
    throw entry::RuntimeError("Dimension mismatch");
  }
  jacobian_.setFunction(&function);
  optimizer_.setFunction(&function, jacobian != nullptr ? jacobian : &jacobian_);
  optimizer_.initialize(x0, kFunctionTolerance, kGradientTolerance);

  bool converged = false;
  // With a limit of 150, i runs from 0 to 149, and convergence on that last step still counts.
  for (int i = 0; i < maxIterations_; ++i) {
    const LevenbergMarquardt::Step step = optimizer_.iterate();
    if (step == LevenbergMarquardt::Step::Converged) {
      converged = true;
      break;
    }
    if (step == LevenbergMarquardt::Step::Failed) {
      break;  // residuals that are not numbers: more steps cannot help
    }
  }
  // A Failed step also ends here, so the warning can appear before the limit is reached.
  if (!converged) {
    platform::writeStderrLine("Warning: IK solution did not converge within allowed iterations.");
  }
  result = optimizer_.parameters();
  return converged;
}

}  // namespace kemo::runtime::solver
