/*
 * Accepts a 3x3 matrix as a rotation when it is finite, nearly orthonormal and of determinant near
 * +1, which excludes reflections.
 */
#include "kinematics/rotation_matrix.h"

#include <Eigen/LU>
#include <cmath>

namespace kemo::kinematics {

bool isRotationMatrix(const Eigen::Matrix3d& m) {
  if (!m.allFinite()) {
    return false;
  }
  constexpr double kTolerance = 1e-5;
  if (!(std::fabs(m.determinant() - 1.0) < kTolerance)) {
    return false;
  }
  return (m.transpose() * m - Eigen::Matrix3d::Identity()).norm() < kTolerance;
}

}  // namespace kemo::kinematics
