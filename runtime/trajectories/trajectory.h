#pragma once
// The runtime's trajectories and the objects behind its trajectory and
// trajectory-solver handles. Independent of the library's own trajectories:
// no object is shared between the two, only the arithmetic of a segment and
// the segment search (math/).

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/entry/object_handle_table.h"
#include "runtime/trajectories/min_jerk_solver.h"

namespace kemo::runtime::trajectories {

// Piecewise quintics over waypoint times. The arrays may be longer than
// needed (they are reused by later solves); only segmentCount segments count.
class Trajectory {
 public:
  struct State {
    double position = 0.0;
    double velocity = 0.0;
    double acceleration = 0.0;
  };

  // Prepares the arrays for n waypoints (n - 1 segments): each array grows
  // when it is shorter than needed and is reused otherwise; the cached
  // segment goes back to 0. For n < 1 nothing changes: n = 0, or a negative
  // n on a trajectory without arrays, raises "Negative array size: " with
  // the first negative size (n times, then 6(n - 1) coefficients); a
  // negative n on a trajectory with arrays is left to the solver.
  void refill(int32_t n);

  // The state at t, clamped to the trajectory's time span (a NaN time stays
  // NaN). Raises an error without message on an empty trajectory and an
  // index error on one without segments.
  void getState(double t, State& state);

  // times[S] - times[0]; raises like getState on an empty trajectory.
  double duration() const;

  std::vector<double>& times() { return times_; }
  std::vector<double>& coefficients() { return coefficients_; }
  int32_t segmentCount() const { return segmentCount_; }

 private:
  std::vector<double> times_;
  std::vector<double> coefficients_;
  int32_t segmentCount_ = 0;
  int32_t cachedSegment_ = 0;
};

// The object behind a trajectory handle: a trajectory and the state record
// that every sample overwrites.
class NativeTrajectory final : public entry::RuntimeObject {
 public:
  static constexpr const char* kClassName = "NativeTrajectory";
  const char* className() const noexcept override { return kClassName; }

  Trajectory trajectory;
  Trajectory::State state;
  // Set while an entry uses the trajectory: a second use at the same time
  // is refused instead of racing on its arrays.
  std::atomic<bool> inUse{false};
};

// A solver's waypoint table: row-major, one row per waypoint (position,
// velocity, acceleration). Its storage only grows.
class WaypointMatrix {
 public:
  // Raises "Matrix size exceeds the size of an integer" when rows * columns
  // does not fit an int32.
  void reshape(int32_t rows, int32_t columns);
  double* data() { return data_.data(); }
  double& at(int32_t row, int32_t column) { return data_[static_cast<size_t>(row) * static_cast<size_t>(columns_) + static_cast<size_t>(column)]; }

 private:
  std::vector<double> data_;
  int32_t rows_ = 0;
  int32_t columns_ = 0;
};

// The object behind a solver handle (a caching solver), and the temporary
// solver of the one-shot creation (a plain one).
class NativeTrajectorySolver final : public entry::RuntimeObject {
 public:
  static constexpr const char* kClassName = "NativeTrajectorySolver";
  const char* className() const noexcept override { return kClassName; }

  explicit NativeTrajectorySolver(std::unique_ptr<MinJerkSolver> solver) : solver_(std::move(solver)) {}

  // Solves through the n waypoints and refills `trajectory` with the result.
  // NaN values are free. Raises on any failure; the trajectory may then be
  // partly refilled (times copied; coefficients written only when the
  // failure is a result that is not finite) and stays usable.
  int32_t solveUnconstrainedQp(int32_t n, const double* positions, const double* velocities,
                               const double* accelerations, const double* times, Trajectory& trajectory);

  void close() override { solver_->close(); }

  // Set while an entry uses the solver (see NativeTrajectory::inUse).
  std::atomic<bool> inUse{false};

 private:
  std::unique_ptr<MinJerkSolver> solver_;
  WaypointMatrix waypoints_;
};

}  // namespace kemo::runtime::trajectories
