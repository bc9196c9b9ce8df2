#pragma once

// A trajectory of one coordinate over waypoint times, sampled by segment.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kemo::trajectories {

class Trajectory {
 public:
  // times: at least 2, strictly increasing (as validated by the solver).
  explicit Trajectory(std::vector<double> times) : times_(std::move(times)) {}
  virtual ~Trajectory() = default;
  Trajectory(const Trajectory&) = delete;
  Trajectory& operator=(const Trajectory&) = delete;

  // The values of `segment` at local time `localTime`; no range checks.
  virtual void getState(int32_t segment, double localTime, double* position, double* velocity,
                        double* acceleration) const = 0;

  // Clamps t to the trajectory, finds its segment (remembered for the next
  // call) and evaluates there. Writes the remembered segment: one thread at a
  // time per trajectory.
  void sample(double t, double* position, double* velocity, double* acceleration);

  double getDuration() const { return times_.back() - times_.front(); }
  const std::vector<double>& times() const { return times_; }
  int32_t segmentCount() const { return static_cast<int32_t>(times_.size()) - 1; }

 protected:
  std::vector<double> times_;
  int32_t cachedSegment_ = 0;
};

}  // namespace kemo::trajectories
