// Eigen's simplicial LLT behind the SparseSolver interface.
//
// The minimum-jerk system couples each waypoint's values only with its
// neighbours', and the free values arrive in waypoint order, so the matrix
// is banded in its natural order: a Cholesky factor in that order has no
// fill outside the band, and a fill-reducing ordering could only add work.
// Only the upper triangle is stored (the factorisation reads nothing else),
// built straight into compressed columns with duplicates summed.
#include <Eigen/OrderingMethods>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

#include "trajectories/sparse_solver.h"

namespace kemo::trajectories {
namespace {

// A pivot below this share of its diagonal entry means the unknown is not
// determined by the others: exact arithmetic would have given 0.
constexpr double kVanishingPivot = 1e-12;

class EigenSparseSolver final : public SparseSolver {
 public:
  bool decompose(int32_t n, const int32_t* indexPairs, const double* values, int32_t count) override {
    buildUpperTriangle(n, indexPairs, values, count);
    factorisation_.compute(matrix_);
    if (factorisation_.info() != Eigen::Success) {
      return false;
    }
    const auto& factor = factorisation_.matrixL().nestedExpression();
    for (int32_t k = 0; k < n; ++k) {
      const double pivot = factor.valuePtr()[factor.outerIndexPtr()[k]];  // diagonal first in each column
      if (!(pivot * pivot > kVanishingPivot * diagonal_[static_cast<size_t>(k)])) {
        return false;
      }
    }
    return true;
  }

  void solve(const std::vector<double>& b, std::vector<double>& x) override {
    const auto n = static_cast<Eigen::Index>(b.size());
    x.resize(b.size());
    Eigen::Map<Eigen::VectorXd>(x.data(), n) = factorisation_.solve(Eigen::Map<const Eigen::VectorXd>(b.data(), n));
  }

 private:
  // Counting sort of the upper-triangle triplets by column, summing repeats
  // of a position as they arrive (a column holds a handful of entries).
  void buildUpperTriangle(int32_t n, const int32_t* pairs, const double* values, int32_t count) {
    const auto columns = static_cast<size_t>(n);
    start_.assign(columns + 1, 0);
    for (int32_t i = 0; i < count; ++i) {
      if (pairs[2 * i] <= pairs[2 * i + 1]) {
        ++start_[static_cast<size_t>(pairs[2 * i + 1]) + 1];
      }
    }
    for (size_t c = 0; c < columns; ++c) {
      start_[c + 1] += start_[c];
    }
    fill_.assign(start_.begin(), start_.end() - 1);
    rows_.resize(static_cast<size_t>(start_[columns]));
    entries_.resize(rows_.size());
    diagonal_.assign(columns, 0.0);
    for (int32_t i = 0; i < count; ++i) {
      const int32_t row = pairs[2 * i];
      const auto col = static_cast<size_t>(pairs[2 * i + 1]);
      if (row > static_cast<int32_t>(col)) {
        continue;
      }
      if (row == static_cast<int32_t>(col)) {
        diagonal_[col] += values[i];
      }
      int32_t p = start_[col];
      while (p < fill_[col] && rows_[static_cast<size_t>(p)] != row) {
        ++p;
      }
      if (p == fill_[col]) {
        rows_[static_cast<size_t>(p)] = row;
        entries_[static_cast<size_t>(p)] = values[i];
        ++fill_[col];
      } else {
        entries_[static_cast<size_t>(p)] += values[i];
      }
    }
    int32_t nonZeros = 0;
    for (size_t c = 0; c < columns; ++c) {
      nonZeros += fill_[c] - start_[c];
    }
    matrix_.resize(n, n);
    matrix_.resizeNonZeros(nonZeros);
    Eigen::Index* outer = matrix_.outerIndexPtr();
    Eigen::Index* inner = matrix_.innerIndexPtr();
    double* value = matrix_.valuePtr();
    Eigen::Index out = 0;
    for (size_t c = 0; c < columns; ++c) {
      outer[c] = out;
      for (int32_t p = start_[c]; p < fill_[c]; ++p) {
        inner[out] = rows_[static_cast<size_t>(p)];
        value[out] = entries_[static_cast<size_t>(p)];
        ++out;
      }
    }
    outer[columns] = out;
  }

  std::vector<int32_t> start_, fill_, rows_;
  std::vector<double> entries_, diagonal_;
  // Eigen skips its ordering pass (two copies of the matrix) only for
  // NaturalOrdering<Eigen::Index>, which in turn needs Eigen::Index indices.
  using Matrix = Eigen::SparseMatrix<double, Eigen::ColMajor, Eigen::Index>;
  Matrix matrix_;
  Eigen::SimplicialLLT<Matrix, Eigen::Upper, Eigen::NaturalOrdering<Eigen::Index>> factorisation_;
};

}  // namespace

std::unique_ptr<SparseSolver> makeEigenSparseSolver() { return std::make_unique<EigenSparseSolver>(); }

}  // namespace kemo::trajectories
