#pragma once
// The caller's C residual function, seen as a FunctionNtoM.

#include <vector>

#include "runtime/solver/function_n_to_m.h"
#include "runtime/solver/numerical_jacobian.h"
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

// The caller's C Jacobian function, seen as a JacobianFunction. Like the
// residual function it sees only buffers of its own; the M x N buffer is
// kept between solves and grows when a larger problem needs it.
class NativeJacobianNtoM final : public JacobianFunction {
 public:
  // A null `function` binds nothing (the solver then forms the Jacobian).
  void bind(int n, int m, void* userData, CJacobianNtoM function, RuntimeThreadHandle thread);
  void unbind() noexcept { function_ = nullptr; userData_ = nullptr; thread_ = nullptr; }
  void process(Eigen::VectorXd& x, RowMajorMatrix& jacobian) override;

 private:
  int n_ = 0;
  int m_ = 0;
  void* userData_ = nullptr;
  CJacobianNtoM function_ = nullptr;
  RuntimeThreadHandle thread_ = nullptr;
  std::vector<double> input_;
  std::vector<double> output_;
};

class BoundJacobian {
 public:
  BoundJacobian(NativeJacobianNtoM& jacobian, int n, int m, void* userData, CJacobianNtoM callback,
                RuntimeThreadHandle thread)
      : jacobian_(jacobian) {
    jacobian_.bind(n, m, userData, callback, thread);
  }
  ~BoundJacobian() { jacobian_.unbind(); }
  BoundJacobian(const BoundJacobian&) = delete;
  BoundJacobian& operator=(const BoundJacobian&) = delete;

 private:
  NativeJacobianNtoM& jacobian_;
};

}  // namespace kemo::runtime::solver
