#include "runtime/solver/levenberg_marquardt.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "runtime/entry/runtime_error.h"

namespace kemo::runtime::solver {
namespace {

double halfSquaredNorm(const Eigen::VectorXd& r) {
  return 0.5 * r.squaredNorm();
}

// Largest absolute component; NaN when any component is NaN, 0 for none.
double maxAbs(const Eigen::VectorXd& v) {
  double largest = 0.0;
  for (Eigen::Index i = 0; i < v.size(); ++i) {
    const double a = std::fabs(v[i]);
    if (std::isnan(a)) {
      return a;
    }
    largest = std::max(largest, a);
  }
  return largest;
}

}  // namespace

void LevenbergMarquardt::setFunction(FunctionNtoM* function, JacobianFunction* jacobian) {
  function_ = function;
  jacobian_ = jacobian;
  n_ = function->numInputs();
  m_ = function->numOutputs();
  requireMatrixSize(m_, n_);
  jacobianMatrix_.resize(m_, n_);
  residuals_.resize(m_);
  candidateResiduals_.resize(m_);
  x_.resize(n_);
  candidate_.resize(n_);
  hessian_.resize(n_, n_);
  damped_.resize(n_, n_);
  gradient_.resize(n_);
  negativeGradient_.resize(n_);
  step_.resize(n_);
  predictedChange_.resize(n_);
}

void LevenbergMarquardt::initialize(const Eigen::VectorXd& x0, double ftol, double gtol) {
  if (x0.size() != n_) {
    throw entry::RuntimeError("Dimension mismatch");
  }
  ftol_ = ftol;
  gtol_ = gtol;
  lambda_ = config_.initialDamping;
  growth_ = 2.0;
  x_ = x0;
  function_->process(x_.data(), residuals_.data());
  cost_ = halfSquaredNorm(residuals_);
  evaluateDerivatives();
}

void LevenbergMarquardt::evaluateDerivatives() {
  jacobian_->process(x_, jacobianMatrix_);
  gradient_.noalias() = jacobianMatrix_.transpose() * residuals_;
  hessian_.noalias() = jacobianMatrix_.transpose() * jacobianMatrix_;
}

bool LevenbergMarquardt::gradientConverged() const {
  return maxAbs(gradient_) <= gtol_;
}

bool LevenbergMarquardt::computeStep() {
  damped_ = hessian_;
  for (int i = 0; i < n_; ++i) {
    const double d = std::clamp(hessian_(i, i), config_.diagonalMin, config_.diagonalMax);
    damped_(i, i) = d + lambda_ * ((1.0 - config_.mixture) * d + config_.mixture);
  }
  negativeGradient_ = -gradient_;
  decomposition_.compute(damped_);
  step_ = decomposition_.solve(negativeGradient_);
  return step_.allFinite();
}

// Step acceptance and damping follow the gain-ratio rule (Nielsen): a step is
// accepted when it lowers the cost at all. On acceptance the damping shrinks
// by max(1/3, 1 - (2 rho - 1)^3), rho being the actual over the predicted
// reduction of the undamped quadratic model, and the growth factor resets to
// 2; on rejection the damping is multiplied by the growth factor, which then
// doubles, so repeated failures escalate quickly towards maxDamping.
LevenbergMarquardt::Step LevenbergMarquardt::iterate() {
  if (!std::isfinite(cost_)) {
    return Step::Failed;
  }
  if (gradientConverged()) {
    return Step::Converged;
  }

  bool accepted = false;
  double candidateCost = 0.0;
  double reduction = 0.0;
  double predicted = 0.0;
  if (computeStep()) {
    candidate_ = x_ + step_;
    function_->process(candidate_.data(), candidateResiduals_.data());
    candidateCost = halfSquaredNorm(candidateResiduals_);
    reduction = cost_ - candidateCost;
    accepted = reduction > 0.0 && std::isfinite(candidateCost);
    if (accepted) {
      predictedChange_.noalias() = hessian_ * step_;
      predicted = -(gradient_.dot(step_) + 0.5 * step_.dot(predictedChange_));
    }
  }

  if (!accepted) {
    lambda_ *= growth_;
    growth_ *= 2.0;
    if (!(lambda_ < config_.maxDamping)) {
      // No acceptable step is left: the current point is the answer, unless
      // its derivatives are not numbers, which is no answer at all.
      return gradient_.allFinite() ? Step::Converged : Step::Failed;
    }
    return Step::Continue;
  }

  const double previousCost = cost_;
  x_.swap(candidate_);
  residuals_.swap(candidateResiduals_);
  cost_ = candidateCost;
  const double rho = predicted > 0.0 ? reduction / predicted : 0.0;
  const double shrink = std::max(1.0 / 3.0, 1.0 - std::pow(2.0 * rho - 1.0, 3));
  // Kept above zero so a later rejection can still raise it.
  lambda_ = std::max(lambda_ * shrink, std::numeric_limits<double>::min());
  growth_ = 2.0;
  evaluateDerivatives();
  if (reduction <= ftol_ * previousCost || gradientConverged()) {
    return Step::Converged;
  }
  return Step::Continue;
}

}  // namespace kemo::runtime::solver
