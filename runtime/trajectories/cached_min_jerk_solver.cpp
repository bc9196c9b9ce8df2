#include "runtime/trajectories/cached_min_jerk_solver.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "runtime/entry/runtime_error.h"
#include "runtime/trajectories/bitwise_value_checks.h"
#include "runtime/trajectories/min_jerk_input_checks.h"

namespace kemo::runtime::trajectories {

using entry::RuntimeError;

namespace {

// The waypoint value that slot j holds: start slots of segment j/6 belong
// to its first waypoint, end slots to the next.
int32_t valueOfSlot(int32_t j) {
  const int32_t segment = j / 6;
  const int32_t s = j % 6;
  return s < 3 ? 3 * segment + s : 3 * (segment + 1) + (s - 3);
}

}  // namespace

double CachedMinJerkSolver::getContinuityConstraint() const { return std::numeric_limits<double>::infinity(); }

void CachedMinJerkSolver::getFreeCount(const double* values, int32_t count) {
  freeCount_ = 0;
  if (count < 0) {
    // The text of clearing the flags from 0 up to a negative count.
    throw RuntimeError("fromIndex(0) > toIndex(" + std::to_string(count) + ")");
  }
  if (static_cast<int32_t>(isFree_.size()) < count) {
    isFree_.assign(static_cast<size_t>(count), 0);
  }
  int32_t free = 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t flag = values[i] != values[i];  // NaN
    isFree_[static_cast<size_t>(i)] = flag;
    free += flag;
  }
  freeCount_ = free;
}

void CachedMinJerkSolver::reserveWorkspace() {
  MinJerkSolver::reserveWorkspace();
  if (static_cast<int32_t>(isContinuityConstraint_.size()) < fixedCount_) {
    isContinuityConstraint_.assign(static_cast<size_t>(fixedCount_), false);
  }
}

void CachedMinJerkSolver::setRfixed(int32_t r, int32_t c, double value) {
  if (isContinuityConstraint_[static_cast<size_t>(c)]) {
    return;
  }
  rhs_[static_cast<size_t>(r)] -= value * dFixed_[static_cast<size_t>(c)];
  // Known-column entries fill the back of the entry arrays, in delivery
  // order, for the right-hand side of later reusing solves.
  --backIx_;
  const size_t e = static_cast<size_t>(backIx_);
  rowcols_[2 * e] = r;
  rowcols_[2 * e + 1] = c;
  nzValues_[e] = value;
}

void CachedMinJerkSolver::updateTime(const double* times, int32_t n) {
  // Bit-for-bit: the kept system is reused only for exactly the times it was
  // built from.
  const bool same = static_cast<int32_t>(prevTime_.size()) >= n &&
                    std::memcmp(prevTime_.data(), times, sizeof(double) * static_cast<size_t>(n)) == 0;
  if (same) {
    return;
  }
  rebuildR_ = true;
  if (static_cast<int32_t>(prevTime_.size()) < n) {
    prevTime_.assign(static_cast<size_t>(n), 0.0);
  }
  std::memcpy(prevTime_.data(), times, sizeof(double) * static_cast<size_t>(n));
}

bool CachedMinJerkSolver::hasSameFreeStructure(int32_t count) const {
  if (freeCount_ != prevFreeCount_ || fixedCount_ != prevFixedCount_ ||
      static_cast<int32_t>(prevIsFree_.size()) < count) {
    return false;
  }
  return std::memcmp(isFree_.data(), prevIsFree_.data(), static_cast<size_t>(count)) == 0;
}

void CachedMinJerkSolver::updateConstraints(int32_t n) {
  if (!rebuildR_ && n == prevN_ && hasSameFreeStructure(3 * n)) {
    return;
  }
  rebuildR_ = true;
  prevN_ = n;
  prevFreeCount_ = freeCount_;
  prevFixedCount_ = fixedCount_;
  if (static_cast<int32_t>(prevIsFree_.size()) < 3 * n) {
    prevIsFree_.assign(static_cast<size_t>(3 * n), 0);
  }
  std::copy(isFree_.begin(), isFree_.begin() + 3 * n, prevIsFree_.begin());
}

