/*
 * Converts angles between a whole-revolutions-plus-remainder pair, a single float and the wire
 * message, splitting in single precision and rebuilding in double.
 */
#include "conversions/angle_split.h"

#include "DataTypes.pb.h"
#include "messages/high_res_angle.h"

namespace kemo::conversions {

namespace {
constexpr float kInverseTwoPiF = 0.15915494f;
constexpr float kTwoPiF = 6.2831855f;
constexpr double kPiAtFloatPrecision = 3.1415927410125732;
}  // namespace

KemoHighResAngle splitFloatPosition(float position) {
  return messages::splitAngle(position, kInverseTwoPiF, kTwoPiF);
}

KemoHighResAngle angleFromWire(const mechabrix::firmware::protos::HighResPosition& wire) {
  KemoHighResAngle angle{};
  angle.revolutions = wire.revolutions();
  angle.radians = wire.radians();
  return angle;
}

void angleToWire(const KemoHighResAngle& angle, mechabrix::firmware::protos::HighResPosition& wire) {
  // A revolution count left off the wire reads back as 0, so nothing is lost.
  if (angle.revolutions != 0) {
    wire.set_revolutions(angle.revolutions);
  }
  wire.set_radians(angle.radians);
}

float floatPosition(const KemoHighResAngle& angle) {
  // Only the final cast rounds to float: 1 revolution and 0.5 rad give about 6.7831855.
  return static_cast<float>(static_cast<double>(angle.revolutions) * 2.0 * kPiAtFloatPrecision +
                            static_cast<double>(angle.radians));
}

}  // namespace kemo::conversions
