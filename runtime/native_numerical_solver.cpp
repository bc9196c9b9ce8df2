#include "native_numerical_solver.h"

#include "c_array_util.h"
#include "runtime_error.h"

namespace kemo::runtime {

NativeNumericalSolver::UseGuard::UseGuard(std::atomic<bool>& inUse) : inUse_(inUse) {
  if (inUse_.exchange(true, std::memory_order_acquire)) {
    throw RuntimeError("Solver is already in use");
  }
}

void NativeNumericalSolver::setMaxIterations(int maxIterations) {
  UseGuard guard(inUse_);
  solver_.setMaxIterations(maxIterations);
}

int NativeNumericalSolver::solve(RuntimeThreadHandle thread, int n, int m, const double* x0, double* xOut,
                                 void* userData, CFunctionNtoM function) {
  UseGuard guard(inUse_);
  requireNonNegativeLength(n);
  requireNonNegativeLength(m);
  // Before anything of the caller's is read: a size the solver cannot hold
  // says nothing about the length of x0.
  requireMatrixSize(m, n);
  if (result_.size() != n) {
    result_ = Eigen::VectorXd::Zero(n);
  }
  BoundFunction bound(function_, n, m, userData, function, thread);
  CArrayUtil::copyFromCArray(n, x0, initialValues_);
  if (!solver_.solve(function_, initialValues_, result_)) {
    return 0;
  }
  CArrayUtil::copyToCArray(result_, n, xOut);
  return 1;
}

}  // namespace kemo::runtime
