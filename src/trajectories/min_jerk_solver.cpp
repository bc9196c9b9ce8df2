// The minimum-jerk solve.
//
// Slots: the assembly addresses variables through six slots per segment,
// 6k..6k+2 the start values of segment k (waypoint k), 6k+3..6k+5 its end
// values (waypoint k+1). Start slots hold the waypoint values as given (NaN
// free). End slots of every segment but the last hold the next waypoint with
// NaN replaced by a known 0; the last segment's end slots hold the last
// waypoint as given. So every free value sits in exactly one slot, and the
// coupling that an interior free value gets from the segment it ends is
// carried into the start block of the segment it begins.
#include "trajectories/min_jerk_solver.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kemo::trajectories {
namespace {

// Fills one of the three waypoint arrays into every third entry of `values`;
// a null array means 0 at both ends and free (NaN) in between.
void fillVariable(std::vector<double>& values, size_t n, size_t variable, const double* given) {
  for (size_t i = 0; i < n; ++i) {
    double v;
    if (given != nullptr) {
      v = given[i];
    } else {
      v = (i == 0 || i + 1 == n) ? 0.0 : std::nan("");
    }
    if (std::isinf(v)) {
      // A fixed infinite value would only spread NaN through the system.
      throw std::invalid_argument("Waypoint values must be finite or NaN (free)");
    }
    values[3 * i + variable] = v;
  }
}

}  // namespace

void validateTimeVector(const std::vector<double>& times, size_t n) {
  if (times.size() != n) {
    throw std::invalid_argument("Invalid time vector: does not match number of waypoints");
  }
  if (n < 2) {
    throw std::invalid_argument("Invalid time vector: fewer than two waypoints");
  }
  for (double t : times) {
    if (!std::isfinite(t)) {
      throw std::invalid_argument("Time vector must be finite");
    }
  }
  for (size_t i = 1; i < n; ++i) {
    // Written so that a difference that is not a number also fails.
    if (!(times[i] - times[i - 1] >= 1e-15)) {
      throw std::invalid_argument(
          "Time vector must be monotonically increasing and may not contain duplicates or extremely close values");
    }
  }
}

// Rows and columns in the order P0, V0, A0, P1, V1, A1; x = 1/T. Each
// symmetric pair is computed once.
SegmentCost SegmentCost::forDuration(double duration) {
  const double x1 = 1.0 / duration;
  const double x2 = x1 * x1;
  const double x3 = x2 * x1;
  const double x4 = x3 * x1;
  const double x5 = x4 * x1;
  const double pp = 720 * x5, pv = 360 * x4, pa = 60 * x3;
  const double vv = 192 * x3, va = 36 * x2, vV = 168 * x3, vA = 24 * x2;
  const double aa = 9 * x1, aA = 3 * x1;
  return SegmentCost{{
      {pp, pv, pa, -pp, pv, -pa},
      {pv, vv, va, -pv, vV, -vA},
      {pa, va, aa, -pa, vA, -aA},
      {-pp, -pv, -pa, pp, -pv, pa},
      {pv, vV, vA, -pv, vv, -va},
      {-pa, -vA, -aA, pa, -va, aa},
  }};
}

MinJerkSolver::MinJerkSolver(std::unique_ptr<SparseSolver> sparseSolver) : sparseSolver_(std::move(sparseSolver)) {}

std::vector<double> MinJerkSolver::solveUnconstrained(const std::vector<double>& times, const double* positions,
                                                      const double* velocities, const double* accelerations,
                                                      size_t n) {
  if (positions == nullptr) {
    throw std::invalid_argument("positions cannot be null!");
  }
  if (n < 2 || times.size() != n) {
    throw std::invalid_argument("Invalid time vector: does not match number of waypoints");
  }
  if (n > kMaxWaypoints) {
    throw std::invalid_argument("Too many waypoints");
  }
  waypointValues_.assign(3 * n, 0.0);
  fillVariable(waypointValues_, n, 0, positions);
  fillVariable(waypointValues_, n, 1, velocities);
  fillVariable(waypointValues_, n, 2, accelerations);

  std::vector<double> coefficients(6 * (n - 1), 0.0);
  solveFreeWaypoints(times);
  computeSegmentCoefficients(times, coefficients);
  // Finite input can still overflow (huge positions over tiny times), and a
  // barely positive pivot can blow up the solution: never hand out a
  // trajectory that is not a number.
  for (double c : coefficients) {
    if (!std::isfinite(c)) {
      throw std::invalid_argument("Trajectory coefficients are not finite");
    }
  }
  return coefficients;
}

