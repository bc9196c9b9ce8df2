// Eigen's simplicial LLT behind the SparseSolver interface.
#include <Eigen/OrderingMethods>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

#include "trajectories/sparse_solver.h"

namespace kemo::trajectories {
namespace {

class EigenSparseSolver final : public SparseSolver {
 public:
  bool decompose(int32_t n, const std::vector<int32_t>& indexPairs, const std::vector<double>& values,
                 int32_t count) override {
    triplets_.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      triplets_[static_cast<size_t>(i)] = Eigen::Triplet<double>(indexPairs[2 * static_cast<size_t>(i)],
                                                                 indexPairs[2 * static_cast<size_t>(i) + 1],
                                                                 values[static_cast<size_t>(i)]);
    }
    matrix_.resize(n, n);
    matrix_.setFromTriplets(triplets_.begin(), triplets_.end());
    factorisation_.compute(matrix_);
    return factorisation_.info() == Eigen::Success;
  }

  void solve(const std::vector<double>& b, std::vector<double>& x) override {
    const auto n = static_cast<Eigen::Index>(b.size());
    x.resize(b.size());
    Eigen::Map<Eigen::VectorXd>(x.data(), n) = factorisation_.solve(Eigen::Map<const Eigen::VectorXd>(b.data(), n));
  }

 private:
  std::vector<Eigen::Triplet<double>> triplets_;
  Eigen::SparseMatrix<double> matrix_;
  Eigen::SimplicialLLT<Eigen::SparseMatrix<double>, Eigen::Lower, Eigen::AMDOrdering<int>> factorisation_;
};

}  // namespace

std::unique_ptr<SparseSolver> makeEigenSparseSolver() { return std::make_unique<EigenSparseSolver>(); }

}  // namespace kemo::trajectories
