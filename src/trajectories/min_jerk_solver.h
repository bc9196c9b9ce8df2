#pragma once

// Minimum-jerk piecewise quintics through waypoints of one coordinate.
//
// Each waypoint has a position, velocity and acceleration; NaN leaves a value
// free. The free values minimise the integral of the squared jerk over the
// whole trajectory: one banded symmetric positive-definite system, solved by
// a SparseSolver. The result is six coefficients per segment, highest power
// first, in the segment's local time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "trajectories/sparse_solver.h"

namespace kemo::trajectories {

// More waypoints than this are refused: the assembly indexes the free values
// with 32-bit integers (three per waypoint at most).
constexpr size_t kMaxWaypoints = 20'000'000;

// Throws std::invalid_argument unless `times` holds n (at least 2) finite,
// strictly increasing times at least 1e-15 apart.
void validateTimeVector(const std::vector<double>& times, size_t n);

// One solve's working state; made for one solveUnconstrained and dropped.
class MinJerkSolver final {
 public:
  explicit MinJerkSolver(std::unique_ptr<SparseSolver> sparseSolver);

  // The whole solve over validated `times` (n entries). positions must not
  // be null; a null velocities or accelerations array means rest at both ends
  // and free values in between. Returns 6(n-1) coefficients. Throws
  // std::invalid_argument on bad input or when the free values are not
  // determined by the cost (the system does not factorise).
  std::vector<double> solveUnconstrained(const std::vector<double>& times, const double* positions,
                                         const double* velocities, const double* accelerations, size_t n);

 private:
  void fillWaypoints(size_t n, const double* positions, const double* velocities, const double* accelerations);
  void solveFreeWaypoints(const std::vector<double>& times);
  void assembleCost(const std::vector<double>& times);
  void decomposeRfree();
  bool computeSegmentCoefficients(const std::vector<double>& times, std::vector<double>& coefficients);

  // Position, velocity and acceleration of every waypoint in turn; NaN is
  // free until the solve fills it in.
  std::vector<double> waypointValues_;
  // The system over the free values: its upper band, and its right-hand
  // side, which the solve turns into the free values in place.
  std::vector<double> band_;
  std::vector<double> rhs_;
  int32_t freeCount_ = 0;
  int32_t bandwidth_ = 0;
  bool anyPositionFixed_ = false;
  std::unique_ptr<SparseSolver> sparseSolver_;
};

}  // namespace kemo::trajectories
