#pragma once
// Conversions between the records' high-resolution angles and the single
// float positions and HighResPosition messages of the wire.

#include <cstdint>

#include "kemo.h"

namespace mechabrix::firmware::protos {
class HighResPosition;
}

namespace kemo::conversions {

// Splits a float position (radians) into whole revolutions and a remainder,
// in single precision as the modules do. A position whose revolution count
// is not a finite 64-bit number (NaN, infinite, or beyond +-2^63 turns)
// gives 0 revolutions and the position itself as radians.
KemoHighResAngle splitFloatPosition(float position);

// The angle of a HighResPosition, both parts as they stand (0 when absent).
KemoHighResAngle angleFromWire(const mechabrix::firmware::protos::HighResPosition& wire);

// Writes an angle to the wire: revolutions only when non-zero, radians always.
void angleToWire(const KemoHighResAngle& angle, mechabrix::firmware::protos::HighResPosition& wire);

// The single-float form of an angle: revolutions x 2pi + radians evaluated in
// double precision with pi taken at float precision (what the firmware uses
// to rebuild the angle), rounded to the nearest float.
float floatPosition(const KemoHighResAngle& angle);

}  // namespace kemo::conversions
