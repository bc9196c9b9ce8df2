#pragma once

// The symmetric positive-definite solve behind the minimum-jerk solver. The
// solver only ever sees this interface, so the factorisation can be swapped
// (or counted in tests) without touching the assembly.
//
// The matrix arrives as its upper band. The minimum-jerk system couples a
// waypoint's free values only with those of its two neighbours and numbers
// them waypoint by waypoint, so every entry lies within five places of the
// diagonal: the band is the whole matrix, with nothing to sort or merge.

#include <cstdint>
#include <memory>
#include <vector>

namespace kemo::trajectories {

class SparseSolver {
 public:
  virtual ~SparseSolver() = default;

  // Factorises the symmetric n x n matrix whose upper band of half-width
  // `bandwidth` is `band`: row i holds A(i, i), A(i, i + 1), ...,
  // A(i, i + bandwidth) at band[i * (bandwidth + 1)], n * (bandwidth + 1)
  // entries in all; entries past the last column are ignored. The
  // factorisation may work in place: `band` is left unspecified and must
  // stay alive, unchanged, until the last solve. Every call starts from
  // scratch. False when the factorisation meets a pivot that is not
  // positive.
  virtual bool decompose(int32_t n, int32_t bandwidth, std::vector<double>& band) = 0;

  // Solves the factorised system in place: x holds the right-hand side (n
  // entries) and receives the solution.
  virtual void solve(std::vector<double>& x) = 0;

  // decompose, then solve for x; false (x unspecified) where decompose
  // fails. A factorisation may fold part of the solve into its own pass.
  virtual bool decomposeAndSolve(int32_t n, int32_t bandwidth, std::vector<double>& band, std::vector<double>& x) {
    if (!decompose(n, bandwidth, band)) {
      return false;
    }
    solve(x);
    return true;
  }
};

// The production factorisation: banded Cholesky, in place in the band, a
// fixed handful of operations per row.
std::unique_ptr<SparseSolver> makeBandedCholeskySolver();

}  // namespace kemo::trajectories
