#pragma once
// Forward-difference Jacobian of a FunctionNtoM.

#include <Eigen/Core>
#include <vector>

#include "runtime/solver/function_n_to_m.h"

namespace kemo::runtime::solver {

// Jacobian storage: M rows of N values.
using RowMajorMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Raises "integer overflow" when an m x n matrix has more entries than an int
// can count.
void requireMatrixSize(int m, int n);

// The Jacobian of a FunctionNtoM: J = d function / dx at x, M x N.
class JacobianFunction {
 public:
  virtual ~JacobianFunction() = default;
  // x may be displaced while the Jacobian is formed but is restored exactly.
  virtual void process(Eigen::VectorXd& x, RowMajorMatrix& jacobian) = 0;
};

class DynamicNumericalJacobianForward final : public JacobianFunction {
 public:
  // Relative step of the forward difference.
  static constexpr double kDifferenceScale = 0.001;

  // Points the Jacobian at `function` and takes its N and M. The residual
  // arrays grow to M when they are shorter and are kept otherwise.
  void setFunction(FunctionNtoM* function);

  int numInputs() const { return n_; }
  int numOutputs() const { return m_; }

  // J = d function / dx at x, M x N. Costs N + 1 calls of the function.
  // Column i uses the step h = 0.001 * |x_i| (0.001 at x_i = 0), then the
  // step actually represented, (x_i + h) - x_i. x is displaced one entry at a
  // time and restored exactly. Raises "integer overflow" when M * N does not
  // fit in an int.
  void process(Eigen::VectorXd& x, RowMajorMatrix& jacobian) override;

 private:
  std::vector<double> f0_;
  std::vector<double> f1_;
  FunctionNtoM* function_ = nullptr;
  double differenceScale_ = kDifferenceScale;
  int n_ = 0;
  int m_ = 0;
};

}  // namespace kemo::runtime::solver
