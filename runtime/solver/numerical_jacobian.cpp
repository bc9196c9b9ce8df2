#include "runtime/solver/numerical_jacobian.h"

#include <cmath>
#include <limits>

#include "runtime/entry/runtime_error.h"

namespace kemo::runtime::solver {

void requireMatrixSize(int m, int n) {
  if (int64_t{m} * n > std::numeric_limits<int>::max()) {
    throw entry::RuntimeError("integer overflow");
  }
}

void DynamicNumericalJacobianForward::setFunction(FunctionNtoM* function) {
  function_ = function;
  n_ = function->numInputs();
  m_ = function->numOutputs();
  if (f0_.size() < static_cast<size_t>(m_)) {
    f0_.assign(static_cast<size_t>(m_), 0.0);
    f1_.assign(static_cast<size_t>(m_), 0.0);
  }
}

void DynamicNumericalJacobianForward::process(Eigen::VectorXd& x, RowMajorMatrix& jacobian) {
  requireMatrixSize(m_, n_);
  if (x.size() != n_) {
    throw entry::RuntimeError("Dimension mismatch");
  }
  jacobian.resize(m_, n_);
  function_->process(x.data(), f0_.data());
  for (int i = 0; i < n_; ++i) {
    const double x0 = x[i];
    double h = x0 != 0.0 ? differenceScale_ * std::fabs(x0) : differenceScale_;
    x[i] = x0 + h;
    h = x[i] - x0;
    if (h == 0.0) {
      // |x_i| so small (a subnormal) that the relative step vanished: a zero
      // step would fill the column with NaN, so take the step used at 0.
      x[i] = x0 + differenceScale_;
      h = x[i] - x0;
    }
    function_->process(x.data(), f1_.data());
    for (int j = 0; j < m_; ++j) {
      jacobian(j, i) = (f1_[j] - f0_[j]) / h;
    }
    x[i] = x0;
  }
}

}  // namespace kemo::runtime::solver
