#include "messages/high_res_angle.h"

#include <cmath>

namespace kemo::messages {

namespace {
constexpr double kTwoPi = 6.283185307179586;
constexpr double kInverseTwoPi = 0.15915494309189535;
// 2^63: the first revolution count an int64_t cannot hold.
constexpr double kRevolutionLimit = 9223372036854775808.0;
}  // namespace

KemoHighResAngle splitRadians(double radians) noexcept {
  const double turns = radians * kInverseTwoPi;
  const double whole = std::trunc(turns);
  // Written so that NaN fails the test too.
  if (!(whole >= -kRevolutionLimit && whole < kRevolutionLimit)) {
    return {0, static_cast<float>(radians)};
  }
  return {static_cast<int64_t>(whole), static_cast<float>((turns - whole) * kTwoPi)};
}

double joinRadians(const KemoHighResAngle& angle) noexcept {
  return static_cast<double>(angle.revolutions) * kTwoPi + static_cast<double>(angle.radians);
}

}  // namespace kemo::messages
