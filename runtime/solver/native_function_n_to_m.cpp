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

}  // namespace kemo::runtime::solver
