#pragma once
// Unconstrained Levenberg-Marquardt least-squares optimizer over dense
// matrices: minimises half the sum of squared residuals.

#include <Eigen/Core>
#include <Eigen/QR>

#include "runtime/solver/function_n_to_m.h"
#include "runtime/solver/numerical_jacobian.h"

namespace kemo::runtime::solver {

struct LevenbergMarquardtConfig {
  double initialDamping = 1e-3;
  // Each diagonal entry d of J^T J is clamped to [diagonalMin, diagonalMax]
  // and then damped to d + lambda * ((1 - mixture) * d + mixture).
  double diagonalMin = 1e-6;
  double diagonalMax = 1e32;
  double mixture = 1e-4;
  // Damping at which no acceptable step is left to find.
  double maxDamping = 1e100;
};

class LevenbergMarquardt {
 public:
  enum class Step {
    Continue,   // not done yet
    Converged,  // a convergence test holds; parameters() is the answer
    Failed,     // the cost is not a finite number: nothing left to improve
  };

  explicit LevenbergMarquardt(LevenbergMarquardtConfig config = {}) : config_(config) {}

  // Takes the residual function and its Jacobian and sizes the M x N storage.
  void setFunction(FunctionNtoM* function, JacobianFunction* jacobian);

  // Starts at x0 (N values): evaluates residuals, Jacobian, gradient and
  // J^T J there, and resets the damping.
  void initialize(const Eigen::VectorXd& x0, double ftol, double gtol);

  // One iteration step: tries one damped step and accepts or rejects it.
  // Converged when the largest gradient component is at most gtol, when an
  // accepted step lowers the cost by at most ftol times the previous cost,
  // or when the damping has reached maxDamping or is no longer finite.
  Step iterate();

  const Eigen::VectorXd& parameters() const { return x_; }
  double cost() const { return cost_; }
  double damping() const { return lambda_; }

 private:
  void evaluateDerivatives();
  bool gradientConverged() const;
  bool computeStep();

  LevenbergMarquardtConfig config_;
  FunctionNtoM* function_ = nullptr;
  JacobianFunction* jacobian_ = nullptr;
  int n_ = 0;
  int m_ = 0;
  double ftol_ = 0.0;
  double gtol_ = 0.0;
  double lambda_ = 0.0;
  double growth_ = 2.0;  // factor of the next damping increase
  double cost_ = 0.0;

  Eigen::VectorXd x_;
  Eigen::VectorXd candidate_;
  Eigen::VectorXd residuals_;
  Eigen::VectorXd candidateResiduals_;
  RowMajorMatrix jacobianMatrix_;
  Eigen::MatrixXd hessian_;  // J^T J
  Eigen::MatrixXd damped_;
  Eigen::VectorXd gradient_;  // J^T r
  Eigen::VectorXd negativeGradient_;
  Eigen::VectorXd step_;
  Eigen::VectorXd predictedChange_;
  // QR with column pivoting, completed to the minimum-norm solution when
  // the damped system is rank-deficient.
  Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd> decomposition_;
};

}  // namespace kemo::runtime::solver
