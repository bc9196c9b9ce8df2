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
uint64_t nonFiniteBits(uint64_t bits) { return (bits & kExponentBits) + (uint64_t{1} << 52); }

bool allFinite(const double* values, int64_t count) { return !anyMarked(values, count, nonFiniteBits); }

// Bit 63 set exactly when the magnitude is that of infinity.
bool anyInfinite(const double* values, int64_t count) {
  return anyMarked(values, count, [](uint64_t bits) { return ((bits & kMagnitudeBits) ^ kExponentBits) - 1; });
}

// True when values[i] is NaN exactly where freeMask[i] is all ones and
// finite everywhere else. With m the magnitude bits and T those of
// infinity, a known value needs m < T and a free one m > T; the mask f
// turns the second test into the first: ((m - T) ^ f) - f is m - T or
// T - m, and its sign bit is set exactly when the value fits. Two values at
// a time where the compiler has vectors of two 64-bit integers.
bool matchesFreePattern(const double* values, const uint64_t* freeMask, int64_t count) {
  uint64_t fit = ~uint64_t{0};
  int64_t i = 0;
#if defined(__GNUC__)
  using Lanes = uint64_t __attribute__((vector_size(16)));
  const Lanes magnitude = {kMagnitudeBits, kMagnitudeBits};
  const Lanes infinity = {kExponentBits, kExponentBits};
  Lanes fitA = ~Lanes{0, 0};
  Lanes fitB = fitA;
  for (; i + 4 <= count; i += 4) {
    Lanes a;
    Lanes b;
    Lanes fa;
    Lanes fb;
    std::memcpy(&a, values + i, sizeof a);
    std::memcpy(&b, values + i + 2, sizeof b);
    std::memcpy(&fa, freeMask + i, sizeof fa);
    std::memcpy(&fb, freeMask + i + 2, sizeof fb);
    fitA &= (((a & magnitude) - infinity) ^ fa) - fa;
    fitB &= (((b & magnitude) - infinity) ^ fb) - fb;
  }
  fitA &= fitB;
  fit = fitA[0] & fitA[1];
#endif
  for (; i < count; ++i) {
    fit &= (((bitsOf(values[i]) & kMagnitudeBits) - kExponentBits) ^ freeMask[i]) - freeMask[i];
  }
  return (fit >> 63) != 0;
}

// The waypoint value that slot j holds: start slots of segment j/6 belong
// to its first waypoint, end slots to the next.
int32_t valueOfSlot(int32_t j) {
  const int32_t segment = j / 6;
  const int32_t s = j % 6;
  return s < 3 ? 3 * segment + s : 3 * (segment + 1) + (s - 3);
}

// The coefficients of a segment from its boundary values (start position,
// velocity, acceleration, end position, velocity, acceleration) and
// x = 1 / duration; c4 and c5 are v0 and p0. V is a double or a vector of
// doubles with one segment per lane: every lane computes exactly what the
// scalar form computes.
template <class V>
inline void segmentCoefficients(V p0, V v0, V a0, V p1, V v1, V a1, V x, V& c0, V& c1, V& c2, V& c3) {
  const V d = p1 - p0;
  c0 = x * x * x * ((a1 - a0) / 2.0 + 6.0 * d * x * x - 3.0 * (v0 + v1) * x);
  c1 = x * x * (-15.0 * d * x * x + (7.0 * v1 + 8.0 * v0) * x + (1.5 * a0 - a1));
  c2 = x * (10.0 * d * x * x + (-4.0 * v1 - 6.0 * v0) * x + ((a1 - a0) / 2.0 - a0));
  c3 = a0 / 2.0;
}

#if defined(__GNUC__)
using SegmentPair = double __attribute__((vector_size(16)));

// Segments k and k + 1 as the two lanes; adds zero (or NaN) to check.
KEMO_ALWAYS_INLINE inline void computeSegmentPair(const double* values, int32_t k, SegmentPair x, double* coefficients,
                               SegmentPair& check) {
  using Pair = SegmentPair;
  const double* w = values + 3 * k;
  const Pair p0 = {w[0], w[3]};
  const Pair v0 = {w[1], w[4]};
  Pair c0, c1, c2, c3;
  segmentCoefficients(p0, v0, Pair{w[2], w[5]}, Pair{w[3], w[6]}, Pair{w[4], w[7]}, Pair{w[5], w[8]}, x, c0, c1, c2,
                      c3);
  double* c = coefficients + 6 * k;
  c[0] = c0[0];
  c[1] = c1[0];
  c[2] = c2[0];
  c[3] = c3[0];
  c[4] = v0[0];
  c[5] = p0[0];
  c[6] = c0[1];
  c[7] = c1[1];
  c[8] = c2[1];
  c[9] = c3[1];
  c[10] = v0[1];
  c[11] = p0[1];
  check += (c0 * 0.0 + c1 * 0.0) + c2 * 0.0;
}
#endif

