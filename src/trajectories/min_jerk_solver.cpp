// The minimum-jerk solve.
//
// The free values are numbered waypoint by waypoint, so the matrix is the
// band of rows that each free value's waypoint and its two neighbours fill.
// The assembly walks the waypoints once: a waypoint's own block is the
// end-end part of the segment that ends there (the carry) plus the
// start-start part of the segment that begins there; its coupling to the
// next waypoint is the start-end part of that segment. Couplings with known
// values go to the right-hand side. Every band entry is written once.
#include "trajectories/min_jerk_solver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "math/jerk_cost.h"
#include "math/quintic_segment.h"

namespace kemo::trajectories {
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
  fillWaypoints(n, positions, velocities, accelerations);
  solveFreeWaypoints(times);
  // Allocated only now: the system's storage is gone, so a creation never
  // holds both.
  std::vector<double> coefficients(6 * (n - 1));
  // Finite input can still overflow (huge positions over tiny times), and a
  // barely positive pivot can blow up the solution: never hand out a
  // trajectory that is not a number.
  if (!computeSegmentCoefficients(times, coefficients)) {
    throw std::invalid_argument("Trajectory coefficients are not finite");
  }
  return coefficients;
}

// Also counts the free values and finds the band's half-width: the widest
// reach is from a waypoint's first free value to its neighbour's last.
void MinJerkSolver::fillWaypoints(size_t n, const double* positions, const double* velocities,
                                  const double* accelerations) {
  constexpr double kFree = std::numeric_limits<double>::quiet_NaN();
  waypointValues_.resize(3 * n);
  freeCount_ = 0;
  bandwidth_ = 0;
  anyPositionFixed_ = false;
  int32_t previousCount = 0;
  bool anyInfinite = false;
  for (size_t i = 0; i < n; ++i) {
    const double rest = (i == 0 || i + 1 == n) ? 0.0 : kFree;
    const double p = positions[i];
    const double v = velocities != nullptr ? velocities[i] : rest;
    const double a = accelerations != nullptr ? accelerations[i] : rest;
    anyInfinite = anyInfinite || std::isinf(p) || std::isinf(v) || std::isinf(a);
    anyPositionFixed_ = anyPositionFixed_ || !std::isnan(p);
    const int32_t count = (std::isnan(p) ? 1 : 0) + (std::isnan(v) ? 1 : 0) + (std::isnan(a) ? 1 : 0);
    freeCount_ += count;
    bandwidth_ = std::max(bandwidth_, previousCount + count - 1);
    previousCount = count;
    double* w = &waypointValues_[3 * i];
    w[0] = p;
    w[1] = v;
    w[2] = a;
  }
  if (anyInfinite) {
    // A fixed infinite value would only spread NaN through the system.
    throw std::invalid_argument("Waypoint values must be finite or NaN (free)");
  }
}

void MinJerkSolver::solveFreeWaypoints(const std::vector<double>& times) {
  if (freeCount_ == 0) {
    return;
  }
  // With no position fixed, shifting the whole move by a constant leaves the
  // jerk unchanged: the system is singular whatever rounding makes of it,
  // and a solve would only pick an arbitrary level.
  if (!anyPositionFixed_) {
    throw std::invalid_argument("Failed to decompose Rfree");
  }
  assembleCost(times);
  decomposeRfree();
  // The factorisation is done with: release its storage before the
  // coefficients are allocated.
  std::vector<double>().swap(band_);
}

namespace {

template <int I>
using Variable = std::integral_constant<int, I>;

// Calls f with position, velocity and acceleration as compile-time indices.
template <typename F>
inline void forEachVariable(F&& f) {
  f(Variable<0>{});
  f(Variable<1>{});
  f(Variable<2>{});
}

// Bit c set: value c (position, velocity, acceleration) of the waypoint is
// free.
int freeMask(const double* values) {
  return (std::isnan(values[0]) ? 1 : 0) | (std::isnan(values[1]) ? 2 : 0) | (std::isnan(values[2]) ? 4 : 0);
}

// The cost couplings of variable R (position, velocity, acceleration) of one
// waypoint, from the segments ending (l) and beginning (r) there.
template <int R>
struct CouplingRow {
  // With the waypoint's own values: the end-end part of the segment ending
  // here (the carry) plus the start-start part of the one beginning here.
  double own[3];
  // With the previous waypoint's values (end-start part of the segment
  // ending here) and the next one's (start-end part of the one beginning
  // here).
  double toPrevious[3];
  double toNext[3];

  CouplingRow(const math::JerkCostTerms& l, const math::JerkCostTerms& r) {
    if constexpr (R == 0) {
      set(own, l.pp + r.pp, r.pv - l.pv, l.pa + r.pa);
      set(toPrevious, -l.pp, -l.pv, -l.pa);
      set(toNext, -r.pp, r.pv, -r.pa);
    } else if constexpr (R == 1) {
      set(own, r.pv - l.pv, l.vv + r.vv, r.va - l.va);
      set(toPrevious, l.pv, l.vV, l.vA);
      set(toNext, -r.pv, r.vV, -r.vA);
    } else {
      set(own, l.pa + r.pa, r.va - l.va, l.aa + r.aa);
      set(toPrevious, -l.pa, -l.vA, -l.aA);
      set(toNext, -r.pa, r.vA, -r.aA);
    }
  }

