#pragma once
// The caller's C residual function, seen as a FunctionNtoM.

#include "runtime/solver/function_n_to_m.h"
#include "runtime/entry/runtime_thread.h"
#include "runtime/entry_points.h"

namespace kemo::runtime::solver {

// Calls the C function with buffers of its own, so the function never sees
// the solver's arrays (nor the caller's start or result arrays). The buffers
// are made by bind() and freed by unbind(); use BoundFunction to pair them.
class NativeFunctionNtoM : public FunctionNtoM {
 public:
  NativeFunctionNtoM() = default;
  NativeFunctionNtoM(const NativeFunctionNtoM&) = delete;
  NativeFunctionNtoM& operator=(const NativeFunctionNtoM&) = delete;
  ~NativeFunctionNtoM() override { unbind(); }

  // Stores the call fields and allocates the two buffers outside the
  // runtime's arrays. Raises "malloc of unmanaged memory" when that fails.
  void bind(int n, int m, void* userData, CFunctionNtoM function, RuntimeThreadHandle thread);
  // Frees the buffers and forgets the call fields. Never throws.
  void unbind() noexcept;

  int numInputs() const override { return n_; }
  int numOutputs() const override { return m_; }
  void process(const double* x, double* out) override;

 private:
  int n_ = 0;
  void* userData_ = nullptr;
  CFunctionNtoM function_ = nullptr;
  RuntimeThreadHandle thread_ = nullptr;
  double* input_ = nullptr;
  double* output_ = nullptr;
  int m_ = 0;
};

// Binds a NativeFunctionNtoM for one solve and unbinds it on every way out.
class BoundFunction {
 public:
  BoundFunction(NativeFunctionNtoM& function, int n, int m, void* userData, CFunctionNtoM callback,
                RuntimeThreadHandle thread)
      : function_(function) {
    function_.bind(n, m, userData, callback, thread);
  }
  ~BoundFunction() { function_.unbind(); }
  BoundFunction(const BoundFunction&) = delete;
  BoundFunction& operator=(const BoundFunction&) = delete;

 private:
  NativeFunctionNtoM& function_;
};

}  // namespace kemo::runtime::solver
