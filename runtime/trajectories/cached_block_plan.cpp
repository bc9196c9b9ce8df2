#include "runtime/trajectories/cached_block_plan.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/compiler.h"
#include "runtime/entry/runtime_error.h"
#include "runtime/trajectories/min_jerk_input_checks.h"
#include "runtime/trajectories/segment_coefficients.h"

namespace kemo::runtime::trajectories {

using entry::RuntimeError;

void CachedBlockPlan::build(const int32_t* freeOfValue, int32_t valueCount, int32_t freeCount,
                            const std::vector<BackEntry>& backEntries, const double* times, int32_t segments) {
  valid_ = false;
  if (freeCount % 2 != 0) {
    return;
  }
  const int32_t m = freeCount / 2;
  freeCount_ = freeCount;
  segments_ = segments;

  // Free value number -> waypoint value.
  freeSource_.assign(static_cast<size_t>(freeCount), -1);
  int32_t pad = -1;  // a known value: finite, so zero times it is +0
  for (int32_t v = 0; v < valueCount; ++v) {
    const int32_t r = freeOfValue[v];
    if (r >= 0) {
      freeSource_[static_cast<size_t>(r)] = v;
    } else if (pad < 0) {
      pad = v;
    }
  }
  if (pad < 0 || std::count(freeSource_.begin(), freeSource_.end(), -1) != 0) {
    return;
  }

  // Each row's stored entries in delivery order (a stable bucket sort of
  // the back entries by row), then paired up block by block.
  std::vector<int32_t> rowStart(static_cast<size_t>(freeCount) + 1, 0);
  for (const BackEntry& e : backEntries) {
    ++rowStart[static_cast<size_t>(e.row) + 1];
  }
  for (int32_t r = 0; r < freeCount; ++r) {
    rowStart[static_cast<size_t>(r) + 1] += rowStart[static_cast<size_t>(r)];
  }
  std::vector<BackEntry> byRow(backEntries.size());
  {
    std::vector<int32_t> next(rowStart.begin(), rowStart.end() - 1);
    for (const BackEntry& e : backEntries) {
      byRow[static_cast<size_t>(next[static_cast<size_t>(e.row)]++)] = e;
    }
  }
  // The width most blocks have (the narrowest of equals).
  const auto rowLength = [&](int32_t r) {
    return rowStart[static_cast<size_t>(r) + 1] - rowStart[static_cast<size_t>(r)];
  };
  std::vector<int32_t> blocksOfWidth;
  for (int32_t i = 0; i < m; ++i) {
    const size_t w = static_cast<size_t>(std::max(rowLength(2 * i), rowLength(2 * i + 1)));
    if (blocksOfWidth.size() <= w) {
      blocksOfWidth.resize(w + 1, 0);
    }
    ++blocksOfWidth[w];
  }
  const int32_t width =
      static_cast<int32_t>(std::max_element(blocksOfWidth.begin(), blocksOfWidth.end()) - blocksOfWidth.begin());
  width_ = width;
  pairSource_.assign(2 * static_cast<size_t>(width) * static_cast<size_t>(m), pad);
  pairCoefficient_.assign(2 * static_cast<size_t>(width) * static_cast<size_t>(m), 0.0);
  extraStart_.assign(static_cast<size_t>(m) + 1, 0);
  extraSource_.clear();
  extraCoefficient_.clear();
  sharedSource_.clear();
  for (int32_t i = 0; i < m; ++i) {
    const int32_t length = std::max(rowLength(2 * i), rowLength(2 * i + 1));
    for (int32_t k = 0; k < length; ++k) {
      int32_t source[2] = {pad, pad};
      double coefficient[2] = {0.0, 0.0};
      for (int32_t row = 0; row < 2; ++row) {
        if (k < rowLength(2 * i + row)) {
          const BackEntry& e = byRow[static_cast<size_t>(rowStart[static_cast<size_t>(2 * i + row)] + k)];
          source[row] = e.source;
          coefficient[row] = e.value;
        }
      }
      for (int32_t row = 0; row < 2; ++row) {
        if (k < width) {
          const size_t at = 2 * (static_cast<size_t>(width) * static_cast<size_t>(i) + static_cast<size_t>(k)) +
                            static_cast<size_t>(row);
          pairSource_[at] = source[row];
          pairCoefficient_[at] = coefficient[row];
        } else {
          extraSource_.push_back(source[row]);
          extraCoefficient_.push_back(coefficient[row]);
        }
      }
    }
    extraStart_[static_cast<size_t>(i) + 1] = static_cast<int32_t>(extraSource_.size() / 2);
  }
  // Where both rows of every pair read the same value (the usual problem:
  // a waypoint's free velocity and acceleration couple to the same known
  // positions, in the same order), one index serves the pair.
  bool shared = true;
  for (size_t at = 0; at < pairSource_.size(); at += 2) {
    shared = shared && pairSource_[at] == pairSource_[at + 1];
  }
  if (shared) {
    sharedSource_.resize(pairSource_.size() / 2);
    for (size_t at = 0; at < sharedSource_.size(); ++at) {
      sharedSource_[at] = pairSource_[2 * at];
    }
  }
  freeMask_.assign(static_cast<size_t>(valueCount), 0);
  for (int32_t v = 0; v < valueCount; ++v) {
    freeMask_[static_cast<size_t>(v)] = freeOfValue[v] >= 0 ? ~uint64_t{0} : 0;
  }

  // The lowest block among each segment's free values (every segment of a
  // block-tridiagonal plan has one): the segment is final once the
  // backward pass has passed that block. Free values are numbered in
  // waypoint order, so these never decrease along the segments.
  segmentReady_.assign(static_cast<size_t>(segments), m);
  for (int32_t k = segments - 1; k >= 0; --k) {
    int32_t block = k + 1 < segments ? segmentReady_[static_cast<size_t>(k) + 1] : m;
    for (int32_t v = 3 * k + 5; v >= 3 * k; --v) {
      if (freeOfValue[v] >= 0) {
        block = freeOfValue[v] / 2;
      }
    }
    if (k + 1 < segments && block > segmentReady_[static_cast<size_t>(k) + 1]) {
      return;  // not in waypoint order after all: the usual steps solve it
    }
    segmentReady_[static_cast<size_t>(k)] = block;
  }
  inverseDuration_.resize(static_cast<size_t>(segments));
  for (int32_t k = 0; k < segments; ++k) {
    inverseDuration_[static_cast<size_t>(k)] = 1.0 / (times[k + 1] - times[k]);
  }
  valid_ = true;
}

void CachedBlockPlan::solve(const BlockTridiagonalSolver2x2& blocks, double* x, double* values,
                            double* coefficients) const {
  // The usual problem's width with its pair loop unrolled.
  if (width_ == 4 && !sharedSource_.empty()) {
    solveOf<4, true>(blocks, x, values, coefficients);
  } else {
    solveOf<0, false>(blocks, x, values, coefficients);
  }
}

template <int kWidth, bool kShared>
void CachedBlockPlan::solveOf(const BlockTridiagonalSolver2x2& blocks, double* x, double* values,
                              double* coefficients) const {
  const int32_t width = kWidth > 0 ? kWidth : width_;
  const int32_t* const sharedSource = sharedSource_.data();
  const int32_t* const pairSource = pairSource_.data();
  const double* const pairCoefficient = pairCoefficient_.data();
  const int32_t* const extraStart = extraStart_.data();
  const int32_t* const extraSource = extraSource_.data();
  const double* const extraCoefficient = extraCoefficient_.data();
  const int32_t* const freeSource = freeSource_.data();
  const double* const inverseDuration = inverseDuration_.data();
  const int32_t* const segmentReady = segmentReady_.data();
  int32_t next = segments_;  // segments [next, segments_) are done
  SegmentPair pairCheck = {0.0, 0.0};
  blocks.substitute(
      x,
      [&](int32_t i, double& b0, double& b1) KEMO_ALWAYS_INLINE {
        // The right-hand side refill for the block's two rows: each row's
        // own products in their delivery order.
        const double* coefficient = pairCoefficient + 2 * width * i;
        double s0 = 0.0;
        double s1 = 0.0;
        if (kShared) {
          using Pair = double KEMO_VECTOR_SIZE(16);
          const int32_t* source = sharedSource + width * i;
          Pair sum = {0.0, 0.0};
          KEMO_UNROLL(8)
          for (int32_t k = 0; k < width; ++k) {
            Pair c;
            std::memcpy(&c, coefficient + 2 * k, sizeof c);
            sum -= values[source[k]] * c;
          }
          s0 = sum[0];
          s1 = sum[1];
        } else {
          const int32_t* source = pairSource + 2 * width * i;
          KEMO_UNROLL(8)
          for (int32_t k = 0; k < width; ++k) {
            s0 -= values[source[2 * k]] * coefficient[2 * k];
            s1 -= values[source[2 * k + 1]] * coefficient[2 * k + 1];
          }
        }
        for (int32_t e = extraStart[i]; e < extraStart[i + 1]; ++e) {
          s0 -= values[extraSource[2 * e]] * extraCoefficient[2 * e];
          s1 -= values[extraSource[2 * e + 1]] * extraCoefficient[2 * e + 1];
        }
        b0 = s0;
        b1 = s1;
      },
      [&](int32_t i, double x0, double x1) KEMO_ALWAYS_INLINE {
        values[freeSource[2 * i]] = x0;
        values[freeSource[2 * i + 1]] = x1;
        // Segments whose values were all final a step ago, two at a time:
        // their work overlaps the backward pass, and none of them reads a
        // value stored in this step.
        while (next >= 2 && segmentReady[next - 2] > i) {
          next -= 2;
          computeSegmentPair(values, next, SegmentPair{inverseDuration[next], inverseDuration[next + 1]},
                             coefficients, pairCheck);
        }
      });
  // Every waypoint value enters the first coefficient of a segment it
  // bounds, so checking the first three coefficients checks the solution
  // too; the last three are values.
  double check = computeSegments(values, 0, next, coefficients,
                                 [inverseDuration](int32_t k) { return inverseDuration[k]; });
  check += pairCheck[0] + pairCheck[1];
  if (check != 0.0) {
    // As a solve that stops before filling: the free values stay free.
    for (int32_t r = 0; r < freeCount_; ++r) {
      values[freeSource[r]] = std::numeric_limits<double>::quiet_NaN();
    }
    throw RuntimeError(kNotFinite);
  }
}

}  // namespace kemo::runtime::trajectories
