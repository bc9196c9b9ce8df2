/*
 * Converts between radians and revolutions plus remainder in double precision: -7.0 splits into
 * {-1, about -0.7168}, and joining gives about -7.0 back.
 */
#include "messages/high_res_angle.h"

namespace kemo::messages {

namespace {
constexpr double kTwoPi = 6.283185307179586;
constexpr double kInverseTwoPi = 0.15915494309189535;
}  // namespace

KemoHighResAngle splitRadians(double radians) noexcept { return splitAngle(radians, kInverseTwoPi, kTwoPi); }

double joinRadians(const KemoHighResAngle& angle) noexcept {
  return static_cast<double>(angle.revolutions) * kTwoPi + static_cast<double>(angle.radians);
}

}  // namespace kemo::messages
