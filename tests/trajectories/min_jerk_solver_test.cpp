// The minimum-jerk solve: time checks, the exact small cases, scipy's quintic
// spline as an oracle, optimality of the free values for mixed patterns of
// free and fixed values, and refused input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/eigen_sparse_solver.h"
#include "trajectories/min_jerk_solver.h"
#include "trajectories/min_jerk_trajectory.h"
#include "trajectories/sparse_solver.h"
#include "trajectories/trajectory_test_support.h"

namespace kemo_test {
namespace {

using kemo::trajectories::makeMinJerkTrajectory;
using kemo::trajectories::MinJerkSolver;
using kemo::trajectories::MinJerkTrajectory;
using kemo::trajectories::SparseSolver;
using kemo::trajectories::validateTimeVector;

// Decreasing, equal and nearly equal times all share this one message.
const char* const kNotIncreasing =
    "Time vector must be monotonically increasing and may not contain duplicates or extremely close values";

// Returns six coefficients per segment, highest power first, from a solver backed by Eigen's
// factorisation. The waypoint count comes from `times`, so each array that is not null must hold
// that many values.
std::vector<double> solve(const std::vector<double>& times, const double* positions, const double* velocities,
                          const double* accelerations) {
  MinJerkSolver solver(makeEigenSparseSolver());
  return solver.solveUnconstrained(times, positions, velocities, accelerations, times.size());
}

// Catches std::invalid_argument only: another exception type escapes and fails the test, so each
// use also checks the type thrown.
std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "(no exception)";
}

struct TimeCase {
  std::vector<double> times;
  // Passed separately from the vector so that a mismatch between the two can be tested.
  size_t n;
  std::string message;  // empty: accepted
};

// Each row breaks one rule, or none. The NaN row must get the finiteness message, not the ordering
// one. The last gaps bracket the smallest accepted step: from time 0, 1e-16 is refused and 1e-14
// accepted.
TEST(MinJerkSolver, TimeVectorChecksInOrder) {
  const std::vector<TimeCase> cases = {
      {{0, 1}, 3, "Invalid time vector: does not match number of waypoints"},
      {{0}, 1, "Invalid time vector: fewer than two waypoints"},
      {{}, 0, "Invalid time vector: fewer than two waypoints"},
      {{0, kInf}, 2, "Time vector must be finite"},
      {{kNaN, 1}, 2, "Time vector must be finite"},
      {{0, 2, 1}, 3, kNotIncreasing},
      {{0, 1, 1}, 3, kNotIncreasing},
      {{0, 1e-16}, 2, kNotIncreasing},
      {{0, 1e-14}, 2, ""},
      {{-3, -2.5, 7}, 3, ""},
  };
  for (const TimeCase& c : cases) {
    const std::string got = messageOf([&] { validateTimeVector(c.times, c.n); });
    EXPECT_EQ(got, c.message.empty() ? "(no exception)" : c.message) << "times of size " << c.times.size();
  }
}

// Null velocities and accelerations mean rest at both ends, so nothing is free and the closed-form
// quintic applies. With d = 3 and T = 2 the leading coefficients are 0.5625, -2.8125 and 3.75; at
// t = 2 they add 18 - 45 + 30 = 3 to the start position 1, which reaches 4.
TEST(MinJerkSolver, RestToRestSegmentWithoutSolve) {
  const double positions[2] = {1.0, 4.0};
  const std::vector<double> c = solve({0.0, 2.0}, positions, nullptr, nullptr);
  const double d = 3.0, T = 2.0;
  const std::vector<double> expected = {6 * d / std::pow(T, 5), -15 * d / std::pow(T, 4), 10 * d / std::pow(T, 3),
                                        0.0, 0.0, 1.0};
  ASSERT_EQ(c.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_DOUBLE_EQ(c[i], expected[i]) << i;
  }
}

// With nothing fixed at the middle waypoint, the best path is the single rest-to-rest quintic over
// the whole two seconds. Its midpoint lies halfway at 0.5, with zero acceleration and the peak
// velocity 15/8 * 1/2 = 0.9375.
TEST(MinJerkSolver, FreeMiddleWaypointOfThree) {
  const double positions[3] = {0.0, kNaN, 1.0};
  auto trajectory = makeMinJerkTrajectory(3, positions, nullptr, nullptr, std::vector<double>{0, 1, 2}.data());
  State s;
  trajectory->sample(1.0, &s.position, &s.velocity, &s.acceleration);
  EXPECT_NEAR(s.position, 0.5, 1e-12);
  EXPECT_NEAR(s.velocity, 0.9375, 1e-12);
  EXPECT_NEAR(s.acceleration, 0.0, 1e-12);
}

// With every position known, free interior velocities and accelerations and
// fixed ends, the minimum-jerk trajectory is the quintic interpolating
// spline; tests/trajectories/make_quintic_reference.py made the samples.
TEST(MinJerkSolver, MatchesQuinticInterpolatingSpline) {
  const std::vector<ReferenceCase> cases = loadReferenceCases();
  // Without this an empty reference list would let the test pass with nothing compared.
  ASSERT_FALSE(cases.empty());
  for (const ReferenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t n = c.times.size();
    // NaN marks a value as free for the solver to choose; only the two ends are then overwritten
    // with the case's boundary state.
    std::vector<double> velocities(n, kNaN), accelerations(n, kNaN);
    velocities.front() = c.startVelocity;
    velocities.back() = c.endVelocity;
    accelerations.front() = c.startAcceleration;
    accelerations.back() = c.endAcceleration;
    auto trajectory =
        makeMinJerkTrajectory(n, c.positions.data(), velocities.data(), accelerations.data(), c.times.data());
    // Holds the largest magnitude of each quantity over the samples, so tolerances are relative to
    // the size of the motion and do not collapse where a curve crosses zero. They loosen tenfold
    // with each derivative.
    State scale{0, 0, 0};
    for (const State& s : c.samples) {
      scale.position = std::max(scale.position, std::fabs(s.position));
      scale.velocity = std::max(scale.velocity, std::fabs(s.velocity));
      scale.acceleration = std::max(scale.acceleration, std::fabs(s.acceleration));
    }
    for (size_t i = 0; i < c.samples.size(); ++i) {
      State got;
      trajectory->sample(c.sampleTimes[i], &got.position, &got.velocity, &got.acceleration);
      EXPECT_NEAR(got.position, c.samples[i].position, 1e-9 * scale.position) << "t = " << c.sampleTimes[i];
      EXPECT_NEAR(got.velocity, c.samples[i].velocity, 1e-8 * scale.velocity) << "t = " << c.sampleTimes[i];
      EXPECT_NEAR(got.acceleration, c.samples[i].acceleration, 1e-7 * scale.acceleration)
          << "t = " << c.sampleTimes[i];
    }
  }
}

// Only reference cases that start and end at rest apply. For these, null arrays must mean the same
// as zeros at the ends and free values between them, and the coefficients are compared exactly
// because both calls describe the same problem.
TEST(MinJerkSolver, NullArraysMeanRestAtTheEnds) {
  for (const ReferenceCase& c : loadReferenceCases()) {
    if (c.startVelocity != 0 || c.startAcceleration != 0 || c.endVelocity != 0 || c.endAcceleration != 0) {
      continue;
    }
    SCOPED_TRACE(c.name);
    const size_t n = c.times.size();
    std::vector<double> rest(n, kNaN);
    rest.front() = rest.back() = 0.0;
    EXPECT_EQ(solve(c.times, c.positions.data(), nullptr, nullptr),
              solve(c.times, c.positions.data(), rest.data(), rest.data()));
  }
}

// Waypoint patterns with free and fixed values mixed. The solution must meet
// every fixed value, be continuous, and make the jerk integral stationary in
// every free value (the integral is then at its minimum: it is convex).
struct Pattern {
  const char* name;
  // Parallel arrays with one entry per waypoint; NaN marks a free value.
  std::vector<double> times, positions, velocities, accelerations;
};

// Each pattern fixes its first and last position, which pins the level of the trajectory. Without
// a fixed position the system would be singular, as the refused-input test shows.
std::vector<Pattern> patterns() {
  return {
      {"free start velocity", {0, 1}, {0, 1}, {kNaN, 0}, {0, 0}},
      {"free end state but position", {0, 1.5}, {2, -1}, {0.5, kNaN}, {0, kNaN}},
      {"free interior positions", {0, 1, 2.5, 3, 5}, {0, kNaN, 2, kNaN, -1}, {0, kNaN, kNaN, 1, 0}, {0, kNaN, 0.5, kNaN, 0}},
      {"via velocities only", {-1, 0, 0.5, 2}, {1, kNaN, kNaN, 3}, {0, 2, -1, 0}, {0, kNaN, kNaN, 0}},
      {"everything free inside", {0, 0.3, 0.9, 1.0, 2.2, 4}, {0, kNaN, kNaN, kNaN, kNaN, 1}, {0, kNaN, kNaN, kNaN, kNaN, 0},
       {0, kNaN, kNaN, kNaN, kNaN, 0}},
      {"fixed accelerations, free velocities", {0, 2, 3, 7}, {0, 1, 3, 2}, {0, kNaN, kNaN, kNaN}, {1, 0, -2, 0}},
  };
}

// The coefficients of fully specified waypoints (no free value).
std::vector<double> fixedCoefficients(const std::vector<double>& times, const std::vector<double>& values) {
  // `values` is interleaved: variable j (position, velocity, acceleration) of waypoint i sits at 3
  // * i + j, so waypoint 2 takes entries 6, 7 and 8.
  const size_t n = times.size();
  std::vector<double> p(n), v(n), a(n);
  for (size_t i = 0; i < n; ++i) {
    p[i] = values[3 * i];
    v[i] = values[3 * i + 1];
    a[i] = values[3 * i + 2];
  }
  return solve(times, p.data(), v.data(), a.data());
}

// Solves each pattern once and reads back the full state at every waypoint into `solved`. Fixed
// entries are compared with what was given, neighbouring segments with each other, and then each
// free entry is nudged up and down to show that the jerk integral has its minimum there.
TEST(MinJerkSolver, FreeValuesMinimiseJerkAndFixedValuesHold) {
  for (const Pattern& pattern : patterns()) {
    SCOPED_TRACE(pattern.name);
    const size_t n = pattern.times.size();
    auto trajectory = makeMinJerkTrajectory(n, pattern.positions.data(), pattern.velocities.data(),
                                            pattern.accelerations.data(), pattern.times.data());
    std::vector<double> solved(3 * n);
    for (size_t i = 0; i < n; ++i) {
      // Waypoint i from the segment that starts there (the last from the
      // segment that ends there), so continuity is checked separately.
      const int32_t segment = static_cast<int32_t>(std::min(i, n - 2));
      // getState takes time from the start of the segment. For times 0, 2, 3, 7 the last waypoint
      // is read from segment 2 at local time 7 - 3 = 4.
      trajectory->getState(segment, pattern.times[i] - pattern.times[static_cast<size_t>(segment)], &solved[3 * i],
                           &solved[3 * i + 1], &solved[3 * i + 2]);
      const double given[3] = {pattern.positions[i], pattern.velocities[i], pattern.accelerations[i]};
      for (int j = 0; j < 3; ++j) {
        if (!std::isnan(given[j])) {
          EXPECT_NEAR(solved[3 * i + j], given[j], 1e-9) << "waypoint " << i << " variable " << j;
        }
      }
    }
    // Written as k + 2 < n so the unsigned count cannot wrap; with two waypoints there is no
    // interior joint and the loop does not run.
    for (size_t k = 0; k + 2 < n; ++k) {
      State end, start;
      trajectory->getState(static_cast<int32_t>(k), pattern.times[k + 1] - pattern.times[k], &end.position,
                           &end.velocity, &end.acceleration);
      trajectory->getState(static_cast<int32_t>(k + 1), 0.0, &start.position, &start.velocity, &start.acceleration);
      EXPECT_NEAR(end.position, start.position, 1e-9) << "waypoint " << k + 1;
      EXPECT_NEAR(end.velocity, start.velocity, 1e-8) << "waypoint " << k + 1;
      EXPECT_NEAR(end.acceleration, start.acceleration, 1e-7) << "waypoint " << k + 1;
    }
    const double cost = jerkIntegral(pattern.times, trajectory->coefficients());
    // Rebuilding the trajectory from the values read back must give the same cost. This makes
    // `solved` a valid starting point for the nudges below, which go through the same rebuild.
    EXPECT_NEAR(jerkIntegral(pattern.times, fixedCoefficients(pattern.times, solved)), cost, 1e-9 * (1 + cost));
    for (size_t i = 0; i < n; ++i) {
      const double given[3] = {pattern.positions[i], pattern.velocities[i], pattern.accelerations[i]};
      for (int j = 0; j < 3; ++j) {
        if (!std::isnan(given[j])) {
          continue;
        }
        // For fixed times the coefficients are linear in the waypoint values, so the jerk integral
        // is quadratic in each of them. A central difference is then exact apart from rounding,
        // and the step need not be very small.
        const double h = 1e-4;
        // One free value moves at a time while the rest keep their solved values, so each check
        // covers one component of the gradient.
        std::vector<double> up = solved, down = solved;
        up[3 * i + j] += h;
        down[3 * i + j] -= h;
        const double costUp = jerkIntegral(pattern.times, fixedCoefficients(pattern.times, up));
        const double costDown = jerkIntegral(pattern.times, fixedCoefficients(pattern.times, down));
        EXPECT_NEAR((costUp - costDown) / (2 * h), 0.0, 1e-6 * (1 + cost)) << "waypoint " << i << " variable " << j;
        // The second difference is the curvature times h squared. It must be positive, which rules
        // out a maximum or a flat direction along this value.
        EXPECT_GT(costUp + costDown - 2 * cost, 0.0) << "waypoint " << i << " variable " << j;
      }
    }
  }
}

// Counts the solves that reach the factorisation and can refuse it.
class CountingSolver final : public SparseSolver {
 public:
  // The count goes through a pointer because MinJerkSolver takes ownership of this object, leaving
  // the test no other way to read it.
  CountingSolver(int* decomposeCalls, bool succeed) : decomposeCalls_(decomposeCalls), succeed_(succeed) {}
  bool decompose(int32_t n, int32_t bandwidth, std::vector<double>& band) override {
    ++*decomposeCalls_;
    // The inner factorisation runs even when the result will be refused; `succeed_` can turn a
    // success into a refusal but never the reverse.
    return inner_->decompose(n, bandwidth, band) && succeed_;
  }
  void solve(std::vector<double>& x) override { inner_->solve(x); }

