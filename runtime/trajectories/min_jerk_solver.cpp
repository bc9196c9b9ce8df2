/*
 * Fills the free (NaN) entries of a waypoint table and turns the completed table into quintic
 * segment coefficients. A solve counts the free values, sizes the work arrays, sorts the segments'
 * slots into known and free, routes the cost entries of free rows to the right-hand side or the
 * triplet list, factorises that list and writes the solution back. The steps pass their data
 * through member arrays and counts, so their order is fixed: counts before reserveWorkspace,
 * permutation before assembly, factorisation before solveRhs. When nothing is free, the system is
 * skipped and only the coefficients are computed.
 */
#include "runtime/trajectories/min_jerk_solver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "runtime/entry/runtime_error.h"
#include "runtime/trajectories/bitwise_value_checks.h"
#include "runtime/trajectories/min_jerk_input_checks.h"
#include "runtime/trajectories/segment_coefficients.h"

namespace kemo::runtime::trajectories {

using entry::RuntimeError;

namespace {

// Grows `array` to at least `length` entries; a long enough array keeps its
// storage and contents, so equal-sized solves allocate nothing.
template <class T>
void reserveAtLeast(std::vector<T>& array, int64_t length) {
  if (static_cast<int64_t>(array.size()) < length) {
    array.assign(static_cast<size_t>(length), T{});
  }
}

constexpr const char* kTooLarge = "Matrix size exceeds the size of an integer";

}  // namespace

MinJerkSolver::MinJerkSolver() : costOutput_(*this), solvers_{&tridiagonal_, &cholesky_} {}

void MinJerkSolver::solveCoefficients(MinJerkSolver& solver, const double* times, double* values, int32_t n,
                                      double* coefficients) {
  // Runs ahead of the checks on n, times and values, so an override that returns true has to
  // answer for them itself.
  if (solver.solveKept(times, values, n, coefficients)) {
    return;
  }
  const int64_t valueCount = 3 * int64_t{n};
  if (valueCount > std::numeric_limits<int32_t>::max() || valueCount < std::numeric_limits<int32_t>::min()) {
    throw RuntimeError(kTooLarge);
  }
  if (n < 0) {
    // Counting the free values is the first step of a solve: a solver that
    // refuses a negative count there answers with its own text; one that
    // finds nothing to count is refused here.
    solver.getFreeCount(values, static_cast<int32_t>(valueCount));
    throw RuntimeError("Negative array size: " + std::to_string(n));
  }
  requireValidInputs(times, values, n, coefficients);
  solver.getFreeCount(values, 3 * n);
  if (solver.freeCount_ >= 1) {
    if (n < 2) {
      // A free value needs a second waypoint and a second time.
      throw RuntimeError("Index 1 out of bounds for length 1");
    }
    // Three waypoints with the middle velocity and acceleration free give 12 slots, 2 free and 10
    // fixed; the end slots of those two values count as fixed because they hold the continuity
    // marker.
    solver.slotCount_ = 6 * (n - 1);
    solver.fixedCount_ = solver.slotCount_ - solver.freeCount_;
    solver.segmentCount_ = n - 1;
    solver.reserveWorkspace();
    solver.solveFreeWaypoints(times, values, n);
    solver.finishSolve(times, values, n, coefficients);
    return;
  }
  computeSegmentCoefficients(times, values, n, coefficients);
  if (n >= 2 && !allFinite(coefficients, 6 * (int64_t{n} - 1))) {
    // Durations so short that the powers of 1/T overflow.
    throw RuntimeError(kNotFinite);
  }
}

void MinJerkSolver::finishSolve(const double* times, double* values, int32_t n, double* coefficients) {
  // Tested before the write-back, so after this error the NaN entries still mark what was free.
  if (!allFinite(dFree_.data(), freeCount_)) {
    throw RuntimeError(kNotFinite);
  }
  fillFreeWaypoints(values);
  computeSegmentCoefficients(times, values, n, coefficients);
  if (!allFinite(coefficients, 6 * (int64_t{n} - 1))) {
    // Durations so short that the powers of 1/T overflow.
    throw RuntimeError(kNotFinite);
  }
}

void MinJerkSolver::getFreeCount(const double* values, int32_t count) {
  freeCount_ = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (std::isnan(values[i])) {
      ++freeCount_;
    }
  }
}

void MinJerkSolver::reserveWorkspace() {
  // Each free value's row receives at most 15 entries; the slot values
  // (6n at most) are built in nzValues before the assembly.
  const int64_t entries = std::max<int64_t>(15 * int64_t{freeCount_}, 6 * (int64_t{segmentCount_} + 1));
  if (entries > std::numeric_limits<int32_t>::max() / 2) {
    throw RuntimeError(kTooLarge);
  }
  reserveAtLeast(permMap_, slotCount_);
  reserveAtLeast(dFixed_, fixedCount_);
  reserveAtLeast(dFree_, freeCount_);
  reserveAtLeast(rhs_, freeCount_);
  // setRfixed only subtracts from rhs_, so a remainder of an earlier solve would shift the result.
  std::fill(rhs_.begin(), rhs_.begin() + freeCount_, 0.0);
  rowcols_.growTo(2 * entries);
  nzValues_.growTo(entries);
  nzLength_ = 0;
}

