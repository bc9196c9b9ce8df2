// The banded Cholesky factorisation against Eigen's sparse one: random
// symmetric positive-definite band systems of many widths, refused matrices,
// and whole minimum-jerk solves over random patterns of free and fixed
// values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/eigen_sparse_solver.h"
#include "trajectories/min_jerk_solver.h"
#include "trajectories/sparse_solver.h"
#include "trajectories/trajectory_test_support.h"

namespace kemo_test {
namespace {

using kemo::trajectories::makeBandedCholeskySolver;
using kemo::trajectories::MinJerkSolver;
using kemo::trajectories::SparseSolver;

// A matrix in the band form decompose takes.
struct BandSystem {
  int32_t n = 0;
  int32_t bandwidth = 0;
  std::vector<double> band;
  double& at(int32_t row, int32_t col) {
    return band[static_cast<size_t>(row) * static_cast<size_t>(bandwidth + 1) + static_cast<size_t>(col - row)];
  }
};

BandSystem emptySystem(int32_t n, int32_t bandwidth) {
  return {n, bandwidth, std::vector<double>(static_cast<size_t>(n) * static_cast<size_t>(bandwidth + 1), 0.0)};
}

// A random diagonally dominant band matrix of half-width `bandwidth`, with
// holes inside the band (the outermost diagonal always filled, so the band
// really is this wide) and garbage in the slots past the last column, which
// decompose must ignore.
BandSystem randomBandSystem(int32_t n, int32_t bandwidth, std::mt19937& rng) {
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  BandSystem s = emptySystem(n, bandwidth);
  std::vector<double> rowSum(static_cast<size_t>(n), 0.0);
  for (int32_t r = 0; r < n; ++r) {
    for (int32_t c = r + 1; c <= r + bandwidth; ++c) {
      if (c >= n) {
        s.at(r, c) = 1e300;
      } else if (c - r == bandwidth || value(rng) > -0.3) {
        const double v = value(rng);
        s.at(r, c) = v;
        rowSum[static_cast<size_t>(r)] += std::fabs(v);
        rowSum[static_cast<size_t>(c)] += std::fabs(v);
      }
    }
  }
  for (int32_t r = 0; r < n; ++r) {
    s.at(r, r) = 0.5 + rowSum[static_cast<size_t>(r)] + std::fabs(value(rng));
  }
  return s;
}

// Factorises a copy: the band may be factorised in place.
bool decompose(SparseSolver& solver, const BandSystem& s, std::vector<double>& band) {
  band = s.band;
  return solver.decompose(s.n, s.bandwidth, band);
}

std::vector<double> solveWith(SparseSolver& solver, const BandSystem& s, const std::vector<double>& b) {
  std::vector<double> band;
  if (!decompose(solver, s, band)) {
    throw std::runtime_error("refused");
  }
  std::vector<double> x = b;
  solver.solve(x);
  return x;
}

struct BandCase {
  int32_t n;
  int32_t bandwidth;
};

TEST(BandedCholeskySolver, MatchesSparseCholeskyOnRandomSystems) {
  // Every width with its own compiled loops, and wider ones that take the
  // general loops; bands wider than the matrix.
  const std::vector<BandCase> cases = {{1, 0},  {1, 3},   {2, 1},   {3, 2},   {5, 0},   {8, 3},  {17, 5},
                                       {40, 5}, {40, 7},  {100, 2}, {100, 4}, {60, 16}, {4, 6},  {50, 49},
                                       {1000, 5}};
  std::mt19937 rng(20);
  auto banded = makeBandedCholeskySolver();
  auto sparse = makeEigenSparseSolver();
  for (const BandCase& c : cases) {
    SCOPED_TRACE("n " + std::to_string(c.n) + " bandwidth " + std::to_string(c.bandwidth));
    const BandSystem s = randomBandSystem(c.n, c.bandwidth, rng);
    std::uniform_real_distribution<double> value(-10.0, 10.0);
    std::vector<double> b(static_cast<size_t>(c.n));
    for (double& v : b) {
      v = value(rng);
    }
    // The same solver objects serve every case: each decompose starts over.
    const std::vector<double> got = solveWith(*banded, s, b);
    const std::vector<double> expected = solveWith(*sparse, s, b);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i], expected[i], 1e-12 * (1.0 + std::fabs(expected[i]))) << "x[" << i << "]";
    }
  }
}

