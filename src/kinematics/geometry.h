#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <cstddef>
#include <vector>

namespace kemo::internal::kinematics {

// Every transform of the robot model: a 4x4 homogeneous matrix, column-major.
using Matrix4 = Eigen::Matrix4d;
using Frames = std::vector<Matrix4>;

// Read-only view of a caller's doubles (joint positions, velocities...), so
// queries take vectors, Eigen vectors and raw C arrays without copying.
class ConstDoubleSpan {
 public:
  ConstDoubleSpan() = default;
  ConstDoubleSpan(const double* data, size_t size) : data_(data), size_(size) {}
  ConstDoubleSpan(const std::vector<double>& values) : data_(values.data()), size_(values.size()) {}
  ConstDoubleSpan(const Eigen::VectorXd& values) : data_(values.data()), size_(static_cast<size_t>(values.size())) {}

  const double* data() const { return data_; }
  size_t size() const { return size_; }
  double operator[](size_t i) const { return data_[i]; }

 private:
  const double* data_ = nullptr;
  size_t size_ = 0;
};

// out = a * b for homogeneous transforms: the bottom rows are 0 0 0 1, so
// only the upper 3x4 block needs multiplying (36 products instead of 64).
inline void composeTransforms(const Matrix4& a, const Matrix4& b, Matrix4& out) {
  out.topLeftCorner<3, 4>().noalias() = a.topLeftCorner<3, 3>() * b.topLeftCorner<3, 4>();
  out.topRightCorner<3, 1>() += a.topRightCorner<3, 1>();
  out.row(3) << 0.0, 0.0, 0.0, 1.0;
}

// Copies a 4x4 given in the caller's ordering. Row-major when rowMajor is
// true, column-major otherwise.
inline Matrix4 matrixFromArray(const double* values, bool rowMajor) {
  Matrix4 m;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      m(r, c) = rowMajor ? values[r * 4 + c] : values[c * 4 + r];
    }
  }
  return m;
}

inline void matrixToArray(const Matrix4& m, double* values, bool rowMajor) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      (rowMajor ? values[r * 4 + c] : values[c * 4 + r]) = m(r, c);
    }
  }
}

}  // namespace kemo::internal::kinematics
