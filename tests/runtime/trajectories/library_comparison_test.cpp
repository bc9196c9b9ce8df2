// The runtime's minimum-jerk solver and the library's own solve the same
// problem: on the same waypoints they must give the same coefficients. Where
// nothing is free there is nothing to solve, and both compute the segments
// and sample them with the same arithmetic: the same bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/entry_points.h"
#include "runtime/trajectories/cached_min_jerk_solver.h"
#include "runtime/trajectories/min_jerk_fixture.h"
#include "runtime/trajectories/min_jerk_solver.h"
#include "runtime/trajectories/trajectory_entries.h"
#include "support/eigen_sparse_solver.h"
#include "trajectories/min_jerk_solver.h"
#include "trajectories/min_jerk_trajectory.h"

namespace kemo_test {
namespace {

// Solves the same waypoint problems with the library and the runtime and compares the results.
// This helper splits the interleaved position, velocity and acceleration triples into the three
// arrays the library takes, NaN marks for free values included. The first test runs its result
// against the plain and the caching runtime solver, within a tolerance. The second leaves nothing
// free and compares bits, first of the coefficients and then of samples taken through a trajectory
// handle.
std::vector<double> librarySolve(const Waypoints& w) {
  std::vector<double> p, v, a;
  for (int i = 0; i < w.n(); ++i) {
    p.push_back(w.values[3 * i]);
    v.push_back(w.values[3 * i + 1]);
    a.push_back(w.values[3 * i + 2]);
  }
  kemo::trajectories::MinJerkSolver solver(makeEigenSparseSolver());
  return solver.solveUnconstrained(w.times, p.data(), v.data(), a.data(), static_cast<size_t>(w.n()));
}

TEST(RuntimeMinJerkComparison, SameCoefficientsAsTheLibrarySolver) {
  Waypoints oneVelocityGiven = interiorFree(9, 0.4);
  // Slot 3 * i + 1 is waypoint i's velocity, so only the velocity of waypoint 4 becomes known; its
  // acceleration stays free.
  oneVelocityGiven.values[3 * 4 + 1] = -0.5;
  Waypoints positionsFree = interiorFree(11, 1.7);
  positionsFree.values[3 * 3] = kFree;
  positionsFree.values[3 * 8] = kFree;
  Waypoints lastFree = interiorFree(7, 0.9);
  lastFree.values[3 * 6 + 1] = kFree;
  lastFree.values[3 * 6 + 2] = 0.2;
  const Waypoints cases[] = {
      {{0.0, 1.0}, {0.0, 0.0, 0.0, 1.0, 0.0, 0.0}},
      {{0, 1, 2}, {0, 0, 0, kFree, kFree, kFree, 1, 0, 0}},
      interiorFree(4), interiorFree(25, 0.6), interiorFree(1000, 0.05), oneVelocityGiven, positionsFree, lastFree,
  };
  for (const Waypoints& w : cases) {
    SCOPED_TRACE(w.n());
    const std::vector<double> expected = librarySolve(w);
    for (bool cached : {false, true}) {
      kemo::runtime::trajectories::MinJerkSolver plain;
      kemo::runtime::trajectories::CachedMinJerkSolver caching;
      // Both solvers are made anew in each pass, so no case can lean on a system kept from an
      // earlier one.
      auto& solver = cached ? static_cast<kemo::runtime::trajectories::MinJerkSolver&>(caching) : plain;
      // The solve writes the free values into this array, so it gets a copy and w keeps its NaN
      // marks for the second pass.
      std::vector<double> values = w.values;
      std::vector<double> coefficients(expected.size());
      kemo::runtime::trajectories::MinJerkSolver::solveCoefficients(solver, w.times.data(), values.data(), w.n(),
                                                                    coefficients.data());
      double scale = 1.0;
      for (double c : expected) {
        scale = std::max(scale, std::abs(c));
      }
      for (size_t i = 0; i < expected.size(); ++i) {
        // The tolerance is relative, with a floor for coefficients near zero. With scale 100, an
        // expected 2 allows 2e-9, and an expected 0 allows 1e-9 * 1e-4 = 1e-13.
        EXPECT_NEAR(coefficients[i], expected[i], 1e-9 * std::max(std::abs(expected[i]), 1e-6 * scale)) << i;
      }
    }
  }
}

// Stricter than ==, which takes 0.0 and -0.0 as equal.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(RuntimeMinJerkComparison, NothingFreeGivesTheLibrarysBits) {
  Waypoints given = interiorFree(30, 0.8);
  for (size_t i = 0; i < given.values.size(); ++i) {
    if (std::isnan(given.values[i])) {
      // Only interior velocities and accelerations are NaN here, so i % 3 is 1 or 2: velocities
      // stay within 0.3 * 4 = 1.2 and accelerations within 0.3 * 9 = 2.7.
      given.values[i] = 0.3 * std::cos(1.3 * static_cast<double>(i)) * (i % 3 == 1 ? 4.0 : 9.0);
    }
  }
  const Waypoints cases[] = {{{0.0, 1.0}, {0.0, 0.0, 0.0, 1.0, 0.0, 0.0}},
                             {{-0.3, 0.11, 7.0}, {1e3, -2.0, 40.0, -5e2, 0.7, 1e-3, 3.0, 0.0, -8.0}},
                             given};
  const RuntimeThreadHandle thread = kemo::runtime::entry::currentRuntimeThread();
  for (const Waypoints& w : cases) {
    SCOPED_TRACE(w.n());
    std::vector<double> p, v, a;
    for (int i = 0; i < w.n(); ++i) {
      p.push_back(w.values[3 * i]);
      v.push_back(w.values[3 * i + 1]);
      a.push_back(w.values[3 * i + 2]);
    }
    const auto library = kemo::trajectories::makeMinJerkTrajectory(static_cast<size_t>(w.n()), p.data(), v.data(),
                                                                    a.data(), w.times.data());
    std::vector<double> values = w.values;
    std::vector<double> coefficients(library->coefficients().size());
    kemo::runtime::trajectories::MinJerkSolver solver;
    kemo::runtime::trajectories::MinJerkSolver::solveCoefficients(solver, w.times.data(), values.data(), w.n(),
                                                                  coefficients.data());
    for (size_t i = 0; i < coefficients.size(); ++i) {
      EXPECT_TRUE(sameBits(coefficients[i], library->coefficients()[i])) << i;
    }
    // Sampled through both interfaces, forwards and back across segments.
    const RuntimeObjectHandle runtime =
        __kemo_TrajectoryCreateUnconstrainedQp(thread, w.n(), p.data(), v.data(), a.data(), w.times.data());
    ASSERT_NE(runtime, 0);
    const double start = w.times.front();
    const double span = w.times.back() - start;
    // The order matters: after reaching the end it steps back to 0.2, then leaves the range on
    // both sides. For times -0.3 to 7.0, -1.0 samples at -7.6 and 2.0 at 14.3.
    for (double f : {0.0, 0.1, 0.37, 0.5, 0.99, 1.0, 0.2, 0.75, -1.0, 2.0}) {
      const double t = start + f * span;
      double ours[3];
      double theirs[3];
      library->sample(t, &ours[0], &ours[1], &ours[2]);
      // A failed call must stop the test here, because theirs may then hold nothing to compare.
      ASSERT_EQ(__kemo_TrajectoryGetState(thread, runtime, t, &theirs[0], &theirs[1], &theirs[2]), 0);
      for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(sameBits(ours[k], theirs[k])) << "fraction " << f << " value " << k;
      }
    }
    __kemo_TrajectoryRelease(thread, runtime);
  }
}

}  // namespace
}  // namespace kemo_test
