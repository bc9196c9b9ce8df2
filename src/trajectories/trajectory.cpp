#include "trajectories/trajectory.h"

namespace kemo::trajectories {
namespace {

int32_t bisect(const std::vector<double>& times, double t, int32_t lo, int32_t hi) {
  hi -= 1;
  while (lo < hi) {
    const int32_t mid = (lo + hi) / 2;
    if (times[static_cast<size_t>(mid)] > t) {
      hi = mid - 1;
    } else if (t < times[static_cast<size_t>(mid) + 1]) {
      return mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

}  // namespace

int32_t findSegment(const std::vector<double>& times, int32_t segmentCount, double t, int32_t hint) {
  const auto c = static_cast<size_t>(hint);
  if (t >= times[c]) {
    if (hint + 1 == segmentCount || t < times[c + 1]) {
      return hint;
    }
    if (hint + 2 == segmentCount || t < times[c + 2]) {
      return hint + 1;
    }
    return bisect(times, t, hint + 2, segmentCount);
  }
  return bisect(times, t, 0, hint);
}

void Trajectory::sample(double t, double* position, double* velocity, double* acceleration) {
  if (t < times_.front()) {
    t = times_.front();
  } else if (t > times_.back()) {
    t = times_.back();
  }
  const int32_t segment = findSegment(times_, segmentCount(), t, cachedSegment_);
  cachedSegment_ = segment;
  getState(segment, t - times_[static_cast<size_t>(segment)], position, velocity, acceleration);
}

}  // namespace kemo::trajectories
