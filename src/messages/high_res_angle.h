#pragma once

#include <cmath>
#include <cstdint>

#include "kemo.h"

namespace kemo::messages {

// Splits an angle into whole revolutions plus a remainder of the same sign,
// computed in `Real` (double for the records, float where the wire does it
// as the modules do). NaN, infinities and angles whose revolution count does
// not fit in 64 bits become {0, angle as float}.
template <class Real>
KemoHighResAngle splitAngle(Real radians, Real inverseTwoPi, Real twoPi) noexcept {
  // 2^63, exact in float and double: the first count an int64_t cannot hold.
  constexpr Real kRevolutionLimit = static_cast<Real>(9223372036854775808.0);
  const Real turns = radians * inverseTwoPi;
  const Real whole = std::trunc(turns);
  // Written so that NaN fails the test too.
  if (!(whole >= -kRevolutionLimit && whole < kRevolutionLimit)) {
    return {0, static_cast<float>(radians)};
  }
  return {static_cast<int64_t>(whole), static_cast<float>((turns - whole) * twoPi)};
}

// Splits an angle in radians into whole revolutions plus a float remainder of
// the same sign, in double precision. NaN, infinities and angles whose
// revolution count does not fit in 64 bits become {0, angle as float}.
KemoHighResAngle splitRadians(double radians) noexcept;

// revolutions * 2 pi + radians, in double precision.
double joinRadians(const KemoHighResAngle& angle) noexcept;

}  // namespace kemo::messages
