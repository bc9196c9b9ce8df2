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
// general sparse Cholesky solver.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/trajectories/block_tridiagonal.h"
#include "runtime/trajectories/min_jerk_aqai.h"
#include "runtime/trajectories/sparse_solver.h"

namespace kemo::runtime::trajectories {

// Scratch storage that only grows and is not cleared: every entry is written
// before it is read, and a fresh solver's largest arrays would otherwise be
// zero-filled for nothing on every one-shot solve.
template <class T>
class ScratchArray {
 public:
  void growTo(int64_t length) {
    if (length > size_) {
      data_.reset(new T[static_cast<size_t>(length)]);
      size_ = length;
    }
  }
  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  int64_t size() const { return size_; }
  T& operator[](size_t i) { return data_[i]; }

 private:
  std::unique_ptr<T[]> data_;
  int64_t size_ = 0;
};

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
  // values and coefficients untouched) for invalid times or values,
  // "Failed to decompose Rfree" when no solver accepts the system, and
  // "Trajectory solution is not finite" when the result overflows (the free
  // values stay NaN; the coefficients may have been written).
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
  // Raises unless the inputs describe a solvable problem (see
  // solveCoefficients).
  static void validate(const double* times, const double* values, int32_t n, const double* coefficients);
  void assembleAndFactorise(const double* times, const double* values);
  // Raises "Failed to decompose Rfree" when the known values leave the free
  // ones undetermined (the system is singular whatever rounding says).
  static void requireDetermined(const double* times, const double* values, int32_t n);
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

// A MinJerkSolver that keeps the assembled system and its factorisation: a
// solve with the same waypoint count, free pattern and times (bit for bit)
// as the one that assembled the system only recomputes the right-hand side
// from the stored known-column entries and solves with the kept
// factorisation. Continuity slots hold positive infinity so that their
// entries are recognised and kept out of the stored ones. A solve whose
// inputs fit the kept system exactly (the same count and times bit for bit,
// NaN at exactly the kept free values, every known value finite) goes to it
// before any other step: nothing is checked or compared twice.
class CachedMinJerkSolver final : public MinJerkSolver {
 public:
  void close() override {}  // the cache stays valid
  double getContinuityConstraint() const override;
  void getFreeCount(const double* values, int32_t count) override;
  void reserveWorkspace() override;
  void setRfixed(int32_t r, int32_t c, double value) override;
  void solveFreeWaypoints(const double* times, const double* values, int32_t n) override;
  bool solveKept(const double* times, double* values, int32_t n, double* coefficients) override;
  void finishSolve(const double* times, double* values, int32_t n, double* coefficients) override;

  void updateTime(const double* times, int32_t n);
  void updateConstraints(int32_t n);
  bool hasSameFreeStructure(int32_t count) const;
  void generateRhs(const double* values);

 private:
  // A stored known-column entry, its column resolved to the waypoint value
  // that fills that known slot.
  struct BackEntry {
    int32_t row;
    int32_t source;
    double value;
  };
  void keepBackEntries();
  // A kept block-tridiagonal system is solved in two passes: the forward
  // pass builds each block of the right-hand side just before it eliminates
  // it; the backward pass writes each final block into the waypoint values
  // and, a block behind, computes the coefficients of the segments whose
  // values are all final. Each value is computed with the arithmetic of
  // generateRhs, the block solver and computeSegmentCoefficients, in the
  // same order. Every solve on such a system goes this way, the assembling
  // one included, so all of them agree bit for bit.
  struct BlockPlan {
    bool valid = false;
    // The stored known-column entries, paired up: pair k of block i stands
    // for the k-th entry of each of its two rows, rhs[2i] -= values[source]
    // * coefficient and likewise for rhs[2i + 1]. Most blocks have `width`
    // pairs, kept at 2 * (width * i + k); a block with more keeps the rest
    // in the extra arrays, [extraStart[i], extraStart[i + 1]). A shorter
    // row is padded with zero coefficients on a known value: its sum stays
    // as it is (it starts at +0 and never becomes -0).
    int32_t width = 0;
    std::vector<int32_t> pairSource;
    std::vector<double> pairCoefficient;
    std::vector<int32_t> sharedSource;      // one per pair when both rows read the same value, else empty
    std::vector<int32_t> extraStart;
    std::vector<int32_t> extraSource;
    std::vector<double> extraCoefficient;
    std::vector<int32_t> freeSource;        // the waypoint value of each free value
    std::vector<double> inverseDuration;    // 1 / (t[k+1] - t[k]) per segment
    std::vector<int32_t> segmentReady;      // per segment: the lowest block among its free values
    std::vector<uint64_t> freeMask;         // per waypoint value: all ones when it is free
  };
  void keepBlockPlan(const double* times);
  void solveWithBlockPlan(double* values, double* coefficients);
  template <int kWidth, bool kShared>
  void solveWithBlockPlanOf(double* values, double* coefficients);

  std::vector<double> prevTime_;
  std::vector<uint8_t> prevIsFree_;
  std::vector<uint8_t> isFree_;
  std::vector<bool> isContinuityConstraint_;
  std::vector<int32_t> fixedSource_;
  std::vector<BackEntry> backEntries_;
  BlockPlan plan_;
  std::vector<int32_t> scratch_;
  int32_t prevN_ = -1;
  int32_t prevFreeCount_ = -1;
  int32_t prevFixedCount_ = -1;
  int32_t backIx_ = 0;
  bool rebuildR_ = true;
};

}  // namespace kemo::runtime::trajectories
