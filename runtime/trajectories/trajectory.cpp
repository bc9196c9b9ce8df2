#include "runtime/trajectories/trajectory.h"

#include <cstring>
#include <limits>
#include <string>

#include "math/quintic_segment.h"
#include "math/segment_search.h"
#include "runtime/entry/runtime_error.h"

namespace kemo::runtime::trajectories {

using entry::RuntimeError;

namespace {

[[noreturn]] void throwIndexError(int64_t index, size_t length) {
  throw RuntimeError("Index " + std::to_string(index) + " out of bounds for length " + std::to_string(length));
}

}  // namespace

void Trajectory::refill(int32_t n) {
  const int64_t coefficientCount = 6 * (int64_t{n} - 1);
  if (coefficientCount < 0) {
    // Arrays are made only where they are missing (or shorter than needed,
    // which a negative size never is): a trajectory without them refuses
    // the first negative size, its n times before its coefficients. One
    // that has them keeps them as they are and leaves a negative count to
    // the solver, whose refusal comes next. No waypoints at all would leave
    // -1 segments: refused like a fresh trajectory's coefficients.
    if (times_.empty() || n == 0) {
      throw RuntimeError("Negative array size: " + std::to_string(n < 0 ? int64_t{n} : coefficientCount));
    }
    return;
  }
  if (times_.size() < static_cast<size_t>(n)) {
    times_.assign(static_cast<size_t>(n), 0.0);
  }
  if (coefficients_.size() < static_cast<size_t>(coefficientCount)) {
    coefficients_.assign(static_cast<size_t>(coefficientCount), 0.0);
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
  const int32_t segment = math::findSegment(times_.data(), segmentCount_, t, cachedSegment_);
  cachedSegment_ = segment;
  math::quinticState(coefficients_.data() + 6 * static_cast<size_t>(segment), t - times_[static_cast<size_t>(segment)],
                     state.position, state.velocity, state.acceleration);
}

void WaypointMatrix::reshape(int32_t rows, int32_t columns) {
  const int64_t size = int64_t{rows} * columns;
  if (size > std::numeric_limits<int32_t>::max() || size < std::numeric_limits<int32_t>::min()) {
    throw RuntimeError("Matrix size exceeds the size of an integer");
  }
  // New storage only when the old is shorter, which it never is for a
  // negative size: such a count is refused further on, by the trajectory
  // or the solver.
  if (size > 0 && data_.size() < static_cast<size_t>(size)) {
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
