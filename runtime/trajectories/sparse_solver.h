#pragma once
// The linear-system interface of the runtime's minimum-jerk solvers: a
// symmetric system handed over as (row, column, value) entries, factorised
// once and then solved for any number of right-hand sides.

#include <cstdint>

namespace kemo::runtime::trajectories {

// An n x n matrix given as `count` entries viewed in the caller's arrays:
// entry k has its row at rowcols[2k], its column at rowcols[2k+1] and its
// value at values[k]. A view only: the arrays stay the caller's.
struct TripletView {
  int32_t rows = 0;
  int32_t cols = 0;
  int32_t count = 0;
  const int32_t* rowcols = nullptr;
  const double* values = nullptr;
};

class SparseSolver {
 public:
  virtual ~SparseSolver() = default;

  // Factorises the n x n system given by `count` entries. False when this
  // solver does not accept the system (its shape, or a failed pivot); its
  // state is then partial and solve() must not be called. The arrays are
  // read during the call only.
  virtual bool decompose(int32_t n, const int32_t* rowcols, const double* values, int32_t count) = 0;

  // x = A^-1 b for the last accepted system; b and x hold n values each and
  // may be the same array.
  virtual void solve(const double* b, double* x) = 0;
};

}  // namespace kemo::runtime::trajectories
