#pragma once

#include "kemo.h"

namespace kemo::messages {

// Splits an angle in radians into whole revolutions plus a float remainder of
// the same sign, in double precision. NaN, infinities and angles whose
// revolution count does not fit in 64 bits become {0, angle as float}.
KemoHighResAngle splitRadians(double radians) noexcept;

// revolutions * 2 pi + radians, in double precision.
double joinRadians(const KemoHighResAngle& angle) noexcept;

}  // namespace kemo::messages
