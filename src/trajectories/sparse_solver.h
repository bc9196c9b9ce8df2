#pragma once

// The symmetric positive-definite solve behind the minimum-jerk solver. The
// solver only ever sees this interface, so the factorisation can be swapped
// (or counted in tests) without touching the assembly.

#include <cstdint>
#include <memory>
#include <vector>

namespace kemo::trajectories {

class SparseSolver {
 public:
  virtual ~SparseSolver() = default;

  // Builds the symmetric n x n matrix from `count` triplets of its upper
  // triangle (row indexPairs[2i] <= column indexPairs[2i+1], value
  // values[i]; entries at the same position are summed; entries below the
  // diagonal are ignored) and factorises it. Every call starts from scratch.
  // False when the factorisation meets a pivot that is not positive.
  virtual bool decompose(int32_t n, const int32_t* indexPairs, const double* values, int32_t count) = 0;

  // Solves the factorised system for b into x (both of length n).
  virtual void solve(const std::vector<double>& b, std::vector<double>& x) = 0;
};

// The library's one implementation: Eigen's simplicial sparse Cholesky.
std::unique_ptr<SparseSolver> makeEigenSparseSolver();

}  // namespace kemo::trajectories