// The coefficients of segments [begin, end), the inverse duration of
// segment k given by inverseDuration(k); returns zero exactly when every
// computed coefficient is finite (otherwise NaN). Two segments at a time
// where the compiler has vectors of two doubles.
template <class InverseDuration>
double computeSegments(const double* values, int32_t begin, int32_t end, double* coefficients,
                       InverseDuration inverseDuration) {
  // Zero times a finite value is zero, times anything else NaN.
  double check = 0.0;
  int32_t k = begin;
#if defined(__GNUC__)
  SegmentPair pairCheck = {0.0, 0.0};
  for (; k + 2 <= end; k += 2) {
    computeSegmentPair(values, k, SegmentPair{inverseDuration(k), inverseDuration(k + 1)}, coefficients, pairCheck);
  }
  check = pairCheck[0] + pairCheck[1];
#endif
  for (; k < end; ++k) {
    const double* w = values + 3 * k;
    double* c = coefficients + 6 * k;
    segmentCoefficients(w[0], w[1], w[2], w[3], w[4], w[5], inverseDuration(k), c[0], c[1], c[2], c[3]);
    c[4] = w[1];
    c[5] = w[0];
    check += (c[0] * 0.0 + c[1] * 0.0) + c[2] * 0.0;
  }
  return check;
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
  if (solver.solveKept(times, values, n, coefficients)) {
    return;
  }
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
  if (n >= 2) {
    computeSegments(values, 0, n - 1, coefficients, [times](int32_t k) { return 1.0 / (times[k + 1] - times[k]); });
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
    plan_.valid = false;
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
  if (!plan_.valid || rebuildR_ || n != prevN_ || times == nullptr || values == nullptr || coefficients == nullptr ||
      static_cast<int32_t>(prevTime_.size()) < n ||
      std::memcmp(prevTime_.data(), times, sizeof(double) * static_cast<size_t>(n)) != 0 ||
      !matchesFreePattern(values, plan_.freeMask.data(), 3 * int64_t{n})) {
    return false;
  }
  freeCount_ = prevFreeCount_;
  fixedCount_ = prevFixedCount_;
  slotCount_ = 6 * (n - 1);
  segmentCount_ = n - 1;
  solveWithBlockPlan(values, coefficients);
  return true;
}

void CachedMinJerkSolver::finishSolve(const double* times, double* values, int32_t n, double* coefficients) {
  if (plan_.valid) {
    solveWithBlockPlan(values, coefficients);
  } else {
    MinJerkSolver::finishSolve(times, values, n, coefficients);
  }
}

void CachedMinJerkSolver::keepBlockPlan(const double* times) {
  plan_.valid = false;
  if (solverIx_ != 0 || freeCount_ % 2 != 0) {
    return;
  }
  const int32_t m = freeCount_ / 2;
  const int32_t segments = segmentCount_;
  const int32_t valueCount = 3 * (segments + 1);

  // Free value number -> waypoint value, and back.
  plan_.freeSource.assign(static_cast<size_t>(freeCount_), -1);
  scratch_.assign(static_cast<size_t>(valueCount), -1);
  for (int32_t j = 0; j < slotCount_; ++j) {
    const int32_t r = permMap_[static_cast<size_t>(j)] - fixedCount_;
    if (r >= 0) {
      plan_.freeSource[static_cast<size_t>(r)] = valueOfSlot(j);
      scratch_[static_cast<size_t>(valueOfSlot(j))] = r;
    }
  }
  int32_t pad = -1;  // a known value: finite, so zero times it is +0
  for (int32_t v = 0; v < valueCount; ++v) {
    if (scratch_[static_cast<size_t>(v)] < 0) {
      pad = v;
      break;
    }
  }
  if (pad < 0 || std::count(plan_.freeSource.begin(), plan_.freeSource.end(), -1) != 0) {
    return;
  }

  // Each row's stored entries in delivery order (a stable bucket sort of
  // backEntries_ by row), then paired up block by block.
  std::vector<int32_t> rowStart(static_cast<size_t>(freeCount_) + 1, 0);
  for (const BackEntry& e : backEntries_) {
    ++rowStart[static_cast<size_t>(e.row) + 1];
  }
  for (int32_t r = 0; r < freeCount_; ++r) {
    rowStart[static_cast<size_t>(r) + 1] += rowStart[static_cast<size_t>(r)];
  }
  std::vector<BackEntry> byRow(backEntries_.size());
  {
    std::vector<int32_t> next(rowStart.begin(), rowStart.end() - 1);
    for (const BackEntry& e : backEntries_) {
      byRow[static_cast<size_t>(next[static_cast<size_t>(e.row)]++)] = e;
    }
  }
  // The width most blocks have (the narrowest of equals).
  const auto rowLength = [&](int32_t r) {
    return rowStart[static_cast<size_t>(r) + 1] - rowStart[static_cast<size_t>(r)];
  };
  std::vector<int32_t> blocksOfWidth;
  for (int32_t i = 0; i < m; ++i) {
    const size_t w = static_cast<size_t>(std::max(rowLength(2 * i), rowLength(2 * i + 1)));
    if (blocksOfWidth.size() <= w) {
      blocksOfWidth.resize(w + 1, 0);
    }
    ++blocksOfWidth[w];
  }
  const int32_t width =
      static_cast<int32_t>(std::max_element(blocksOfWidth.begin(), blocksOfWidth.end()) - blocksOfWidth.begin());
  plan_.width = width;
  plan_.pairSource.assign(2 * static_cast<size_t>(width) * static_cast<size_t>(m), pad);
  plan_.pairCoefficient.assign(2 * static_cast<size_t>(width) * static_cast<size_t>(m), 0.0);
  plan_.extraStart.assign(static_cast<size_t>(m) + 1, 0);
  plan_.extraSource.clear();
  plan_.extraCoefficient.clear();
  plan_.sharedSource.clear();
  for (int32_t i = 0; i < m; ++i) {
    const int32_t length = std::max(rowLength(2 * i), rowLength(2 * i + 1));
    for (int32_t k = 0; k < length; ++k) {
      int32_t source[2] = {pad, pad};
      double coefficient[2] = {0.0, 0.0};
      for (int32_t row = 0; row < 2; ++row) {
        if (k < rowLength(2 * i + row)) {
          const BackEntry& e = byRow[static_cast<size_t>(rowStart[static_cast<size_t>(2 * i + row)] + k)];
          source[row] = e.source;
          coefficient[row] = e.value;
        }
      }
      for (int32_t row = 0; row < 2; ++row) {
        if (k < width) {
          const size_t at = 2 * (static_cast<size_t>(width) * static_cast<size_t>(i) + static_cast<size_t>(k)) +
                            static_cast<size_t>(row);
          plan_.pairSource[at] = source[row];
          plan_.pairCoefficient[at] = coefficient[row];
        } else {
          plan_.extraSource.push_back(source[row]);
          plan_.extraCoefficient.push_back(coefficient[row]);
        }
      }
    }
    plan_.extraStart[static_cast<size_t>(i) + 1] = static_cast<int32_t>(plan_.extraSource.size() / 2);
  }
  // Where both rows of every pair read the same value (the usual problem:
  // a waypoint's free velocity and acceleration couple to the same known
  // positions, in the same order), one index serves the pair.
  bool shared = true;
  for (size_t at = 0; at < plan_.pairSource.size(); at += 2) {
    shared = shared && plan_.pairSource[at] == plan_.pairSource[at + 1];
  }
  if (shared) {
    plan_.sharedSource.resize(plan_.pairSource.size() / 2);
    for (size_t at = 0; at < plan_.sharedSource.size(); ++at) {
      plan_.sharedSource[at] = plan_.pairSource[2 * at];
    }
  }
  plan_.freeMask.assign(static_cast<size_t>(valueCount), 0);
  for (int32_t v = 0; v < valueCount; ++v) {
    plan_.freeMask[static_cast<size_t>(v)] = scratch_[static_cast<size_t>(v)] >= 0 ? ~uint64_t{0} : 0;
  }

  // The lowest block among each segment's free values (every segment of a
  // block-tridiagonal plan has one): the segment is final once the
  // backward pass has passed that block. Free values are numbered in
  // waypoint order, so these never decrease along the segments.
  plan_.segmentReady.assign(static_cast<size_t>(segments), m);
  for (int32_t k = segments - 1; k >= 0; --k) {
    int32_t block = k + 1 < segments ? plan_.segmentReady[static_cast<size_t>(k) + 1] : m;
    for (int32_t v = 3 * k + 5; v >= 3 * k; --v) {
      if (scratch_[static_cast<size_t>(v)] >= 0) {
        block = scratch_[static_cast<size_t>(v)] / 2;
      }
    }
    if (k + 1 < segments && block > plan_.segmentReady[static_cast<size_t>(k) + 1]) {
      return;  // not in waypoint order after all: the usual steps solve it
    }
    plan_.segmentReady[static_cast<size_t>(k)] = block;
  }
  plan_.inverseDuration.resize(static_cast<size_t>(segments));
  for (int32_t k = 0; k < segments; ++k) {
    plan_.inverseDuration[static_cast<size_t>(k)] = 1.0 / (times[k + 1] - times[k]);
  }
  plan_.valid = true;
}

void CachedMinJerkSolver::solveWithBlockPlan(double* values, double* coefficients) {
  // The usual problem's width with its pair loop unrolled.
  if (plan_.width == 4 && !plan_.sharedSource.empty()) {
    solveWithBlockPlanOf<4, true>(values, coefficients);
  } else {
    solveWithBlockPlanOf<0, false>(values, coefficients);
  }
}

template <int kWidth, bool kShared>
void CachedMinJerkSolver::solveWithBlockPlanOf(double* values, double* coefficients) {
  const int32_t width = kWidth > 0 ? kWidth : plan_.width;
  const int32_t* const sharedSource = plan_.sharedSource.data();
  const int32_t* const pairSource = plan_.pairSource.data();
  const double* const pairCoefficient = plan_.pairCoefficient.data();
  const int32_t* const extraStart = plan_.extraStart.data();
  const int32_t* const extraSource = plan_.extraSource.data();
  const double* const extraCoefficient = plan_.extraCoefficient.data();
  const int32_t* const freeSource = plan_.freeSource.data();
  const double* const inverseDuration = plan_.inverseDuration.data();
  double* const x = dFree_.data();
  const int32_t* const segmentReady = plan_.segmentReady.data();
  int32_t next = segmentCount_;  // segments [next, segmentCount_) are done
#if defined(__GNUC__)
  SegmentPair pairCheck = {0.0, 0.0};
#endif
  tridiagonal_.blockSolver().substitute(
      x,
      [&](int32_t i, double& b0, double& b1) KEMO_ALWAYS_INLINE {
        // generateRhs for the block's two rows: each row's own products in
        // their delivery order.
        const double* coefficient = pairCoefficient + 2 * width * i;
        double s0 = 0.0;
        double s1 = 0.0;
        if (kShared) {
          const int32_t* source = sharedSource + width * i;
#if defined(__GNUC__)
          using Pair = double __attribute__((vector_size(16)));
          Pair sum = {0.0, 0.0};
#pragma GCC unroll 8
          for (int32_t k = 0; k < width; ++k) {
            Pair c;
            std::memcpy(&c, coefficient + 2 * k, sizeof c);
            sum -= values[source[k]] * c;
          }
          s0 = sum[0];
          s1 = sum[1];
#else
          for (int32_t k = 0; k < width; ++k) {
            const double v = values[source[k]];
            s0 -= v * coefficient[2 * k];
            s1 -= v * coefficient[2 * k + 1];
          }
#endif
        } else {
          const int32_t* source = pairSource + 2 * width * i;
#pragma GCC unroll 8
          for (int32_t k = 0; k < width; ++k) {
            s0 -= values[source[2 * k]] * coefficient[2 * k];
            s1 -= values[source[2 * k + 1]] * coefficient[2 * k + 1];
          }
        }
        for (int32_t e = extraStart[i]; e < extraStart[i + 1]; ++e) {
          s0 -= values[extraSource[2 * e]] * extraCoefficient[2 * e];
          s1 -= values[extraSource[2 * e + 1]] * extraCoefficient[2 * e + 1];
        }
        b0 = s0;
        b1 = s1;
      },
      [&](int32_t i, double x0, double x1) KEMO_ALWAYS_INLINE {
        values[freeSource[2 * i]] = x0;
        values[freeSource[2 * i + 1]] = x1;
#if defined(__GNUC__)
        // Segments whose values were all final a step ago, two at a time:
        // their work overlaps the backward pass, and none of them reads a
        // value stored in this step.
        while (next >= 2 && segmentReady[next - 2] > i) {
          next -= 2;
          computeSegmentPair(values, next, SegmentPair{inverseDuration[next], inverseDuration[next + 1]},
                             coefficients, pairCheck);
        }
#endif
      });
  // Every waypoint value enters the first coefficient of a segment it
  // bounds, so checking the first three coefficients checks the solution
  // too; the last three are values.
  double check = computeSegments(values, 0, next, coefficients,
                                 [inverseDuration](int32_t k) { return inverseDuration[k]; });
#if defined(__GNUC__)
  check += pairCheck[0] + pairCheck[1];
#endif
  if (check != 0.0) {
    // As a solve that stops before filling: the free values stay free.
    for (int32_t r = 0; r < freeCount_; ++r) {
      values[freeSource[r]] = std::numeric_limits<double>::quiet_NaN();
    }
    throw RuntimeError(kNotFinite);
  }
}

}  // namespace kemo::runtime::trajectories
