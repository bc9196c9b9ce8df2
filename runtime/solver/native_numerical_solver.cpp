/*
 * Runs a least-squares solve on a caller's C arrays and callbacks. A solve claims the in-use flag,
 * checks the sizes, binds the callbacks to member adapters, copies x0 in and lets solver_ iterate.
 * Vectors and adapters are members reused between calls, so both methods take the guard before
 * touching anything.
 */
#include "runtime/solver/native_numerical_solver.h"

#include "runtime/entry/c_array_util.h"
#include "runtime/entry/runtime_error.h"

namespace kemo::runtime::solver {

constexpr const char* kInUse = "Solver is already in use";

void NativeNumericalSolver::setMaxIterations(int maxIterations) {
  entry::UseGuard guard(inUse_, kInUse);
  solver_.setMaxIterations(maxIterations);
}

int NativeNumericalSolver::solve(RuntimeThreadHandle thread, int n, int m, const double* x0, double* xOut,
                                 void* userData, CFunctionNtoM function, CJacobianNtoM jacobian) {
  entry::UseGuard guard(inUse_, kInUse);
  entry::requireNonNegativeLength(n);
  entry::requireNonNegativeLength(m);
  // Before anything of the caller's is read: a size the solver cannot hold
  // says nothing about the length of x0.
  requireMatrixSize(m, n);
  // The inner solver raises an error unless the result vector is already n long, so a changed n
  // needs a new one.
  if (result_.size() != n) {
    result_ = Eigen::VectorXd::Zero(n);
  }
  BoundFunction bound(function_, n, m, userData, function, thread);
  BoundJacobian boundJacobian(jacobian_, n, m, userData, jacobian, thread);
  entry::CArrayUtil::copyFromCArray(n, x0, initialValues_);
  if (!solver_.solve(function_, initialValues_, result_, jacobian != nullptr ? &jacobian_ : nullptr)) {
    return 0;
  }
  entry::CArrayUtil::copyToCArray(result_, n, xOut);
  return 1;
}

}  // namespace kemo::runtime::solver