bool MinJerkSolver::isFree(int32_t waypoint, int32_t variable) const {
  return std::isnan(waypointValues_[3 * static_cast<size_t>(waypoint) + static_cast<size_t>(variable)]);
}

void MinJerkSolver::solveFreeWaypoints(const std::vector<double>& times) {
  const auto n = static_cast<int32_t>(times.size());
  freeCount_ = static_cast<int32_t>(
      std::count_if(waypointValues_.begin(), waypointValues_.end(), [](double v) { return std::isnan(v); }));
  if (freeCount_ == 0) {
    return;
  }
  // With no position fixed, shifting the whole move by a constant leaves the
  // jerk unchanged: the system is singular whatever rounding makes of it,
  // and a solve would only pick an arbitrary level.
  bool anyPositionFixed = false;
  for (size_t i = 0; i < waypointValues_.size(); i += 3) {
    anyPositionFixed = anyPositionFixed || !std::isnan(waypointValues_[i]);
  }
  if (!anyPositionFixed) {
    throw std::invalid_argument("Failed to decompose Rfree");
  }
  segmentCount_ = n - 1;
  slotCount_ = 6 * segmentCount_;
  knownCount_ = slotCount_ - freeCount_;
  slotMap_.assign(static_cast<size_t>(slotCount_), 0);
  knownValues_.clear();
  knownValues_.reserve(static_cast<size_t>(knownCount_));
  freeSolution_.assign(static_cast<size_t>(freeCount_), 0.0);
  rhs_.assign(static_cast<size_t>(freeCount_), 0.0);
  // At most 9 triplets per free value reach the storage; it is sized once
  // and written by index.
  const auto capacity = static_cast<size_t>(std::max(15 * freeCount_, 6 * n));
  tripletValues_.reset(new double[capacity]);
  tripletIndices_.reset(new int32_t[2 * capacity]);
  tripletCount_ = 0;

  int32_t freeSeen = 0;
  for (int32_t k = 0; k < segmentCount_; ++k) {
    for (int32_t j = 0; j < 6; ++j) {
      const bool end = j >= 3;
      double v = waypointValues_[3 * static_cast<size_t>(k + (end ? 1 : 0)) + static_cast<size_t>(j % 3)];
      if (end && k + 1 < segmentCount_ && std::isnan(v)) {
        v = 0.0;
      }
      const size_t slot = 6 * static_cast<size_t>(k) + static_cast<size_t>(j);
      if (std::isnan(v)) {
        slotMap_[slot] = knownCount_ + freeSeen++;
      } else {
        slotMap_[slot] = static_cast<int32_t>(knownValues_.size());
        knownValues_.push_back(v);
      }
    }
  }

  assembleCost(times);
  decomposeRfree();
  sparseSolver_->solve(rhs_, freeSolution_);
  fillFreeWaypoints();
}

void MinJerkSolver::set(int32_t row, int32_t col, double value) {
  const int32_t r = slotMap_[static_cast<size_t>(row)] - knownCount_;
  if (r >= 0) {  // a known value's row is not part of the system
    addToFreeRow(r, col, value);
  }
}

inline void MinJerkSolver::addToFreeRow(int32_t freeRow, int32_t col, double value) {
  const int32_t c = slotMap_[static_cast<size_t>(col)];
  if (c >= knownCount_) {
    // The assembly is symmetric: the entry below the diagonal arrives again
    // from the other row, so only the upper triangle is kept.
    const int32_t freeCol = c - knownCount_;
    if (freeCol >= freeRow) {
      const auto m = static_cast<size_t>(tripletCount_);
      tripletIndices_[2 * m] = freeRow;
      tripletIndices_[2 * m + 1] = freeCol;
      tripletValues_[m] = value;
      ++tripletCount_;
    }
  } else {
    rhs_[static_cast<size_t>(freeRow)] -= value * knownValues_[static_cast<size_t>(c)];
  }
}

