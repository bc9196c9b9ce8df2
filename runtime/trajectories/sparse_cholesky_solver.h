#pragma once
// The general fallback of the runtime's minimum-jerk solvers: sparse
// Cholesky (LL^T) in the natural order of the variables, no fill-reducing
// permutation, for any system the block-tridiagonal solver refuses.

#include <cstdint>
#include <memory>

#include "runtime/trajectories/sparse_solver.h"

namespace kemo::runtime::trajectories {

// Refuses a matrix that is not positive definite. A (row, column) pair given
// twice keeps its later value.
class SparseCholeskySolver final : public SparseSolver {
 public:
  SparseCholeskySolver();
  ~SparseCholeskySolver() override;
  SparseCholeskySolver(const SparseCholeskySolver&) = delete;
  SparseCholeskySolver& operator=(const SparseCholeskySolver&) = delete;

  bool decompose(int32_t n, const int32_t* rowcols, const double* values, int32_t count) override;
  void solve(const double* b, double* x) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int32_t n_ = 0;
};

}  // namespace kemo::runtime::trajectories
