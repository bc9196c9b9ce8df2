// The runtime's minimum-jerk solver and the library's own solve the same
// problem: on the same waypoints they must give the same coefficients.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "runtime/trajectories/min_jerk_fixture.h"
#include "runtime/trajectories/min_jerk_solver.h"
#include "trajectories/min_jerk_solver.h"
#include "trajectories/sparse_solver.h"

namespace kemo_test {
namespace {

std::vector<double> librarySolve(const Waypoints& w) {
  std::vector<double> p, v, a;
  for (int i = 0; i < w.n(); ++i) {
    p.push_back(w.values[3 * i]);
    v.push_back(w.values[3 * i + 1]);
    a.push_back(w.values[3 * i + 2]);
  }
  kemo::trajectories::MinJerkSolver solver(kemo::trajectories::makeEigenSparseSolver());
  return solver.solveUnconstrained(w.times, p.data(), v.data(), a.data(), static_cast<size_t>(w.n()));
}

TEST(RuntimeMinJerkComparison, SameCoefficientsAsTheLibrarySolver) {
  Waypoints oneVelocityGiven = interiorFree(9, 0.4);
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
      auto& solver = cached ? static_cast<kemo::runtime::trajectories::MinJerkSolver&>(caching) : plain;
      std::vector<double> values = w.values;
      std::vector<double> coefficients(expected.size());
      kemo::runtime::trajectories::MinJerkSolver::solveCoefficients(solver, w.times.data(), values.data(), w.n(),
                                                                    coefficients.data());
      double scale = 1.0;
      for (double c : expected) {
        scale = std::max(scale, std::abs(c));
      }
      for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(coefficients[i], expected[i], 1e-9 * std::max(std::abs(expected[i]), 1e-6 * scale)) << i;
      }
    }
  }
}

}  // namespace
}  // namespace kemo_test