// The six set(row, firstCol + j, values[j]) calls of one row, with the row
// looked up once.
void MinJerkSolver::emitRow(int32_t row, int32_t firstCol, const double* values) {
  const int32_t r = slotMap_[static_cast<size_t>(row)] - knownCount_;
  if (r < 0) {
    return;
  }
  for (int32_t j = 0; j < 6; ++j) {
    addToFreeRow(r, firstCol + j, values[j]);
  }
}

void MinJerkSolver::assembleCost(const std::vector<double>& times) {
  const int32_t S = segmentCount_;
  SegmentCost block = SegmentCost::forDuration(times[1] - times[0]);
  double carry[3][3];
  auto takeCarry = [&] {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        carry[r][c] = block.q[3 + r][3 + c];
      }
    }
  };
  takeCarry();

  for (int32_t k = 0; k + 1 < S; ++k) {
    const int32_t b = 6 * k;
    for (int32_t r = 0; r < 3; ++r) {
      if (!isFree(k, r)) {
        continue;
      }
      emitRow(b + r, b, block.q[r]);
      // The next waypoint's free values live in the next segment's start
      // slots (this segment's end slots hold a known 0 for them).
      for (int32_t c = 0; c < 3; ++c) {
        if (isFree(k + 1, c)) {
          set(b + r, b + 6 + c, block.q[r][3 + c]);
        }
      }
    }
    // Known end values already reach the right-hand side through this
    // segment's end rows; only free-free coupling is carried.
    for (int32_t c = 0; c < 3; ++c) {
      if (!isFree(k + 1, c)) {
        for (int i = 0; i < 3; ++i) {
          carry[c][i] = 0.0;
          carry[i][c] = 0.0;
        }
      }
    }
    for (int32_t r = 0; r < 3; ++r) {
      if (isFree(k + 1, r)) {
        emitRow(b + 6 + r, b, block.q[3 + r]);
      }
    }
    block = SegmentCost::forDuration(times[static_cast<size_t>(k) + 2] - times[static_cast<size_t>(k) + 1]);
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        block.q[r][c] += carry[r][c];
      }
    }
    takeCarry();
  }

  const int32_t b = 6 * (S - 1);
  for (int32_t r = 0; r < 3; ++r) {
    if (isFree(S - 1, r)) {
      emitRow(b + r, b, block.q[r]);
    }
  }
  for (int32_t r = 0; r < 3; ++r) {
    if (isFree(S, r)) {
      emitRow(b + 3 + r, b, block.q[3 + r]);
    }
  }
}

void MinJerkSolver::decomposeRfree() {
  if (!sparseSolver_->decompose(freeCount_, tripletIndices_.get(), tripletValues_.get(), tripletCount_)) {
    throw std::invalid_argument("Failed to decompose Rfree");
  }
}

void MinJerkSolver::fillFreeWaypoints() {
  size_t m = 0;
  for (double& v : waypointValues_) {
    if (std::isnan(v)) {
      v = freeSolution_[m++];
    }
  }
}

void MinJerkSolver::computeSegmentCoefficients(const std::vector<double>& times,
                                               std::vector<double>& coefficients) const {
  const size_t segments = times.size() - 1;
  for (size_t k = 0; k < segments; ++k) {
    const double* w = &waypointValues_[3 * k];
    const double p0 = w[0], v0 = w[1], a0 = w[2], p1 = w[3], v1 = w[4], a1 = w[5];
    const double f = 1.0 / (times[k + 1] - times[k]);
    const double d = p1 - p0;
    double* c = &coefficients[6 * k];
    c[0] = (6.0 * d * f * f - 3.0 * f * (v0 + v1) + (a1 - a0) / 2.0) * f * f * f;
    c[1] = f * f * ((8.0 * v0 + 7.0 * v1) * f - 15.0 * d * f * f + 1.5 * a0 - a1);
    c[2] = f * ((-6.0 * v0 - 4.0 * v1) * f + 10.0 * d * f * f + (a1 - a0) / 2.0 - a0);
    c[3] = 0.5 * a0;
    c[4] = v0;
    c[5] = p0;
  }
}

}  // namespace kemo::trajectories
