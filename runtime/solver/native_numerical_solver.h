#pragma once
// The object behind a solver handle.

#include <Eigen/Core>
#include <atomic>

#include "runtime/solver/native_function_n_to_m.h"
#include "runtime/solver/numerical_solver.h"
#include "runtime/entry/object_handle_table.h"
#include "runtime/entry/use_guard.h"

namespace kemo::runtime::solver {

class NativeNumericalSolver : public entry::RuntimeObject {
 public:
  static constexpr const char* kClassName = "NativeNumericalSolver";
  const char* className() const noexcept override { return kClassName; }

  void setMaxIterations(int maxIterations);

  // Solves from x0 (n values) for the m residuals of `function`. Returns 1
  // and writes the n solution values to xOut when converged; returns 0 and
  // leaves xOut untouched otherwise.
  // A non-null `jacobian` gives the Jacobian of `function`.
  int solve(RuntimeThreadHandle thread, int n, int m, const double* x0, double* xOut, void* userData,
            CFunctionNtoM function, CJacobianNtoM jacobian = nullptr);

 private:
  NumericalSolver solver_;
  NativeFunctionNtoM function_;
  NativeJacobianNtoM jacobian_;
  Eigen::VectorXd initialValues_;
  Eigen::VectorXd result_;
  // A second use while one runs (another thread, or the residual function
  // calling back into its own solver) is refused.
  std::atomic<bool> inUse_{false};
};

}  // namespace kemo::runtime::solver
