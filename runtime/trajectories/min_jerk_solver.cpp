#include "runtime/trajectories/min_jerk_solver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <Eigen/LU>

#include "runtime/entry/runtime_error.h"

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

constexpr uint64_t kExponentBits = 0x7ff0000000000000ULL;
constexpr uint64_t kMagnitudeBits = 0x7fffffffffffffffULL;

uint64_t bitsOf(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Both tests work on the bits with adds and ors only, four values at a time
// on independent accumulators: no branch and no dependency chain per value,
// so the checks on every solve cost next to nothing beside the solve.
template <class Mark>
bool anyMarked(const double* values, int64_t count, Mark mark) {
  uint64_t acc[4] = {0, 0, 0, 0};
  int64_t i = 0;
  for (; i + 4 <= count; i += 4) {
    for (int j = 0; j < 4; ++j) {
      acc[j] |= mark(bitsOf(values[i + j]));
    }
  }
  for (; i < count; ++i) {
    acc[0] |= mark(bitsOf(values[i]));
  }
  return ((acc[0] | acc[1] | acc[2] | acc[3]) >> 63) != 0;
}

// Bit 63 set exactly when the exponent field is all ones (infinite or NaN).
bool allFinite(const double* values, int64_t count) {
  return !anyMarked(values, count, [](uint64_t bits) { return (bits & kExponentBits) + (uint64_t{1} << 52); });
}

// Bit 63 set exactly when the magnitude is that of infinity.
bool anyInfinite(const double* values, int64_t count) {
  return anyMarked(values, count, [](uint64_t bits) { return ((bits & kMagnitudeBits) ^ kExponentBits) - 1; });
}

constexpr const char* kNotFinite = "Trajectory solution is not finite";
constexpr const char* kNotDecomposed = "Failed to decompose Rfree";

// The free values are determined exactly when no quadratic other than zero
// meets every known value (position, velocity or acceleration at its time)
// with zero: such a quadratic has no jerk, so adding it to the free values
// would leave the cost unchanged. The rank of the known values' rows of
// (t^2, t, 1), over times scaled to [0, 1], tells.
bool knownValuesDetermineFreeOnes(const double* times, const double* values, int32_t n) {
  const double start = times[0];
  const double span = times[n - 1] - start;
  Eigen::Matrix3d gram = Eigen::Matrix3d::Zero();
  for (int32_t i = 0; i < n; ++i) {
    const double t = (times[i] - start) / span;
    const Eigen::Vector3d rows[3] = {{t * t, t, 1.0}, {2.0 * t, 1.0, 0.0}, {1.0, 0.0, 0.0}};
    for (int v = 0; v < 3; ++v) {
      if (!std::isnan(values[3 * i + v])) {
        gram += rows[v] * rows[v].transpose();
      }
    }
  }
  Eigen::FullPivLU<Eigen::Matrix3d> lu(gram);
  lu.setThreshold(1e-10);
  return lu.rank() == 3;
}

}  // namespace

MinJerkSolver::MinJerkSolver() : costOutput_(*this), solvers_{&tridiagonal_, &cholesky_} {}

void MinJerkSolver::validate(const double* times, const double* values, int32_t n, const double* coefficients) {
  if (n < 0) {
    throw RuntimeError("Negative array size: " + std::to_string(n));
  }
  if (n == 0) {
    return;
  }
  if (times == nullptr || values == nullptr || (n >= 2 && coefficients == nullptr)) {
    throw RuntimeError();
  }
  // Non-finite or non-increasing times make the cost meaningless: the solve
  // would report success with NaN or infinite coefficients.
  for (int32_t i = 0; i < n; ++i) {
    if (!std::isfinite(times[i]) || (i > 0 && !(times[i] > times[i - 1]))) {
      throw RuntimeError("Waypoint times must be finite and strictly increasing");
    }
  }
  // NaN marks a free value; an infinite known value has no trajectory (and
  // would pass for a continuity marker in the caching solver).
  if (anyInfinite(values, 3 * int64_t{n})) {
    throw RuntimeError("Known waypoint values must be finite");
  }
}