 private:
  static void set(double* out, double a, double b, double c) {
    out[0] = a;
    out[1] = b;
    out[2] = c;
  }
};

// What the rows of one waypoint read.
struct WaypointRows {
  const math::JerkCostTerms& left;   // the segment ending here (zero at the first waypoint)
  const math::JerkCostTerms& right;  // the segment beginning here (zero at the last)
  const double* previousKnown;    // the previous waypoint, free values as 0
  const double* here;
  const double* next;  // zeros past the last waypoint
};

// The band row and right-hand side of free variable R of a waypoint whose
// free values are the bits of Here, followed by one with Next. The row's
// entries are contiguous: the waypoint's own later free values, then the
// next waypoint's free values (the free values are numbered in that order);
// those before it are in the rows above. The masks are compile-time, so each
// pattern of free values gets straight-line code touching only the entries
// it has.
template <int R, int Here, int Next>
inline double emitRow(const WaypointRows& w, double* entries) {
  const CouplingRow<R> k(w.left, w.right);
  double b = 0.0;
  forEachVariable([&](auto c) { b -= k.toPrevious[c] * w.previousKnown[c]; });
  forEachVariable([&](auto c) {
    if constexpr (((Here >> decltype(c)::value) & 1) == 0) {
      b -= k.own[c] * w.here[c];
    }
  });
  forEachVariable([&](auto c) {
    if constexpr (((Next >> decltype(c)::value) & 1) == 0) {
      b -= k.toNext[c] * w.next[c];
    }
  });
  int m = 0;
  forEachVariable([&](auto c) {
    if constexpr (decltype(c)::value >= R && ((Here >> decltype(c)::value) & 1) != 0) {
      entries[m++] = k.own[c];
    }
  });
  forEachVariable([&](auto c) {
    if constexpr (((Next >> decltype(c)::value) & 1) != 0) {
      entries[m++] = k.toNext[c];
    }
  });
  return b;
}

// Every row of one waypoint; returns the free index after its last.
template <int Here, int Next>
size_t emitWaypoint(const WaypointRows& w, double* band, size_t width, double* rhs, size_t f) {
  forEachVariable([&](auto r) {
    constexpr int R = decltype(r)::value;
    if constexpr (((Here >> R) & 1) != 0) {
      rhs[f] = emitRow<R, Here, Next>(w, band + f * width);
      ++f;
    }
  });
  return f;
}

using WaypointEmitter = size_t (*)(const WaypointRows&, double*, size_t, double*, size_t);

template <size_t... I>
constexpr std::array<WaypointEmitter, sizeof...(I)> makeEmitters(std::index_sequence<I...>) {
  return {{&emitWaypoint<static_cast<int>(I / 8), static_cast<int>(I % 8)>...}};
}

// Indexed by 8 * (this waypoint's free mask) + the next one's.
constexpr std::array<WaypointEmitter, 64> kEmitters = makeEmitters(std::make_index_sequence<64>{});

}  // namespace

void MinJerkSolver::assembleCost(const std::vector<double>& times) {
  const size_t n = times.size();
  const auto width = static_cast<size_t>(bandwidth_) + 1;
  // Entries the rows do not reach stay zero.
  band_.assign(static_cast<size_t>(freeCount_) * width, 0.0);
  rhs_.assign(static_cast<size_t>(freeCount_), 0.0);

  // The segments ending and beginning at the current waypoint, and its
  // neighbours; none (all zero, nothing free) past either end.
  static constexpr double kNone[3] = {0.0, 0.0, 0.0};
  math::JerkCostTerms left{};
  math::JerkCostTerms right = math::JerkCostTerms::forDuration(times[1] - times[0]);
  double previousKnown[3] = {0.0, 0.0, 0.0};
  int hereMask = freeMask(&waypointValues_[0]);
  size_t f = 0;  // the free index of the next free value
  for (size_t w = 0; w < n; ++w) {
    const double* here = &waypointValues_[3 * w];
    const bool last = w + 1 == n;
    const double* next = last ? kNone : here + 3;
    const int nextMask = last ? 0 : freeMask(next);
    if (hereMask != 0) {
      const WaypointRows rows{left, right, previousKnown, here, next};
      f = kEmitters[static_cast<size_t>(8 * hereMask + nextMask)](rows, band_.data(), width, rhs_.data(), f);
    }
    for (int c = 0; c < 3; ++c) {
      previousKnown[c] = ((hereMask >> c) & 1) != 0 ? 0.0 : here[c];
    }
    hereMask = nextMask;
    left = right;
    right = w + 2 < n ? math::JerkCostTerms::forDuration(times[w + 2] - times[w + 1]) : math::JerkCostTerms{};
  }
}

// Factorises and solves: rhs_ becomes the free values.
void MinJerkSolver::decomposeRfree() {
  if (!sparseSolver_->decomposeAndSolve(freeCount_, bandwidth_, band_, rhs_)) {
    throw std::invalid_argument("Failed to decompose Rfree");
  }
}

// Puts the solved free values (in rhs_, in waypoint order) into the
// waypoints as it goes. False when a coefficient is not finite; the check
// has no early exit, so it runs over whole vectors at a time (a comparison
// with NaN is false too).
bool MinJerkSolver::computeSegmentCoefficients(const std::vector<double>& times, std::vector<double>& coefficients) {
  size_t m = 0;
  auto fillFreeWaypoint = [&](double* w) {
    for (int c = 0; c < 3; ++c) {
      if (std::isnan(w[c])) {
        w[c] = rhs_[m++];
      }
    }
  };
  fillFreeWaypoint(&waypointValues_[0]);
  bool finite = true;
  const size_t segments = times.size() - 1;
  for (size_t k = 0; k < segments; ++k) {
    double* w = &waypointValues_[3 * k];
    fillFreeWaypoint(w + 3);
    double* c = &coefficients[6 * k];
    math::quinticSegment(w, 1.0 / (times[k + 1] - times[k]), c);
    for (int j = 0; j < 6; ++j) {
      finite &= std::fabs(c[j]) <= std::numeric_limits<double>::max();
    }
  }
  return finite;
}

}  // namespace kemo::trajectories
