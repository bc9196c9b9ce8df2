// Eigen's simplicial LLT behind the SparseSolver interface.
//
// The minimum-jerk system couples each waypoint's values only with its
// neighbours', and the free values arrive in waypoint order, so the matrix
// is banded in its natural order: a Cholesky factor in that order has no
// fill outside the band, and a fill-reducing ordering could only add work.
// Only the upper triangle is stored (the factorisation reads nothing else),
// built straight into compressed columns with duplicates summed.
#include <algorithm>

#include <Eigen/OrderingMethods>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

#include "trajectories/sparse_solver.h"

namespace kemo::trajectories {
namespace {

class EigenSparseSolver final : public SparseSolver {
 public:
  bool decompose(int32_t n, const int32_t* indexPairs, const double* values, int32_t count) override {
    buildUpperTriangle(n, indexPairs, values, count);
    factorisation_.compute(matrix_);
    return factorisation_.info() == Eigen::Success;
  }

  void solve(const std::vector<double>& b, std::vector<double>& x) override {
    const auto n = static_cast<Eigen::Index>(b.size());
    x.resize(b.size());
    Eigen::Map<Eigen::VectorXd>(x.data(), n) = factorisation_.solve(Eigen::Map<const Eigen::VectorXd>(b.data(), n));
  }

 private:
  // Counting sort of the upper-triangle triplets by column straight into
  // the compressed arrays, summing repeats of a position as they arrive (a
  // column holds a handful of entries), then closing the gaps in place.
  void buildUpperTriangle(int32_t n, const int32_t* pairs, const double* values, int32_t count) {
    const auto columns = static_cast<size_t>(n);
    matrix_.resize(n, n);
    Eigen::Index* outer = matrix_.outerIndexPtr();
    std::fill(outer, outer + columns + 1, Eigen::Index{0});
    Eigen::Index stored = 0;
    for (int32_t i = 0; i < count; ++i) {
      if (pairs[2 * i] <= pairs[2 * i + 1]) {
        ++outer[static_cast<size_t>(pairs[2 * i + 1]) + 1];
        ++stored;
      }
    }
    for (size_t c = 0; c < columns; ++c) {
      outer[c + 1] += outer[c];
    }
    matrix_.resizeNonZeros(stored);
    Eigen::Index* inner = matrix_.innerIndexPtr();
    double* entry = matrix_.valuePtr();
    fill_.assign(outer, outer + columns);
    for (int32_t i = 0; i < count; ++i) {
      const Eigen::Index row = pairs[2 * i];
      const auto col = static_cast<size_t>(pairs[2 * i + 1]);
      if (row > static_cast<Eigen::Index>(col)) {
        continue;
      }
      Eigen::Index p = outer[col];
      while (p < fill_[col] && inner[p] != row) {
        ++p;
      }
      if (p == fill_[col]) {
        inner[p] = row;
        entry[p] = values[i];
        ++fill_[col];
      } else {
        entry[p] += values[i];
      }
    }
    Eigen::Index out = 0;
    for (size_t c = 0; c < columns; ++c) {
      const Eigen::Index first = outer[c];
      outer[c] = out;
      for (Eigen::Index p = first; p < fill_[c]; ++p, ++out) {
        inner[out] = inner[p];
        entry[out] = entry[p];
      }
    }
    outer[columns] = out;
    matrix_.resizeNonZeros(out);
  }

  std::vector<Eigen::Index> fill_;
  // Eigen skips its ordering pass (two copies of the matrix) only for
  // NaturalOrdering<Eigen::Index>, which in turn needs Eigen::Index indices.
  using Matrix = Eigen::SparseMatrix<double, Eigen::ColMajor, Eigen::Index>;
  Matrix matrix_;
  Eigen::SimplicialLLT<Matrix, Eigen::Upper, Eigen::NaturalOrdering<Eigen::Index>> factorisation_;
};

}  // namespace

std::unique_ptr<SparseSolver> makeEigenSparseSolver() { return std::make_unique<EigenSparseSolver>(); }

}  // namespace kemo::trajectories
