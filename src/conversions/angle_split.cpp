#include "conversions/angle_split.h"

#include <cmath>

#include "DataTypes.pb.h"

namespace kemo::conversions {

namespace {
constexpr float kInverseTwoPiF = 0.15915494f;
constexpr float kTwoPiF = 6.2831855f;
constexpr double kPiAtFloatPrecision = 3.1415927410125732;
// 2^63 is exactly representable as a float; every float strictly below it
// (and at or above -2^63) truncates to a value an int64 can hold.
constexpr float kInt64Bound = 9223372036854775808.0f;
}  // namespace

KemoHighResAngle splitFloatPosition(float position) {
  const float turns = position * kInverseTwoPiF;
  KemoHighResAngle angle{};
  if (!(turns >= -kInt64Bound && turns < kInt64Bound)) {
    angle.revolutions = 0;
    angle.radians = position;
    return angle;
  }
  const float whole = std::trunc(turns);
  angle.revolutions = static_cast<std::int64_t>(whole);
  angle.radians = (turns - whole) * kTwoPiF;
  return angle;
}

KemoHighResAngle angleFromWire(const mechabrix::firmware::protos::HighResPosition& wire) {
  KemoHighResAngle angle{};
  angle.revolutions = wire.revolutions();
  angle.radians = wire.radians();
  return angle;
}

void angleToWire(const KemoHighResAngle& angle, mechabrix::firmware::protos::HighResPosition& wire) {
  if (angle.revolutions != 0) {
    wire.set_revolutions(angle.revolutions);
  }
  wire.set_radians(angle.radians);
}

float floatPosition(const KemoHighResAngle& angle) {
  return static_cast<float>(static_cast<double>(angle.revolutions) * 2.0 * kPiAtFloatPrecision +
                            static_cast<double>(angle.radians));
}

}  // namespace kemo::conversions