TEST(BandedCholeskySolver, RefusesMatricesThatAreNotPositiveDefinite) {
  struct Refused {
    const char* name;
    BandSystem s;
  };
  std::vector<Refused> cases = {{"negative diagonal", emptySystem(2, 1)},
                                {"singular", emptySystem(2, 1)},
                                {"indefinite, seen only at the last pivot", emptySystem(3, 1)},
                                {"an empty row", emptySystem(3, 2)},
                                {"a NaN pivot", emptySystem(2, 0)}};
  cases[0].s.at(0, 0) = 1.0;
  cases[0].s.at(1, 1) = -1.0;
  cases[1].s.at(0, 0) = cases[1].s.at(0, 1) = cases[1].s.at(1, 1) = 1.0;
  cases[2].s.at(0, 0) = cases[2].s.at(1, 1) = cases[2].s.at(2, 2) = 1.0;
  cases[2].s.at(1, 2) = 2.0;
  cases[3].s.at(0, 0) = cases[3].s.at(2, 2) = 1.0;
  cases[4].s.at(0, 0) = kNaN;
  cases[4].s.at(1, 1) = 1.0;
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> band;
    EXPECT_FALSE(decompose(*makeBandedCholeskySolver(), c.s, band));
    if (c.name != std::string("a NaN pivot")) {  // Eigen lets a NaN pivot through
      EXPECT_FALSE(decompose(*makeEigenSparseSolver(), c.s, band));
    }
  }
}

// Whole solves with random times and random patterns of free values: the
// band factorisation gives the coefficients of the sparse one. The start
// state and every other position (on short problems the end position) stay
// fixed, which keeps the problems well posed (a long run of free positions, or data that a quadratic can meet
// with zero jerk, leaves the free values barely determined, and two sound
// factorisations may then differ far beyond rounding).
TEST(BandedCholeskySolver, MinJerkSolvesMatchSparseCholesky) {
  std::mt19937 rng(6101);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const std::vector<size_t> sizes = {2, 3, 4, 7, 20, 200, 2000};
  const std::vector<double> freeShares = {0.0, 0.3, 0.6, 0.9, 1.0};
  for (size_t n : sizes) {
    for (double share : freeShares) {
      SCOPED_TRACE("n " + std::to_string(n) + " free share " + std::to_string(share));
      std::vector<double> times(n), values(3 * n);
      double t = -1.0;
      for (size_t i = 0; i < n; ++i) {
        times[i] = t;
        t += 0.5 + 1.5 * unit(rng);
      }
      for (size_t i = 0; i < values.size(); ++i) {
        // Short problems also free whole waypoints next to each other (the
        // widest band); the end position stays fixed there.
        const bool pinned = i < 3 || (n > 4 ? i % 6 == 0 : i == values.size() - 3);
        const double given = 4.0 * unit(rng) - 2.0;
        values[i] = !pinned && unit(rng) < share ? kNaN : given;
      }
      std::vector<double> p(n), v(n), a(n);
      for (size_t i = 0; i < n; ++i) {
        p[i] = values[3 * i];
        v[i] = values[3 * i + 1];
        a[i] = values[3 * i + 2];
      }
      const std::vector<double> expected =
          MinJerkSolver(makeEigenSparseSolver()).solveUnconstrained(times, p.data(), v.data(), a.data(), n);
      const std::vector<double> got =
          MinJerkSolver(makeBandedCholeskySolver()).solveUnconstrained(times, p.data(), v.data(), a.data(), n);
      ASSERT_EQ(got.size(), expected.size());
      // Each segment's coefficients against the largest of them: a segment's
      // high powers can cancel to nearly nothing.
      for (size_t k = 0; k < expected.size(); k += 6) {
        double scale = 1.0;
        for (size_t j = k; j < k + 6; ++j) {
          scale = std::max(scale, std::fabs(expected[j]));
        }
        for (size_t j = k; j < k + 6; ++j) {
          EXPECT_NEAR(got[j], expected[j], 1e-12 * scale) << "segment " << k / 6 << " coefficient " << j - k;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kemo_test