 private:
  // Not owned: the counter must outlive the solver, so the tests declare it first.
  int* decomposeCalls_;
  bool succeed_;
  std::unique_ptr<SparseSolver> inner_ = makeEigenSparseSolver();
};

// Here every velocity and acceleration is given, the middle ones included. Passing null would
// leave the middle ones free and need a factorisation.
TEST(MinJerkSolver, FullySpecifiedWaypointsNeedNoFactorisation) {
  int calls = 0;
  MinJerkSolver solver(std::make_unique<CountingSolver>(&calls, true));
  const std::vector<double> times = {0, 1, 2};
  const double p[3] = {0, 1, 0}, v[3] = {0, 0.5, 0}, a[3] = {0, 0, 0};
  solver.solveUnconstrained(times, p, v, a, 3);
  EXPECT_EQ(calls, 0);
}

// The free middle waypoint forces a factorisation, and the stub refuses it whatever the inner
// solver finds. One call shows that the refusal is reported without a second attempt.
TEST(MinJerkSolver, RefusedFactorisationIsReported) {
  int calls = 0;
  MinJerkSolver solver(std::make_unique<CountingSolver>(&calls, false));
  const double p[3] = {0, kNaN, 1};
  EXPECT_EQ(messageOf([&] { solver.solveUnconstrained({0, 1, 2}, p, nullptr, nullptr, 3); }),
            "Failed to decompose Rfree");
  EXPECT_EQ(calls, 1);
}

// Where the exact text is not checked, the test asks only that some std::invalid_argument is
// thrown, since messageOf lets other types through.
TEST(MinJerkSolver, RefusedInput) {
  const std::vector<double> times = {0, 1};
  const double bothFree[2] = {kNaN, kNaN};
  const double huge[2] = {-1e300, 1e300};
  const double infinite[2] = {0, kInf};
  const double finite[2] = {0, 1};
  // This gap is wide enough for the time check, but a step of 2e300 divided by its fifth power,
  // 1e-50, is far beyond the range of a double.
  const std::vector<double> tiny = {0, 1e-10};
  EXPECT_EQ(messageOf([&] { solve(times, nullptr, nullptr, nullptr); }), "positions cannot be null!");
  // Nothing pins the level of the trajectory: the system is singular, even
  // where rounding would let the factorisation through.
  const double allFree[4] = {kNaN, kNaN, kNaN, kNaN};
  EXPECT_EQ(messageOf([&] { solve(times, bothFree, nullptr, nullptr); }), "Failed to decompose Rfree");
  EXPECT_EQ(messageOf([&] { solve({0, 10, 20, 30}, allFree, nullptr, nullptr); }), "Failed to decompose Rfree");
  EXPECT_NE(messageOf([&] { solve(times, infinite, nullptr, nullptr); }), "(no exception)");
  EXPECT_NE(messageOf([&] { solve(times, finite, infinite, nullptr); }), "(no exception)");
  EXPECT_NE(messageOf([&] { solve(times, finite, nullptr, infinite); }), "(no exception)");
  // Finite input whose coefficients overflow.
  EXPECT_NE(messageOf([&] { solve(tiny, huge, nullptr, nullptr); }), "(no exception)");
}

}  // namespace
}  // namespace kemo_test
