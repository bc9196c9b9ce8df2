#pragma once

// Constant-velocity moves: a minimum-jerk ramp up to a cruise speed, a
// straight cruise and a ramp down.

#include <memory>

#include "trajectories/min_jerk_trajectory.h"

namespace kemo::trajectories {

struct ConstantVelocityMove {
  double startPosition;
  double endPosition;
  double startRampTime;
  double cruiseTime;  // used by makeConstantVelocityTrajectory
  double endRampTime;
  double startVelocity;
  double endVelocity;
  double startAcceleration;
  double endAcceleration;
};

// The trajectory of `move`; null for a non-finite value, an end ramp below
// 1e-15 or a negative cruise time. A start ramp below 1e-15 means none: the
// move then starts at the cruise speed. Throws std::invalid_argument when the
// solver refuses the waypoints.
std::unique_ptr<MinJerkTrajectory> makeConstantVelocityTrajectory(const ConstantVelocityMove& move);

// The cruise time that makes the move cruise at `cruiseSpeed` (its sign
// taken from the direction of the move); 0 when the ramps alone cover the
// distance; -1 for a non-finite value, an end ramp below 1e-15 or a speed
// below 1e-6. move.cruiseTime is not read.
double constantVelocityCruiseTime(const ConstantVelocityMove& move, double cruiseSpeed);

}  // namespace kemo::trajectories