void MinJerkSolver::setRfixed(int32_t r, int32_t c, double value) {
  rhs_[static_cast<size_t>(r)] -= value * dFixed_[static_cast<size_t>(c)];
}

void MinJerkSolver::solveFreeWaypoints(const double* times, const double* values, int32_t n) {
  requireDetermined(times, values, n);
  // nzValues_ is lent out as the slot buffer: generatePermutation copies what it needs into
  // dFixed_ and permMap_ before the assembly overwrites it with matrix entries.
  generatePermutation(generateDecisionVariables(values, nzValues_.data()));
  assembleAndFactorise(times, values);
  solveRhs();
}

void MinJerkSolver::assembleAndFactorise(const double* times, const double* values) {
  ++assemblies_;
  aqai_.assembleCost(times, values, segmentCount_, costOutput_);
  solverIx_ = decomposeRfree();
}

// Permuted indices from fixedCount_ up are free. With fixedCount_ 10, a row mapped to 11 and a
// column mapped to 3 reach setRfixed(1, 3), while a column mapped to 10 reaches setRfree(1, 0).
void MinJerkSolver::setR(int32_t row, int32_t col, double value) {
  const int32_t r = permMap_[static_cast<size_t>(row)] - fixedCount_;
  if (r < 0) {
    return;  // a known row: not part of the system
  }
  const int32_t c = permMap_[static_cast<size_t>(col)];
  if (c < fixedCount_) {
    setRfixed(r, c, value);
  } else {
    setRfree(r, c - fixedCount_, value);
  }
}

void MinJerkSolver::setRfree(int32_t r, int32_t c, double value) {
  const size_t e = static_cast<size_t>(nzLength_);
  rowcols_[2 * e] = r;
  rowcols_[2 * e + 1] = c;
  nzValues_[e] = value;
  ++nzLength_;
}

double* MinJerkSolver::generateDecisionVariables(const double* values, double* out) const {
  const int32_t n = segmentCount_ + 1;
  const double continuity = getContinuityConstraint();
  for (int j = 0; j < 3; ++j) {
    out[j] = values[j];
  }
  // Waypoint i fills the end slots of segment i - 1 and the start slots of segment i: waypoint 1
  // goes to slots 3 to 5 and 6 to 8. The marker must not be NaN, or a free value would take two
  // slots and overrun the counts.
  for (int32_t i = 1; i + 1 < n; ++i) {
    for (int j = 0; j < 3; ++j) {
      const double v = values[3 * i + j];
      out[6 * i - 3 + j] = std::isnan(v) ? continuity : v;
      out[6 * i + j] = v;
    }
  }
  for (int j = 0; j < 3; ++j) {
    out[6 * (n - 1) - 3 + j] = values[3 * (n - 1) + j];
  }
  return out;
}

// Slots 1, NaN, 2, NaN with fixedCount_ 2 give permMap_ 0, 2, 1, 3 and dFixed_ 1, 2.
void MinJerkSolver::generatePermutation(const double* slots) {
  int32_t known = 0;
  int32_t free = 0;
  for (int32_t j = 0; j < slotCount_; ++j) {
    if (std::isnan(slots[j])) {
      permMap_[static_cast<size_t>(j)] = fixedCount_ + free++;
    } else {
      dFixed_[static_cast<size_t>(known)] = slots[j];
      permMap_[static_cast<size_t>(j)] = known++;
    }
  }
}

int32_t MinJerkSolver::decomposeRfree() {
  for (int32_t i = 0; i < static_cast<int32_t>(solvers_.size()); ++i) {
    if (solvers_[static_cast<size_t>(i)]->decompose(freeCount_, rowcols_.data(), nzValues_.data(), nzLength_)) {
      return i;
    }
  }
  throw RuntimeError(kNotDecomposed);
}

void MinJerkSolver::solveRhs() { solvers_[static_cast<size_t>(solverIx_)]->solve(rhs_.data(), dFree_.data()); }

// Solutions are taken in table order, which matches generatePermutation's numbering because slots
// follow the waypoints and each free value has one slot.
void MinJerkSolver::fillFreeWaypoints(double* values) const {
  // Branch-free: every value is rewritten, a free one with its solution.
  size_t m = 0;
  const int32_t count = 3 * (segmentCount_ + 1);
  const double* solution = dFree_.data();
  // Needs freeCount_ >= 1, since zero would wrap to a huge index. After the last free value m
  // equals freeCount_, and the clamp to last keeps the index inside the solution.
  const size_t last = static_cast<size_t>(freeCount_) - 1;
  for (int32_t i = 0; i < count; ++i) {
    const bool free = values[i] != values[i];
    values[i] = free ? solution[std::min(m, last)] : values[i];
    m += free;
  }
}

void MinJerkSolver::computeSegmentCoefficients(const double* times, const double* values, int32_t n,
                                               double* coefficients) {
  if (n >= 2) {
    computeSegments(values, 0, n - 1, coefficients, [times](int32_t k) { return 1.0 / (times[k + 1] - times[k]); });
  }
}

}  // namespace kemo::runtime::trajectories
