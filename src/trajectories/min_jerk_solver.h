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

// The quintic of one segment, highest power first (in time since the
// segment's start), from its boundary values and f = 1 / duration.
inline void quinticSegmentCoefficients(double p0, double v0, double a0, double p1, double v1, double a1, double f,
                                       double* c) {
  const double d = p1 - p0;
  c[0] = (6.0 * d * f * f - 3.0 * f * (v0 + v1) + (a1 - a0) / 2.0) * f * f * f;
  c[1] = f * f * ((8.0 * v0 + 7.0 * v1) * f - 15.0 * d * f * f + 1.5 * a0 - a1);
  c[2] = f * ((-6.0 * v0 - 4.0 * v1) * f + 10.0 * d * f * f + (a1 - a0) / 2.0 - a0);
  c[3] = 0.5 * a0;
  c[4] = v0;
  c[5] = p0;
}

// The nine distinct entries of one segment's cost matrix (below), from
// powers of 1/T. Names: p, v, a for the start values, V, A where the end
// value differs from the start one.
struct SegmentCostTerms {
  double pp, pv, pa, vv, va, vV, vA, aa, aA;
  static SegmentCostTerms forDuration(double duration);
};

// The cost of one segment of duration T over its six boundary values (start
// position, velocity, acceleration, end position, velocity, acceleration):
// the jerk integral is w' Q w.
struct SegmentCost {
  double q[6][6];
  static SegmentCost forDuration(double duration);
};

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
