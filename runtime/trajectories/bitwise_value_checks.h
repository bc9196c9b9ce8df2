#pragma once
// Checks over many doubles at once that the minimum-jerk solvers run on every
// solve: whether values are finite, and whether NaN (free) sits exactly where
// a kept pattern says. They work on the bits with adds, ands and ors only,
// several values at a time on independent accumulators: no branch and no
// dependency chain per value, so they cost next to nothing beside the solve.

#include <cstdint>
#include <cstring>

#include "platform/compiler.h"

namespace kemo::runtime::trajectories {

namespace bits {

constexpr uint64_t kExponent = 0x7ff0000000000000ULL;
constexpr uint64_t kMagnitude = 0x7fffffffffffffffULL;

inline uint64_t of(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// True when mark(bits) has bit 63 set for any of the values; four
// accumulators.
template <class Mark>
bool anyMarked(const double* values, int64_t count, Mark mark) {
  uint64_t acc[4] = {0, 0, 0, 0};
  int64_t i = 0;
  for (; i + 4 <= count; i += 4) {
    for (int j = 0; j < 4; ++j) {
      acc[j] |= mark(of(values[i + j]));
    }
  }
  for (; i < count; ++i) {
    acc[0] |= mark(of(values[i]));
  }
  return ((acc[0] | acc[1] | acc[2] | acc[3]) >> 63) != 0;
}

}  // namespace bits

// True when every one of the count values is finite: bit 63 of
// (exponent field + 2^52) is set exactly when the exponent is all ones.
inline bool allFinite(const double* values, int64_t count) {
  return !bits::anyMarked(values, count, [](uint64_t b) { return (b & bits::kExponent) + (uint64_t{1} << 52); });
}

// True when any of the count values is infinite: bit 63 set exactly when the
// magnitude is that of infinity.
inline bool anyInfinite(const double* values, int64_t count) {
  return bits::anyMarked(values, count,
                         [](uint64_t b) { return ((b & bits::kMagnitude) ^ bits::kExponent) - 1; });
}

// True when values[i] is NaN exactly where freeMask[i] is all ones and
// finite everywhere else. With m the magnitude bits and T those of
// infinity, a known value needs m < T and a free one m > T; the mask f
// turns the second test into the first: ((m - T) ^ f) - f is m - T or
// T - m, and its sign bit is set exactly when the value fits. Two values at
// a time in vectors of two 64-bit integers.
inline bool matchesFreePattern(const double* values, const uint64_t* freeMask, int64_t count) {
  using Lanes = uint64_t KEMO_VECTOR_SIZE(16);
  const Lanes magnitude = {bits::kMagnitude, bits::kMagnitude};
  const Lanes infinity = {bits::kExponent, bits::kExponent};
  Lanes fitA = ~Lanes{0, 0};
  Lanes fitB = fitA;
  int64_t i = 0;
  for (; i + 4 <= count; i += 4) {
    Lanes a;
    Lanes b;
    Lanes fa;
    Lanes fb;
    std::memcpy(&a, values + i, sizeof a);
    std::memcpy(&b, values + i + 2, sizeof b);
    std::memcpy(&fa, freeMask + i, sizeof fa);
    std::memcpy(&fb, freeMask + i + 2, sizeof fb);
    fitA &= (((a & magnitude) - infinity) ^ fa) - fa;
    fitB &= (((b & magnitude) - infinity) ^ fb) - fb;
  }
  fitA &= fitB;
  uint64_t fit = fitA[0] & fitA[1];
  for (; i < count; ++i) {
    fit &= (((bits::of(values[i]) & bits::kMagnitude) - bits::kExponent) ^ freeMask[i]) - freeMask[i];
  }
  return (fit >> 63) != 0;
}

}  // namespace kemo::runtime::trajectories
