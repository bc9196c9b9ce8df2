#include "runtime/trajectories/trajectory.h"

#include <cstring>
#include <limits>
#include <string>

#include "runtime/entry/runtime_error.h"

namespace kemo::runtime::trajectories {

using entry::RuntimeError;

namespace {

[[noreturn]] void throwIndexError(int64_t index, size_t length) {
  throw RuntimeError("Index " + std::to_string(index) + " out of bounds for length " + std::to_string(length));
}

}  // namespace

void Trajectory::refill(int32_t n) {
  if (n < 1) {
    throw RuntimeError("Negative array size: " + std::to_string(6 * (int64_t{n} - 1)));
  }
  if (times_.size() < static_cast<size_t>(n)) {
    times_.assign(static_cast<size_t>(n), 0.0);
  }
  const size_t coefficientCount = 6 * (static_cast<size_t>(n) - 1);
  if (coefficients_.size() < coefficientCount) {
    coefficients_.assign(coefficientCount, 0.0);
  }
  segmentCount_ = n - 1;
  cachedSegment_ = 0;
}

double Trajectory::duration() const {
  if (times_.empty()) {
    throw RuntimeError();
  }
  return times_[static_cast<size_t>(segmentCount_)] - times_[0];
}

int32_t Trajectory::findSegment(double t) const {
  const double* times = times_.data();
  const int32_t s = segmentCount_;
  const int32_t c = cachedSegment_;
  int32_t lo = 0;
  int32_t hi = c;
  if (t >= times[c]) {
    if (c + 1 == s || t < times[c + 1]) {
      return c;
    }
    if (c + 2 == s || t < times[c + 2]) {
      return c + 1;
    }
    lo = c + 2;
    hi = s;
  }
  hi -= 1;
  while (lo < hi) {
    const int32_t mid = (lo + hi) / 2;
    if (times[mid] > t) {
      hi = mid - 1;
    } else if (t < times[mid + 1]) {
      return mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

void Trajectory::getState(double t, State& state) {
  if (times_.empty()) {
    throw RuntimeError();
  }
  if (segmentCount_ < 1) {
    throwIndexError(0, 0);  // a single waypoint: no segment to evaluate
  }
  const double first = times_[0];
  const double last = times_[static_cast<size_t>(segmentCount_)];
  if (t < first) {
    t = first;
  } else if (t > last) {
    t = last;
  }
  const int32_t segment = findSegment(t);
  cachedSegment_ = segment;
  const double tau = t - times_[static_cast<size_t>(segment)];
  const double* c = coefficients_.data() + 6 * static_cast<size_t>(segment);
  const double tau2 = tau * tau;
  const double tau3 = tau2 * tau;
  const double tau4 = tau3 * tau;
  const double tau5 = tau4 * tau;
  state.position = c[0] * tau5 + c[1] * tau4 + c[2] * tau3 + c[3] * tau2 + c[4] * tau + c[5];
  state.velocity = 5 * c[0] * tau4 + 4 * c[1] * tau3 + 3 * c[2] * tau2 + 2 * c[3] * tau + c[4];
  state.acceleration = 20 * c[0] * tau3 + 12 * c[1] * tau2 + 6 * c[2] * tau + 2 * c[3];
}

void WaypointMatrix::reshape(int32_t rows, int32_t columns) {
  const int64_t size = int64_t{rows} * columns;
  if (size > std::numeric_limits<int32_t>::max()) {
    throw RuntimeError("Matrix size exceeds the size of an integer");
  }
  if (size < 0) {
    throw RuntimeError("Negative array size: " + std::to_string(size));
  }
  if (data_.size() < static_cast<size_t>(size)) {
    data_.assign(static_cast<size_t>(size), 0.0);
  }
  rows_ = rows;
  columns_ = columns;
}

int32_t NativeTrajectorySolver::solveUnconstrainedQp(int32_t n, const double* positions, const double* velocities,
                                                     const double* accelerations, const double* times,
                                                     Trajectory& trajectory) {
  waypoints_.reshape(n, 3);
  if (n > 0 && (positions == nullptr || velocities == nullptr || accelerations == nullptr || times == nullptr)) {
    throw RuntimeError();  // every array is read for every waypoint
  }
  trajectory.refill(n);
  if (n > 0) {
    std::memcpy(trajectory.times().data(), times, sizeof(double) * static_cast<size_t>(n));
  }
  for (int32_t i = 0; i < n; ++i) {
    waypoints_.at(i, 0) = positions[i];
    waypoints_.at(i, 1) = velocities[i];
    waypoints_.at(i, 2) = accelerations[i];
  }
  MinJerkSolver::solveCoefficients(*solver_, trajectory.times().data(), waypoints_.data(), n,
                                   trajectory.coefficients().data());
  return 0;  // KemoStatusSuccess
}

}  // namespace kemo::runtime::trajectories