void CachedMinJerkSolver::solveFreeWaypoints(const double* times, const double* values, int32_t n) {
  updateTime(times, n);
  updateConstraints(n);
  if (rebuildR_) {
    plan_.invalidate();
    requireDetermined(times, values, n);
    generatePermutation(generateDecisionVariables(values, nzValues_.data()));
    for (int32_t i = 0; i < fixedCount_; ++i) {
      isContinuityConstraint_[static_cast<size_t>(i)] = dFixed_[static_cast<size_t>(i)] == getContinuityConstraint();
    }
    backIx_ = static_cast<int32_t>(nzValues_.size());
    assembleAndFactorise(times, values);
    keepBackEntries();
    keepBlockPlan(times);
    rebuildR_ = false;
  } else {
    generateRhs(values);
  }
  solveRhs();
}

void CachedMinJerkSolver::keepBackEntries() {
  // The source of every known slot: the waypoint value it holds.
  fixedSource_.assign(static_cast<size_t>(fixedCount_), -1);
  for (int32_t j = 0; j < slotCount_; ++j) {
    const int32_t k = permMap_[static_cast<size_t>(j)];
    if (k < fixedCount_ && !isContinuityConstraint_[static_cast<size_t>(k)]) {
      fixedSource_[static_cast<size_t>(k)] = valueOfSlot(j);
    }
  }
  // The back region in the order a reusing solve applies it (last stored
  // first), each column resolved to its waypoint value once here.
  backEntries_.clear();
  for (int32_t e = static_cast<int32_t>(nzValues_.size()) - 1; e >= backIx_; --e) {
    const size_t i = static_cast<size_t>(e);
    backEntries_.push_back({rowcols_[2 * i], fixedSource_[static_cast<size_t>(rowcols_[2 * i + 1])], nzValues_[i]});
  }
}

void CachedMinJerkSolver::keepBlockPlan(const double* times) {
  plan_.invalidate();
  if (solverIx_ != 0) {
    return;  // only a system the block solver holds
  }
  // Waypoint value -> free value number.
  const int32_t valueCount = 3 * (segmentCount_ + 1);
  freeOfValue_.assign(static_cast<size_t>(valueCount), -1);
  for (int32_t j = 0; j < slotCount_; ++j) {
    const int32_t r = permMap_[static_cast<size_t>(j)] - fixedCount_;
    if (r >= 0) {
      freeOfValue_[static_cast<size_t>(valueOfSlot(j))] = r;
    }
  }
  plan_.build(freeOfValue_.data(), valueCount, freeCount_, backEntries_, times, segmentCount_);
}

void CachedMinJerkSolver::generateRhs(const double* values) {
  // rhs[r] -= dFixed[c] * value over the stored entries in the order of the
  // rebuild's delivery, with dFixed[c] read straight from the current
  // waypoint values: the same products in the same order as a rebuild, so
  // the result equals a fresh solve's bit for bit.
  // Consecutive entries of one row subtract in a register: the same
  // operations in the same order, without a store and reload between them.
  double* rhs = rhs_.data();
  const BackEntry* entry = backEntries_.data();
  const BackEntry* const end = entry + backEntries_.size();
  while (entry != end) {
    const int32_t row = entry->row;
    double sum = rhs[row];
    do {
      sum -= values[entry->source] * entry->value;
      ++entry;
    } while (entry != end && entry->row == row);
    rhs[row] = sum;
  }
}

bool CachedMinJerkSolver::solveKept(const double* times, double* values, int32_t n, double* coefficients) {
  // The usual steps would find these inputs valid (the times are those that
  // passed when the system was built, every known value is finite), find
  // the same key and reuse the kept system through its plan: go there
  // straight away. Anything else takes the usual steps.
  if (!plan_.valid() || rebuildR_ || n != prevN_ || times == nullptr || values == nullptr || coefficients == nullptr ||
      static_cast<int32_t>(prevTime_.size()) < n ||
      std::memcmp(prevTime_.data(), times, sizeof(double) * static_cast<size_t>(n)) != 0 ||
      !matchesFreePattern(values, plan_.freeMask(), 3 * int64_t{n})) {
    return false;
  }
  freeCount_ = prevFreeCount_;
  fixedCount_ = prevFixedCount_;
  slotCount_ = 6 * (n - 1);
  segmentCount_ = n - 1;
  plan_.solve(tridiagonal_.blockSolver(), dFree_.data(), values, coefficients);
  return true;
}

void CachedMinJerkSolver::finishSolve(const double* times, double* values, int32_t n, double* coefficients) {
  if (plan_.valid()) {
    plan_.solve(tridiagonal_.blockSolver(), dFree_.data(), values, coefficients);
  } else {
    MinJerkSolver::finishSolve(times, values, n, coefficients);
  }
}

}  // namespace kemo::runtime::trajectories
