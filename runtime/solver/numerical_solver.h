#pragma once
// Nonlinear least squares: Levenberg-Marquardt on the caller's Jacobian or
// a forward-difference one, with an iteration limit.

#include <Eigen/Core>

#include "runtime/solver/function_n_to_m.h"
#include "runtime/solver/levenberg_marquardt.h"
#include "runtime/solver/numerical_jacobian.h"

namespace kemo::runtime::solver {

class NumericalSolver {
 public:
  static constexpr int kDefaultMaxIterations = 150;
  static constexpr double kFunctionTolerance = 1e-12;
  static constexpr double kGradientTolerance = 1e-6;

  // Raises "max iterations must be greater than zero" for a value below 1;
  // the previous value stays then.
  void setMaxIterations(int maxIterations);
  int maxIterations() const { return maxIterations_; }

  // Minimises half the squared residuals of `function` from x0 (N values)
  // with at most maxIterations() iteration steps. Writes the final parameters
  // into `result` (N values), also when not converged, and returns whether
  // a step reported convergence; when none did, a warning line goes to
  // standard error. Raises "Dimension mismatch" when x0 or result is not N
  // long.
  // `jacobian`, when given, is the function's own Jacobian; otherwise the
  // solver forms one by forward differences (N + 1 evaluations).
  bool solve(FunctionNtoM& function, const Eigen::VectorXd& x0, Eigen::VectorXd& result,
             JacobianFunction* jacobian = nullptr);

 private:
  DynamicNumericalJacobianForward jacobian_;
  LevenbergMarquardt optimizer_;
  int maxIterations_ = kDefaultMaxIterations;
};

}  // namespace kemo::runtime::solver
