#pragma once

// Eigen's simplicial sparse Cholesky behind the library's SparseSolver
// interface: the independent reference that the banded factorisation of the
// minimum-jerk system, and the library solver built on it, are tested
// against.

#include <memory>

#include "trajectories/sparse_solver.h"

namespace kemo_test {

std::unique_ptr<kemo::trajectories::SparseSolver> makeEigenSparseSolver();

}  // namespace kemo_test
