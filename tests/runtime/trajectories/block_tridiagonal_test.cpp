// The runtime's linear solvers for minimum-jerk systems: the 2x2
// block-tridiagonal solver and the sparse Cholesky fallback, against dense
// solves.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "runtime/entry/runtime_error.h"
#include "runtime/trajectories/block_tridiagonal.h"
#include "runtime/trajectories/sparse_cholesky_solver.h"
#include "support/allocation_counter.h"

namespace kemo_test {
namespace {

using kemo::runtime::entry::RuntimeError;
using kemo::runtime::trajectories::BlockTridiagonalSolver2x2;
using kemo::runtime::trajectories::SparseCholeskySolver;
using kemo::runtime::trajectories::SparseSolver;
using kemo::runtime::trajectories::TridiagonalSolver;

// A system as the solvers receive it: entry lists beside the dense matrix.
struct Entries {
  int n = 0;
  // Row and column indices alternate, two per value: entry k sits at (rowcols[2k], rowcols[2k +
  // 1]).
  std::vector<int32_t> rowcols;
  std::vector<double> values;
  Eigen::MatrixXd dense;

  // Zeros are left out, so a solver must treat a position without an entry as zero. Both triangles
  // of a symmetric matrix are listed.
  explicit Entries(const Eigen::MatrixXd& a) : n(static_cast<int>(a.rows())), dense(a) {
    for (int r = 0; r < n; ++r) {
      for (int c = 0; c < n; ++c) {
        if (a(r, c) != 0.0) {
          add(r, c, a(r, c));
        }
      }
    }
  }
  // Appends without checking the indices or updating the dense matrix. Tests rely on this to build
  // duplicate and out-of-range entries.
  void add(int r, int c, double v) {
    rowcols.push_back(r);
    rowcols.push_back(c);
    values.push_back(v);
  }
  int count() const { return static_cast<int>(values.size()); }
  bool decomposeWith(SparseSolver& solver) const {
    return solver.decompose(n, rowcols.data(), values.data(), count());
  }
};

// A random symmetric, diagonally dominant block-tridiagonal matrix with 2x2
// blocks: well conditioned, positive definite.
Eigen::MatrixXd randomBlockTridiagonal(int n, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Eigen::MatrixXd a = Eigen::MatrixXd::Zero(n, n);
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c <= r; ++c) {
      // Keeps the entries whose 2x2 blocks are equal or adjacent. Row 4 is in block 2, so it gets
      // columns 2 to 5 and leaves columns 0 and 1 at zero.
      if (std::abs(r / 2 - c / 2) <= 1) {
        a(r, c) = a(c, r) = u(rng);
      }
    }
  }
  for (int r = 0; r < n; ++r) {
    // Replaces the random diagonal. A row has at most five other entries, each at most 1 in size,
    // so a diagonal of 8 or more outweighs them and makes the matrix positive definite.
    a(r, r) = 8.0 + std::abs(u(rng));
  }
  return a;
}

Eigen::VectorXd randomVector(int n, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-10.0, 10.0);
  Eigen::VectorXd v(n);
  for (int i = 0; i < n; ++i) {
    v[i] = u(rng);
  }
  return v;
}

TEST(RuntimeBlockTridiagonal, SolvesRandomSystemsLikeADenseSolve) {
  // The fixed seed gives the same systems on each run with the same library.
  std::mt19937 rng(21);
  for (int n : {4, 6, 8, 10, 32, 200, 1000}) {
    SCOPED_TRACE(n);
    const Entries system(randomBlockTridiagonal(n, rng));
    const Eigen::VectorXd b = randomVector(n, rng);
    const Eigen::VectorXd expected = system.dense.partialPivLu().solve(b);

    TridiagonalSolver solver;
    ASSERT_TRUE(system.decomposeWith(solver));
    std::vector<double> x(n, -1.0);
    solver.solve(b.data(), x.data());
    std::vector<double> aliased(b.data(), b.data() + n);  // b and x one array
    // Solving in place must give exactly the same doubles as solving into a separate array, so the
    // solver may not read a part of b that it has already overwritten.
    solver.solve(aliased.data(), aliased.data());
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(x[i], expected[i], 1e-10 * (1.0 + std::abs(expected[i]))) << i;
      EXPECT_EQ(aliased[i], x[i]) << i;
    }

    SparseCholeskySolver cholesky;
    ASSERT_TRUE(system.decomposeWith(cholesky));
    std::vector<double> y(n);
    cholesky.solve(b.data(), y.data());
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(y[i], expected[i], 1e-10 * (1.0 + std::abs(expected[i]))) << i;
    }
  }
}

