/*
 * Estimates how long each move between waypoints takes by timing every joint separately and
 * keeping the slowest, with a floor of minSegmentTime.
 */
#include "trajectories/segment_times.h"

#include <cmath>
#include <limits>

namespace kemo::trajectories {

double jointSegmentTime(SegmentTimesMethod method, double factor, double d, double v, double a) {
  if (method == SegmentTimesMethod::Exponential) {
    const double b = 2.0 * d / v;
    return b * (1.0 + factor * (v / a) * std::exp(-b));
  }
  // With v = 2, a = 4 and d = 3, each ramp takes 0.5 and covers 0.5, so the result is (3 - 1) / 2
  // + 1 = 2.
  const double rampTime = v / a;
  const double rampDistance = v * rampTime / 2.0;
  if (2.0 * rampDistance > d) {
    return 2.0 * std::sqrt(d / a);
  }
  return (d - 2.0 * rampDistance) / v + 2.0 * rampTime;
}

void estimateSegmentTimes(const double* positions, const double* maxVelocities, const double* maxAccelerations,
                          size_t numJoints, size_t numWaypoints, double* segmentTimes, double minSegmentTime,
                          SegmentTimesMethod method, double factor) {
  for (size_t k = 0; k + 1 < numWaypoints; ++k) {
    double slowest = -std::numeric_limits<double>::infinity();
    bool undefined = false;
    for (size_t j = 0; j < numJoints; ++j) {
      const double* row = positions + j * numWaypoints;
      const double t = jointSegmentTime(method, factor, std::fabs(row[k + 1] - row[k]), maxVelocities[j],
                                        maxAccelerations[j]);
      // NaN never compares greater than slowest, so without this flag an undefined joint time
      // would be silently skipped instead of making the segment NaN.
      undefined = undefined || std::isnan(t);
      if (t > slowest) {
        slowest = t;
      }
    }
    if (undefined) {
      slowest = std::numeric_limits<double>::quiet_NaN();
    } else if (slowest < minSegmentTime) {
      slowest = minSegmentTime;
    }
    segmentTimes[k] = slowest;
  }
}

}  // namespace kemo::trajectories
