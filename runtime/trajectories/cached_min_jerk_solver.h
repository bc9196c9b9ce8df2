#pragma once
// A MinJerkSolver that keeps the assembled system and its factorisation: a
// solve with the same waypoint count, free pattern and times (bit for bit)
// as the one that assembled the system only recomputes the right-hand side
// from the stored known-column entries and solves with the kept
// factorisation. Continuity slots hold positive infinity so that their
// entries are recognised and kept out of the stored ones. A solve whose
// inputs fit the kept system exactly (the same count and times bit for bit,
// NaN at exactly the kept free values, every known value finite) goes to it
// before any other step: nothing is checked or compared twice.

#include <cstdint>
#include <vector>

#include "runtime/trajectories/cached_block_plan.h"
#include "runtime/trajectories/min_jerk_solver.h"

namespace kemo::runtime::trajectories {

class CachedMinJerkSolver final : public MinJerkSolver {
 public:
  void close() override {}  // the cache stays valid
  double getContinuityConstraint() const override;
  // Also records the free flags. Raises "fromIndex(0) > toIndex(count)" for
  // a negative count, before anything else of the solve.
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
  void keepBackEntries();
  void keepBlockPlan(const double* times);

  std::vector<double> prevTime_;
  std::vector<uint8_t> prevIsFree_;
  std::vector<uint8_t> isFree_;
  std::vector<bool> isContinuityConstraint_;
  std::vector<int32_t> fixedSource_;
  std::vector<BackEntry> backEntries_;
  // A block-tridiagonal kept system's re-solve (every solve on such a
  // system goes through it, the assembling one included).
  CachedBlockPlan plan_;
  std::vector<int32_t> freeOfValue_;
  int32_t prevN_ = -1;
  int32_t prevFreeCount_ = -1;
  int32_t prevFixedCount_ = -1;
  int32_t backIx_ = 0;
  bool rebuildR_ = true;
};

}  // namespace kemo::runtime::trajectories
