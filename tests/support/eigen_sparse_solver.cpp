// The band's non-zero entries go straight into compressed columns of the
// upper triangle (the factorisation reads nothing else). The band order
// needs no fill-reducing ordering: a Cholesky factor in that order has no
// fill outside the band.
#include "support/eigen_sparse_solver.h"

#include <algorithm>
#include <cstddef>

#include <Eigen/OrderingMethods>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

namespace kemo_test {
namespace {

using kemo::trajectories::SparseSolver;

class EigenSparseSolver final : public SparseSolver {
 public:
  bool decompose(int32_t n, int32_t bandwidth, std::vector<double>& band) override {
    buildUpperTriangle(n, bandwidth, band);
    factorisation_.compute(matrix_);
    return factorisation_.info() == Eigen::Success;
  }

  void solve(std::vector<double>& x) override {
    const auto n = static_cast<Eigen::Index>(x.size());
    // Evaluated into a fresh vector first: the right-hand side is x itself.
    const Eigen::VectorXd solution = factorisation_.solve(Eigen::Map<const Eigen::VectorXd>(x.data(), n));
    Eigen::Map<Eigen::VectorXd>(x.data(), n) = solution;
  }

 private:
  // Column c of the upper triangle holds A(r, c) = band[r * width + c - r]
  // for the rows r within the band above it; zeros are left out, the
  // diagonal always stays (an empty column must still fail as a zero pivot).
  void buildUpperTriangle(int32_t n, int32_t bandwidth, const std::vector<double>& band) {
    const auto width = static_cast<size_t>(bandwidth) + 1;
    matrix_.resize(n, n);
    matrix_.resizeNonZeros(static_cast<Eigen::Index>(static_cast<size_t>(n) * width));
    Eigen::Index* outer = matrix_.outerIndexPtr();
    Eigen::Index* inner = matrix_.innerIndexPtr();
    double* entry = matrix_.valuePtr();
    Eigen::Index stored = 0;
    for (int32_t c = 0; c < n; ++c) {
      outer[c] = stored;
      for (int32_t r = std::max(0, c - bandwidth); r <= c; ++r) {
        const double value = band[static_cast<size_t>(r) * width + static_cast<size_t>(c - r)];
        if (value != 0.0 || r == c) {
          inner[stored] = r;
          entry[stored] = value;
          ++stored;
        }
      }
    }
    outer[n] = stored;
    matrix_.resizeNonZeros(stored);
  }

  // Eigen skips its ordering pass (two copies of the matrix) only for
  // NaturalOrdering<Eigen::Index>, which in turn needs Eigen::Index indices.
  using Matrix = Eigen::SparseMatrix<double, Eigen::ColMajor, Eigen::Index>;
  Matrix matrix_;
  Eigen::SimplicialLLT<Matrix, Eigen::Upper, Eigen::NaturalOrdering<Eigen::Index>> factorisation_;
};

}  // namespace

std::unique_ptr<SparseSolver> makeEigenSparseSolver() { return std::make_unique<EigenSparseSolver>(); }

}  // namespace kemo_test
