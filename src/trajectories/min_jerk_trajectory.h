#pragma once

// A piecewise quintic trajectory: what a trajectory handle points to.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "kemo.h"
#include "trajectories/trajectory.h"
#include "util/handle_cast.h"

namespace kemo::trajectories {

// Value kinds are derivative orders.
enum ValueKind : int32_t { kPosition = 0, kVelocity = 1, kAcceleration = 2 };

enum class ExtremaResult : int32_t {
  BadArgument = 0,  // kind above 2, or segment out of range
  Undefined = 1,    // no value could be found; the outputs concerned are NaN
  Found = 2,
};

// Times where a value can be extreme in one segment: its two ends and the
// roots of the next derivative inside it.
struct CandidateTimes {
  std::array<double, 6> times{};
  int32_t count = 0;
};

class MinJerkTrajectory final : public Trajectory {
 public:
  // coefficients: [c5, c4, c3, c2, c1, c0] per segment in local time.
  MinJerkTrajectory(std::vector<double> times, std::vector<double> coefficients);

  void getState(int32_t segment, double localTime, double* position, double* velocity,
                double* acceleration) const override;

  ExtremaResult findCandidateTimes(int32_t segment, int32_t kind, CandidateTimes& out) const;
  ExtremaResult getSegmentExtrema(int32_t segment, int32_t kind, double* minimum, double* maximum) const;
  ExtremaResult getExtrema(int32_t kind, double* minimum, double* maximum) const;
  ExtremaResult getMaxAbs(int32_t kind, double* out) const;

  // Stretches time by `factor`: same positions at scaled times, velocities
  // divided by factor, accelerations by factor^2. False, with nothing
  // changed, for a factor that is not finite and positive or that would make
  // a time or coefficient non-finite or two times equal.
  bool rescale(double factor);

  const std::vector<double>& coefficients() const { return coefficients_; }

 private:
  std::vector<double> coefficients_;
};

KEMO_HANDLE_CASTS(KemoTrajectoryPtr, MinJerkTrajectory)

// Solves the minimum-jerk problem (validating the times first) and wraps the
// result. Throws std::invalid_argument on any refused input; see
// MinJerkSolver::solveUnconstrained.
std::unique_ptr<MinJerkTrajectory> makeMinJerkTrajectory(size_t n, const double* positions, const double* velocities,
                                                         const double* accelerations, const double* times);

}  // namespace kemo::trajectories
