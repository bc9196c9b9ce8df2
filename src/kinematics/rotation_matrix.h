#pragma once

#include <Eigen/Core>

namespace kemo::kinematics {

// True exactly when every entry is finite, |det(m) - 1| < 1e-5 and the
// Frobenius norm of m^T m - I is below 1e-5. Symmetric in the storage order:
// m and its transpose give the same answer.
bool isRotationMatrix(const Eigen::Matrix3d& m);

}  // namespace kemo::kinematics
