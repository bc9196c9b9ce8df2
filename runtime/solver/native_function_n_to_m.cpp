#include "runtime/solver/native_function_n_to_m.h"

#include <algorithm>
#include <cstdlib>

#include "runtime/entry/c_array_util.h"
#include "runtime/entry/runtime_error.h"

namespace kemo::runtime::solver {
namespace {

// Zero-filled, so a function that leaves some outputs unwritten still gives
// defined values. At least one element: calloc(0) may return null, which
// must keep meaning failure.
double* allocateDoubles(int count) {
  return static_cast<double*>(std::calloc(static_cast<size_t>(std::max(count, 1)), sizeof(double)));
}

}  // namespace

void NativeFunctionNtoM::bind(int n, int m, void* userData, CFunctionNtoM function, RuntimeThreadHandle thread) {
  unbind();
  entry::requireNonNegativeLength(n);
  entry::requireNonNegativeLength(m);
  if (function == nullptr) {
    throw entry::RuntimeError();
  }
  n_ = n;
  m_ = m;
  userData_ = userData;
  function_ = function;
  thread_ = thread;
  input_ = allocateDoubles(n);
  output_ = allocateDoubles(m);
  if (input_ == nullptr || output_ == nullptr) {
    unbind();
    throw entry::RuntimeError("malloc of unmanaged memory");
  }
}

void NativeFunctionNtoM::unbind() noexcept {
  std::free(input_);
  std::free(output_);
  input_ = nullptr;
  output_ = nullptr;
  n_ = 0;
  m_ = 0;
  userData_ = nullptr;
  function_ = nullptr;
  thread_ = nullptr;
}

void NativeFunctionNtoM::process(const double* x, double* out) {
  if (function_ == nullptr) {
    throw entry::RuntimeError();  // not bound to a call
  }
  std::copy_n(x, n_, input_);
  function_(thread_, userData_, input_, output_);
  std::copy_n(output_, m_, out);
}

void NativeJacobianNtoM::bind(int n, int m, void* userData, CJacobianNtoM function, RuntimeThreadHandle thread) {
  unbind();
  if (function == nullptr) {
    return;
  }
  requireMatrixSize(m, n);
  n_ = n;
  m_ = m;
  input_.resize(static_cast<size_t>(n));
  // Zero-filled on every growth: entries the function leaves unwritten read
  // as 0 rather than as whatever an earlier solve left.
  output_.assign(static_cast<size_t>(m) * static_cast<size_t>(n), 0.0);
  userData_ = userData;
  function_ = function;
  thread_ = thread;
}

void NativeJacobianNtoM::process(Eigen::VectorXd& x, RowMajorMatrix& jacobian) {
  if (function_ == nullptr) {
    throw entry::RuntimeError();  // not bound to a call
  }
  if (x.size() != n_) {
    throw entry::RuntimeError("Dimension mismatch");
  }
  std::copy_n(x.data(), n_, input_.data());
  function_(thread_, userData_, input_.data(), output_.data());
  jacobian.resize(m_, n_);
  std::copy_n(output_.data(), output_.size(), jacobian.data());
}

}  // namespace kemo::runtime::solver
