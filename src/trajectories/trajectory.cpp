/*
 * Turns a global time into a segment and a time local to it, which the derived class's getState
 * evaluates.
 */
#include "trajectories/trajectory.h"

#include "math/segment_search.h"

namespace kemo::trajectories {

void Trajectory::sample(double t, double* position, double* velocity, double* acceleration) {
  if (t < times_.front()) {
    t = times_.front();
  } else if (t > times_.back()) {
    t = times_.back();
  }
  const int32_t segment = math::findSegment(times_.data(), segmentCount(), t, cachedSegment_);
  cachedSegment_ = segment;
  getState(segment, t - times_[static_cast<size_t>(segment)], position, velocity, acceleration);
}

}  // namespace kemo::trajectories