void MinJerkSolver::solveCoefficients(MinJerkSolver& solver, const double* times, double* values, int32_t n,
                                      double* coefficients) {
  validate(times, values, n, coefficients);
  solver.getFreeCount(values, 3 * n);
  if (solver.freeCount_ >= 1) {
    if (n < 2) {
      // A free value needs a second waypoint and a second time.
      throw RuntimeError("Index 1 out of bounds for length 1");
    }
    solver.slotCount_ = 6 * (n - 1);
    solver.fixedCount_ = solver.slotCount_ - solver.freeCount_;
    solver.segmentCount_ = n - 1;
    solver.reserveWorkspace();
    solver.solveFreeWaypoints(times, values, n);
    if (!allFinite(solver.dFree_.data(), solver.freeCount_)) {
      throw RuntimeError(kNotFinite);
    }
    solver.fillFreeWaypoints(values);
  }
  computeSegmentCoefficients(times, values, n, coefficients);
  if (n >= 2 && !allFinite(coefficients, 6 * (int64_t{n} - 1))) {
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
    throw RuntimeError("Matrix size exceeds the size of an integer");
  }
  reserveAtLeast(permMap_, slotCount_);
  reserveAtLeast(dFixed_, fixedCount_);
  reserveAtLeast(dFree_, freeCount_);
  reserveAtLeast(rhs_, freeCount_);
  std::fill(rhs_.begin(), rhs_.begin() + freeCount_, 0.0);
  rowcols_.growTo(2 * entries);
  nzValues_.growTo(entries);
  nzLength_ = 0;
}

void MinJerkSolver::setRfixed(int32_t r, int32_t c, double value) { rhs_[static_cast<size_t>(r)] -= value * dFixed_[static_cast<size_t>(c)]; }

void MinJerkSolver::solveFreeWaypoints(const double* times, const double* values, int32_t n) {
  requireDetermined(times, values, n);
  generatePermutation(generateDecisionVariables(values, nzValues_.data()));
  assembleAndFactorise(times, values);
  solveRhs();
}

void MinJerkSolver::requireDetermined(const double* times, const double* values, int32_t n) {
  // Undetermined free values make the system singular; its factorisation
  // could still pass on rounding and hand back arbitrary values as success.
  if (!knownValuesDetermineFreeOnes(times, values, n)) {
    throw RuntimeError(kNotDecomposed);
  }
}

void MinJerkSolver::assembleAndFactorise(const double* times, const double* values) {
  ++assemblies_;
  aqai_.assembleCost(times, values, segmentCount_, costOutput_);
  solverIx_ = decomposeRfree();
}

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

void MinJerkSolver::fillFreeWaypoints(double* values) const {
  // Branch-free: every value is rewritten, a free one with its solution.
  size_t m = 0;
  const int32_t count = 3 * (segmentCount_ + 1);
  const double* solution = dFree_.data();
  const size_t last = static_cast<size_t>(freeCount_) - 1;
  for (int32_t i = 0; i < count; ++i) {
    const bool free = values[i] != values[i];
    values[i] = free ? solution[std::min(m, last)] : values[i];
    m += free;
  }
}

void MinJerkSolver::computeSegmentCoefficients(const double* times, const double* values, int32_t n,
                                               double* coefficients) {
  for (int32_t k = 0; k + 1 < n; ++k) {
    const double* w = values + 3 * k;
    const double p0 = w[0], v0 = w[1], a0 = w[2], p1 = w[3], v1 = w[4], a1 = w[5];
    const double x = 1.0 / (times[k + 1] - times[k]);
    const double d = p1 - p0;
    double* c = coefficients + 6 * k;
    c[0] = x * x * x * ((a1 - a0) / 2 + 6 * d * x * x - 3 * (v0 + v1) * x);
    c[1] = x * x * (-15 * d * x * x + (7 * v1 + 8 * v0) * x + (1.5 * a0 - a1));
    c[2] = x * (10 * d * x * x + (-4 * v1 - 6 * v0) * x + ((a1 - a0) / 2 - a0));
    c[3] = a0 / 2;
    c[4] = v0;
    c[5] = p0;
  }
}

double CachedMinJerkSolver::getContinuityConstraint() const { return std::numeric_limits<double>::infinity(); }

void CachedMinJerkSolver::getFreeCount(const double* values, int32_t count) {
  freeCount_ = 0;
  if (count < 0) {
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
    requireDetermined(times, values, n);
    generatePermutation(generateDecisionVariables(values, nzValues_.data()));
    for (int32_t i = 0; i < fixedCount_; ++i) {
      isContinuityConstraint_[static_cast<size_t>(i)] = dFixed_[static_cast<size_t>(i)] == getContinuityConstraint();
    }
    backIx_ = static_cast<int32_t>(nzValues_.size());
    assembleAndFactorise(times, values);
    keepBackEntries();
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
      const int32_t segment = j / 6;
      const int32_t s = j % 6;
      fixedSource_[static_cast<size_t>(k)] = s < 3 ? 3 * segment + s : 3 * (segment + 1) + (s - 3);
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

}  // namespace kemo::runtime::trajectories
