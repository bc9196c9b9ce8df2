/*
 * Loads the (row, column, value) entries into an Eigen sparse matrix and factorises it, keeping
 * matrix, factor and work buffers in Impl so that solve can run for several right-hand sides after
 * one accepted decompose.
 */
#include "runtime/trajectories/sparse_cholesky_solver.h"

#include <string>
#include <vector>

#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

#include "runtime/entry/runtime_error.h"

namespace kemo::runtime::trajectories {

using entry::RuntimeError;

struct SparseCholeskySolver::Impl {
  using Matrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int32_t>;
  Matrix matrix;
  std::vector<Eigen::Triplet<double, int32_t>> work;
  Eigen::SimplicialLLT<Matrix, Eigen::Lower, Eigen::NaturalOrdering<int32_t>> cholesky;
  Eigen::VectorXd scratch;
};

SparseCholeskySolver::SparseCholeskySolver() : impl_(std::make_unique<Impl>()) {}
SparseCholeskySolver::~SparseCholeskySolver() = default;

bool SparseCholeskySolver::decompose(int32_t n, const int32_t* rowcols, const double* values, int32_t count) {
  n_ = n;
  if (n < 1) {
    return false;
  }
  impl_->work.clear();
  impl_->work.reserve(static_cast<size_t>(count));
  for (int32_t k = 0; k < count; ++k) {
    const int32_t r = rowcols[2 * k];
    const int32_t c = rowcols[2 * k + 1];
    // Eigen checks triplet indices by assertion at most, so a bad pair has to stop here.
    if (r < 0 || c < 0 || r >= n || c >= n) {
      throw RuntimeError("Index " + std::to_string(r < 0 || r >= n ? r : c) + " out of bounds for length " +
                         std::to_string(n));
    }
    impl_->work.emplace_back(r, c, values[k]);
  }
  impl_->matrix.resize(n, n);
  // A pair given twice keeps its last value, as on the block path.
  impl_->matrix.setFromTriplets(impl_->work.begin(), impl_->work.end(), [](double, double later) { return later; });
  // Only the lower triangle is read; a pivot that is not positive makes info() report failure, and
  // decompose then returns false.
  impl_->cholesky.compute(impl_->matrix);
  return impl_->cholesky.info() == Eigen::Success;
}

void SparseCholeskySolver::solve(const double* b, double* x) {
  const Eigen::Map<const Eigen::VectorXd> rhs(b, n_);
  // b and x may be the same array, so the result is completed in scratch before x is written.
  impl_->scratch = impl_->cholesky.solve(rhs);
  Eigen::Map<Eigen::VectorXd>(x, n_) = impl_->scratch;
}

}  // namespace kemo::runtime::trajectories