TEST(RuntimeBlockTridiagonal, RefusesSystemsOutsideItsShape) {
  std::mt19937 rng(7);
  struct Case {
    const char* name;
    // A function and not a finished system, so each case is built when the loop reaches it and can
    // add entries that no matrix could hold.
    std::function<Entries()> make;
  };
  const Case cases[] = {
      {"odd dimension", [&] { return Entries(randomBlockTridiagonal(5, rng)); }},
      {"one block", [&] { return Entries(randomBlockTridiagonal(2, rng)); }},
      {"entry at (1, 4): block column 2 of block row 0",
       [&] {
         Entries e(randomBlockTridiagonal(6, rng));
         e.add(1, 4, 0.5);
         return e;
       }},
      {"entry outside the matrix",
       [&] {
         Entries e(randomBlockTridiagonal(4, rng));
         // Column 4 is one past the end of a 4x4 matrix, so it must be refused before it is used
         // as an index.
         e.add(3, 4, 0.5);
         return e;
       }},
      {"second pivot exactly singular",
       [&] {
         Eigen::MatrixXd a = Eigen::MatrixXd::Identity(4, 4);
         // Nothing couples the two blocks, so eliminating the first leaves the second unchanged,
         // and its pivot is exactly zero.
         a(2, 2) = a(3, 3) = 0.0;
         return Entries(a);
       }},
      {"first diagonal block of zeros",
       [&] {
         Eigen::MatrixXd a = Eigen::MatrixXd::Identity(4, 4);
         a(0, 0) = a(1, 1) = 0.0;
         return Entries(a);
       }},
      // A singular first pivot refuses too, rather than handing back
      // infinite or NaN values as a solution.
      {"first diagonal block singular, not zero",
       [&] {
         Eigen::MatrixXd a = Eigen::MatrixXd::Identity(4, 4);
         // The determinant is 1 * 4 - 2 * 2 = 0 with no zero entry, so looking for zeros on the
         // diagonal would not catch it.
         a.topLeftCorner(2, 2) << 1.0, 2.0, 2.0, 4.0;
         return Entries(a);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TridiagonalSolver solver;
    EXPECT_FALSE(c.make().decomposeWith(solver));
  }
}

TEST(RuntimeBlockTridiagonal, APairGivenTwiceKeepsTheLaterValue) {
  Entries e(Eigen::MatrixXd::Identity(4, 4) * 2.0);
  // The list now holds (0, 0) twice, first 2 and then 4. With b[0] = 4 the later value gives x[0]
  // = 1, while keeping the first would give 2 and adding them 2/3.
  e.add(0, 0, 4.0);
  TridiagonalSolver solver;
  ASSERT_TRUE(e.decomposeWith(solver));
  const double b[4] = {4.0, 2.0, 2.0, 2.0};
  double x[4];
  solver.solve(b, x);
  EXPECT_DOUBLE_EQ(x[0], 1.0);
  EXPECT_DOUBLE_EQ(x[1], 1.0);
}

TEST(RuntimeBlockTridiagonal, RightHandSideOfWrongLengthIsADimensionMismatch) {
  std::mt19937 rng(3);
  BlockTridiagonalSolver2x2 solver;
  const Entries e(randomBlockTridiagonal(6, rng));
  // The view points into the lists of e, so e has to outlive its use.
  kemo::runtime::trajectories::TripletView view{6, 6, e.count(), e.rowcols.data(), e.values.data()};
  ASSERT_TRUE(solver.setA(view));
  std::vector<double> b(8, 1.0);
  std::vector<double> x(8);
  // Too few rows, too many rows, and the right number of rows with a second column.
  for (const auto& [rows, cols] : {std::pair{4, 1}, std::pair{8, 1}, std::pair{6, 2}}) {
    try {
      solver.solve(b.data(), rows, cols, x.data(), 8);
      ADD_FAILURE() << rows << "x" << cols << " accepted";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(*error.message(), "Dimension mismatch");
    }
  }
}

// The storage of the first, largest system serves the smaller and the
// equal ones after it: they allocate nothing.
TEST(RuntimeBlockTridiagonal, StorageIsReusedAcrossSizesAndResultsMatchFreshSolvers) {
  std::mt19937 rng(11);
  TridiagonalSolver reused;
  bool first = true;
  for (int n : {8, 4, 8}) {
    SCOPED_TRACE(n);
    const Entries system(randomBlockTridiagonal(n, rng));
    const Eigen::VectorXd b = randomVector(n, rng);
    TridiagonalSolver fresh;
    std::vector<double> x(n);
    std::vector<double> y(n);
    // The vectors and the matrix are created before this count, and the fresh solver does its work
    // after the second one, so the difference covers just the reused solver.
    const size_t before = allocationsOnThisThread();
    ASSERT_TRUE(system.decomposeWith(reused));
    reused.solve(b.data(), x.data());
    const size_t allocations = allocationsOnThisThread() - before;
    if (!first) {
      EXPECT_EQ(allocations, 0u);
    }
    first = false;
    ASSERT_TRUE(system.decomposeWith(fresh));
    fresh.solve(b.data(), y.data());
    // Exact equality: values left from the 8x8 system would change the result of the 4x4 one.
    EXPECT_EQ(x, y);
  }
}

TEST(RuntimeSparseCholesky, RefusesAMatrixThatIsNotPositiveDefinite) {
  Eigen::MatrixXd a(3, 3);
  // The leading -1 already rules out a positive definite matrix.
  a << -1, 0.5, 0, 0.5, 2, 0.1, 0, 0.1, 3;
  SparseCholeskySolver solver;
  EXPECT_FALSE(Entries(a).decomposeWith(solver));
  // With 4 in the corner the leading minors are 4, 7.75 and 23.21, all positive. The same solver
  // must accept this matrix after refusing the one before.
  a(0, 0) = 4.0;
  EXPECT_TRUE(Entries(a).decomposeWith(solver));
}

}  // namespace
}  // namespace kemo_test
