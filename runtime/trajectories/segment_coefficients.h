#pragma once
// The runtime's quintic coefficients of whole runs of segments, two segments
// at a time in vectors of two doubles, checked for finiteness on the way.
// Each lane computes the shared per-segment formula (math/quintic_segment.h)
// exactly as the scalar form does, so pairs and single segments agree bit
// for bit with each other and with the library's trajectories.

#include <cstdint>

#include "math/quintic_segment.h"
#include "platform/compiler.h"

namespace kemo::runtime::trajectories {

using SegmentPair = double KEMO_VECTOR_SIZE(16);

// Segments k and k + 1 of the waypoint-major values as the two lanes, with
// x their inverse durations; adds zero to check when every coefficient
// written is finite, NaN otherwise.
KEMO_ALWAYS_INLINE inline void computeSegmentPair(const double* values, int32_t k, SegmentPair x,
                                                  double* coefficients, SegmentPair& check) {
  using Pair = SegmentPair;
  const double* w = values + 3 * k;
  const Pair p0 = {w[0], w[3]};
  const Pair v0 = {w[1], w[4]};
  Pair c5, c4, c3, c2;
  math::quinticCoefficients(p0, v0, Pair{w[2], w[5]}, Pair{w[3], w[6]}, Pair{w[4], w[7]}, Pair{w[5], w[8]}, x, c5,
                            c4, c3, c2);
  // Lane by lane, spelled out: a loop over the two lanes compiles to a
  // slower store sequence.
  double* c = coefficients + 6 * k;
  c[0] = c5[0];
  c[1] = c4[0];
  c[2] = c3[0];
  c[3] = c2[0];
  c[4] = v0[0];
  c[5] = p0[0];
  c[6] = c5[1];
  c[7] = c4[1];
  c[8] = c3[1];
  c[9] = c2[1];
  c[10] = v0[1];
  c[11] = p0[1];
  check += (c5 * 0.0 + c4 * 0.0) + c3 * 0.0;
}

// The coefficients of segments [begin, end), the inverse duration of
// segment k given by inverseDuration(k); returns zero exactly when every
// computed coefficient is finite (otherwise NaN).
template <class InverseDuration>
double computeSegments(const double* values, int32_t begin, int32_t end, double* coefficients,
                       InverseDuration inverseDuration) {
  // Zero times a finite value is zero, times anything else NaN.
  SegmentPair pairCheck = {0.0, 0.0};
  int32_t k = begin;
  for (; k + 2 <= end; k += 2) {
    computeSegmentPair(values, k, SegmentPair{inverseDuration(k), inverseDuration(k + 1)}, coefficients, pairCheck);
  }
  double check = pairCheck[0] + pairCheck[1];
  for (; k < end; ++k) {
    double* c = coefficients + 6 * k;
    math::quinticSegment(values + 3 * k, inverseDuration(k), c);
    check += (c[0] * 0.0 + c[1] * 0.0) + c[2] * 0.0;
  }
  return check;
}

}  // namespace kemo::runtime::trajectories
