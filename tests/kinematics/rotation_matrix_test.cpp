/*
 * Runs isRotationMatrix over a table of proper rotations, near misses and non-finite matrices, to
 * pin down both what it accepts and how much error it tolerates.
 */
#include "kinematics/rotation_matrix.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <limits>

namespace {

using kemo::kinematics::isRotationMatrix;

TEST(IsRotationMatrix, AcceptsRotationsOnly) {
  const Eigen::Matrix3d turn = Eigen::AngleAxisd(0.7, Eigen::Vector3d(1, 2, 3).normalized()).toRotationMatrix();
  struct Case {
    const char* name;
    Eigen::Matrix3d m;
    bool ok;
  };
  Eigen::Matrix3d nan = Eigen::Matrix3d::Identity();
  nan(1, 2) = std::numeric_limits<double>::quiet_NaN();
  Eigen::Matrix3d inf = Eigen::Matrix3d::Identity();
  inf(0, 0) = std::numeric_limits<double>::infinity();
  // The determinant tolerance lies between 2e-6 and 2e-5. The reflection is orthogonal but has
  // determinant -1, and the shear has determinant 1 but is not orthogonal, so neither test alone
  // would reject both.
  const Case cases[] = {
      {"identity", Eigen::Matrix3d::Identity(), true},
      {"turn", turn, true},
      {"transposed turn", turn.transpose(), true},
      {"reflection", Eigen::Vector3d(1, 1, -1).asDiagonal(), false},
      {"determinant off by 2e-5", Eigen::Vector3d(1, 1, 1 + 2e-5).asDiagonal() * turn, false},
      {"determinant off by 2e-6", Eigen::Vector3d(1, 1, 1 + 2e-6).asDiagonal() * turn, true},
      {"shear", (Eigen::Matrix3d() << 1, 1e-4, 0, 0, 1, 0, 0, 0, 1).finished(), false},
      {"nan", nan, false},
      {"infinity", inf, false},
      {"zero", Eigen::Matrix3d::Zero(), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isRotationMatrix(c.m), c.ok) << c.name;
  }
}

}  // namespace
