/*
 * Turns a move with a ramp, a cruise and a ramp into two to four waypoints for
 * makeMinJerkTrajectory, which does the solving. One function derives the cruise speed from a
 * given cruise time; the other inverts the same distance balance to get the time from a speed, so
 * its result can be stored in cruiseTime before building.
 */
#include "trajectories/constant_velocity.h"
#include "util/finite.h"

#include <cmath>
#include <initializer_list>
#include <limits>

namespace kemo::trajectories {
namespace {

constexpr double kTiny = 1e-15;

}  // namespace

std::unique_ptr<MinJerkTrajectory> makeConstantVelocityTrajectory(const ConstantVelocityMove& m) {
  if (!util::allFinite({m.startPosition, m.endPosition, m.startRampTime, m.cruiseTime, m.endRampTime, m.startVelocity,
                  m.endVelocity, m.startAcceleration, m.endAcceleration})) {
    return nullptr;
  }
  const double t3 = m.endRampTime;
  const double t2 = m.cruiseTime;
  // A positive end ramp also keeps the divisor of the speed formula above zero.
  if (t3 < kTiny || t2 < 0.0) {
    return nullptr;
  }
  const double t1 = m.startRampTime < kTiny ? 0.0 : m.startRampTime;
  const double p0 = m.startPosition, p1 = m.endPosition;
  const double v0 = m.startVelocity, v1 = m.endVelocity;
  const double a0 = m.startAcceleration, a1 = m.endAcceleration;

  // Waypoints closer than 1e-15 make validateTimeVector throw, so a vanishing cruise becomes one
  // segment with all end values fixed.
  if (t2 < kTiny) {
    const double positions[2] = {p0, p1}, velocities[2] = {v0, v1}, accelerations[2] = {a0, a1};
    const double times[2] = {0.0, t1 + t3};
    return makeMinJerkTrajectory(2, positions, velocities, accelerations, times);
  }
  // A free-ended minimum-jerk ramp of duration T from (Va, Aa) to (Vb, Ab)
  // covers (Va + Vb)/2 T - (Ab - Aa) T^2/12; this speed makes the ramps and
  // the cruise add up to the whole distance, so the cruise is a straight line.
  const double v =
      ((p1 - p0) - (t1 * v0 + t3 * v1) / 2.0 + (t3 * t3 * a1 - t1 * t1 * a0) / 12.0) / (t1 / 2.0 + t2 + t3 / 2.0);
  // NaN lets the solver place the cruise's ends.
  const double free = std::numeric_limits<double>::quiet_NaN();
  if (t1 >= kTiny) {
    const double positions[4] = {p0, free, free, p1}, velocities[4] = {v0, v, v, v1};
    const double accelerations[4] = {a0, 0.0, 0.0, a1}, times[4] = {0.0, t1, t1 + t2, t1 + t2 + t3};
    return makeMinJerkTrajectory(4, positions, velocities, accelerations, times);
  }
  // No start ramp: the move starts at the cruise speed.
  const double positions[3] = {p0, free, p1}, velocities[3] = {v, v, v1};
  const double accelerations[3] = {0.0, 0.0, a1}, times[3] = {0.0, t2, t2 + t3};
  return makeMinJerkTrajectory(3, positions, velocities, accelerations, times);
}

double constantVelocityCruiseTime(const ConstantVelocityMove& m, double cruiseSpeed) {
  // cruiseTime is left out of the check, so it may still be unset here.
  if (!util::allFinite({m.startPosition, m.endPosition, cruiseSpeed, m.startRampTime, m.endRampTime, m.startVelocity,
                  m.endVelocity, m.startAcceleration, m.endAcceleration})) {
    return -1.0;
  }
  const double t3 = m.endRampTime;
  if (t3 < kTiny || cruiseSpeed < 1e-6) {
    return -1.0;
  }
  const double t1 = m.startRampTime < kTiny ? 0.0 : m.startRampTime;
  const double v = m.endPosition - m.startPosition >= 0.0 ? cruiseSpeed : -cruiseSpeed;
  const double startRamp = (v + m.startVelocity) / 2.0 * t1 + m.startAcceleration * t1 * t1 / 12.0;
  const double endRamp = (v + m.endVelocity) / 2.0 * t3 - m.endAcceleration * t3 * t3 / 12.0;
  const double t2 = (m.endPosition - endRamp - (startRamp + m.startPosition)) / v;
  // Ramps that overshoot give a negative time: distance 1, speed 2 and unit ramps from rest to
  // rest give (1 - 1 - 1) / 2 = -0.5, returned as 0.
  return t2 >= kTiny ? t2 : 0.0;
}

}  // namespace kemo::trajectories
