#pragma once

// Segment durations for a multi-joint waypoint list from per-joint velocity
// and acceleration limits.

#include <cstddef>
#include <cstdint>

namespace kemo::trajectories {

enum class SegmentTimesMethod : int32_t {
  // 2d/v stretched by factor * (v/a) * e^(-2d/v): short moves get room to
  // accelerate.
  Exponential = 0,
  // The time of a trapezoidal velocity profile, triangular when the move is
  // too short to reach v.
  Trapezoidal = 1,
};

// One joint's time for a move of distance d >= 0.
double jointSegmentTime(SegmentTimesMethod method, double factor, double d, double maxVelocity,
                        double maxAcceleration);

// segmentTimes[k] = the slowest joint's time from waypoint k to k+1, raised
// to minSegmentTime. positions: row-major, joint j at waypoint i at
// j * numWaypoints + i. No checks: the caller validates.
void estimateSegmentTimes(const double* positions, const double* maxVelocities, const double* maxAccelerations,
                          size_t numJoints, size_t numWaypoints, double* segmentTimes, double minSegmentTime,
                          SegmentTimesMethod method, double factor);

}  // namespace kemo::trajectories
