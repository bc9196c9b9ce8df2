#pragma once
// How the caching minimum-jerk solver re-solves a kept block-tridiagonal
// system in two passes. The forward pass builds each block of the
// right-hand side just before it eliminates it; the backward pass writes
// each final block into the waypoint values and, a block behind, computes
// the coefficients of the segments whose values are all final. Each value
// is computed with the arithmetic of the right-hand side refill, the block
// solver and the segment coefficients, in the same order, and every solve
// on such a system goes this way, the assembling one included, so all of
// them agree bit for bit.

#include <cstdint>
#include <vector>

#include "runtime/trajectories/block_tridiagonal.h"

namespace kemo::runtime::trajectories {

// A stored known-column entry of a kept system: rhs[row] -= values[source]
// * value, its column resolved to the waypoint value that fills that known
// slot.
struct BackEntry {
  int32_t row;
  int32_t source;
  double value;
};

class CachedBlockPlan {
 public:
  // Plans the re-solve of a system that the block-tridiagonal solver
  // factorised: freeOfValue[v] is the free value number of waypoint value v
  // (valueCount = 3 (segments + 1) of them), or -1 for a known value;
  // backEntries are the system's known-column entries in the order a
  // re-solve applies them. Leaves the plan invalid when the system does not
  // have the shape it needs (an odd free count, a free value without a
  // waypoint value, no known value at all, or free values out of waypoint
  // order); the usual steps then solve.
  void build(const int32_t* freeOfValue, int32_t valueCount, int32_t freeCount,
             const std::vector<BackEntry>& backEntries, const double* times, int32_t segments);

  bool valid() const { return valid_; }
  void invalidate() { valid_ = false; }
  // Per waypoint value: all ones when it is free.
  const uint64_t* freeMask() const { return freeMask_.data(); }

  // Solves with the kept factorisation of `blocks` for the known values in
  // `values`: writes the free values and the coefficients of every segment.
  // x is scratch for the free values (freeCount of them). Raises
  // "Trajectory solution is not finite" (the free values NaN again) when a
  // coefficient is not.
  void solve(const BlockTridiagonalSolver2x2& blocks, double* x, double* values, double* coefficients) const;

 private:
  template <int kWidth, bool kShared>
  void solveOf(const BlockTridiagonalSolver2x2& blocks, double* x, double* values, double* coefficients) const;

  bool valid_ = false;
  int32_t freeCount_ = 0;
  int32_t segments_ = 0;
  // The stored known-column entries, paired up: pair k of block i stands
  // for the k-th entry of each of its two rows, rhs[2i] -= values[source]
  // * coefficient and likewise for rhs[2i + 1]. Most blocks have `width`
  // pairs, kept at 2 * (width * i + k); a block with more keeps the rest
  // in the extra arrays, [extraStart[i], extraStart[i + 1]). A shorter
  // row is padded with zero coefficients on a known value: its sum stays
  // as it is (it starts at +0 and never becomes -0).
  int32_t width_ = 0;
  std::vector<int32_t> pairSource_;
  std::vector<double> pairCoefficient_;
  std::vector<int32_t> sharedSource_;  // one per pair when both rows read the same value, else empty
  std::vector<int32_t> extraStart_;
  std::vector<int32_t> extraSource_;
  std::vector<double> extraCoefficient_;
  std::vector<int32_t> freeSource_;       // the waypoint value of each free value
  std::vector<double> inverseDuration_;   // 1 / (t[k+1] - t[k]) per segment
  std::vector<int32_t> segmentReady_;     // per segment: the lowest block among its free values
  std::vector<uint64_t> freeMask_;        // per waypoint value: all ones when it is free
};

}  // namespace kemo::runtime::trajectories
