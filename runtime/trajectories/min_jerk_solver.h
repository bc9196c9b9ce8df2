#pragma once
// The runtime's minimum-jerk solver. Given waypoint times and, per waypoint,
// a position, velocity and acceleration of which any may be NaN (free), it
// chooses the free values that minimise the integral of the squared jerk
// over the piecewise quintic trajectory, writes them back into the waypoint
// values and computes six coefficients per segment.
//
// Vocabulary: six slots per segment, its start variables (waypoint k) and its
// end variables (waypoint k + 1). A free value occupies exactly one slot: the
// start slot of its waypoint's segment, or an end slot of the last segment
// for the last waypoint. The end slot of an interior free value is a
// continuity slot: it takes no part in the system and holds the solver's
// continuity marker.
//
// The free-free system goes to the first of two solvers that accepts it: the
// 2x2 block-tridiagonal solver (the usual problem has that shape), then a
// general sparse Cholesky solver. CachedMinJerkSolver
// (cached_min_jerk_solver.h) keeps the system between solves.

#include <array>
#include <cstdint>
#include <vector>

#include "runtime/trajectories/block_tridiagonal.h"
#include "runtime/trajectories/min_jerk_aqai.h"
#include "runtime/trajectories/scratch_array.h"
#include "runtime/trajectories/sparse_cholesky_solver.h"
#include "runtime/trajectories/sparse_solver.h"

namespace kemo::runtime::trajectories {

class MinJerkSolver {
 public:
  MinJerkSolver();
  virtual ~MinJerkSolver() = default;
  MinJerkSolver(const MinJerkSolver&) = delete;
  MinJerkSolver& operator=(const MinJerkSolver&) = delete;

  // The whole solve. times: n values, finite and strictly increasing.
  // values: 3n values, waypoint-major (position, velocity, acceleration),
  // NaN = free, every other value finite; free entries receive their solved
  // values. coefficients: 6(n-1) values, segment k's quintic at 6k..6k+5,
  // highest power first, in the segment's local time. Raises (and leaves
  // values and coefficients untouched) for a negative n, invalid times or
  // values, "Failed to decompose Rfree" when no solver accepts the system,
  // and "Trajectory solution is not finite" when the result overflows (the
  // free values stay NaN; the coefficients may have been written). A
  // negative n meets getFreeCount first, with 3n values: the caching
  // solver's refusal there is the answer; the plain solver, which finds
  // nothing to count, answers "Negative array size: n".
  static void solveCoefficients(MinJerkSolver& solver, const double* times, double* values, int32_t n,
                                double* coefficients);

  // The quintic coefficients from complete waypoint values.
  static void computeSegmentCoefficients(const double* times, const double* values, int32_t n, double* coefficients);

  virtual void close() {}
  virtual double getContinuityConstraint() const { return 0.0; }
  virtual void getFreeCount(const double* values, int32_t count);
  virtual void reserveWorkspace();
  virtual void setRfixed(int32_t r, int32_t c, double value);
  virtual void solveFreeWaypoints(const double* times, const double* values, int32_t n);
  // The whole solve by a shorter way, tried before anything else: true when
  // it solved (free values filled, coefficients computed), false when it
  // left everything to the usual steps. Only a solve that would end exactly
  // as the usual steps do may take it.
  virtual bool solveKept(const double* /*times*/, double* /*values*/, int32_t /*n*/, double* /*coefficients*/) {
    return false;
  }

  // The entry router: row and col are slots.
  void setR(int32_t row, int32_t col, double value);
  void setRfree(int32_t r, int32_t c, double value);
  double* generateDecisionVariables(const double* values, double* out) const;
  void generatePermutation(const double* slots);
  int32_t decomposeRfree();
  void solveRhs();
  void fillFreeWaypoints(double* values) const;

  int32_t freeCount() const { return freeCount_; }
  // Index of the solver holding the current factorisation (0 block
  // tridiagonal, 1 sparse Cholesky); -1 before the first.
  int32_t solverIx() const { return solverIx_; }
  // The solver holding the current factorisation; null before the first.
  SparseSolver* factorisedSolver() { return solverIx_ < 0 ? nullptr : solvers_[static_cast<size_t>(solverIx_)]; }
  // Number of assemblies and factorisations run so far (tests check reuse).
  int64_t assemblyCount() const { return assemblies_; }

 protected:
  void assembleAndFactorise(const double* times, const double* values);
  // After solveFreeWaypoints: checks the solution, fills the free values and
  // computes the coefficients.
  virtual void finishSolve(const double* times, double* values, int32_t n, double* coefficients);

  class CostOutput final : public DMatrixOutput {
   public:
    explicit CostOutput(MinJerkSolver& solver) : solver_(solver) {}
    void set(int32_t row, int32_t col, double value) override { solver_.setR(row, col, value); }

   private:
    MinJerkSolver& solver_;
  };

  CostOutput costOutput_;
  std::vector<double> dFixed_;
  std::vector<double> dFree_;
  std::vector<double> rhs_;
  std::vector<int32_t> permMap_;
  ScratchArray<int32_t> rowcols_;
  ScratchArray<double> nzValues_;
  MinJerkAQAi aqai_;
  TridiagonalSolver tridiagonal_;
  SparseCholeskySolver cholesky_;
  std::array<SparseSolver*, 2> solvers_;
  int32_t slotCount_ = 0;
  int32_t segmentCount_ = 0;
  int32_t freeCount_ = 0;
  int32_t fixedCount_ = 0;
  int32_t nzLength_ = 0;
  int32_t solverIx_ = -1;
  int64_t assemblies_ = 0;
};

}  // namespace kemo::runtime::trajectories
