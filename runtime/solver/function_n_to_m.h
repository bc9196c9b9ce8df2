#pragma once

namespace kemo::runtime::solver {

// A function from N inputs to M outputs: the residuals of a least-squares
// problem.
class FunctionNtoM {
 public:
  virtual ~FunctionNtoM() = default;
  virtual int numInputs() const = 0;
  virtual int numOutputs() const = 0;
  // Reads x[0..N-1] and writes out[0..M-1].
  virtual void process(const double* x, double* out) = 0;
};

}  // namespace kemo::runtime::solver
