#pragma once

#include <cstddef>

#include "kemo.h"

namespace kemo::kinematics {

// A view over a caller's array of stacked 6 x N Jacobian blocks, one per
// frame. Rows 0-2 are the linear part, rows 3-5 the angular part.
template <KemoMatrixOrdering Ordering>
class JacobianWrapper {
 public:
  JacobianWrapper(double* data, size_t columns, size_t frames)
      : data_(data), columns_(columns), frames_(frames), stride_(6 * columns) {}

  double& operator()(size_t frame, size_t row, size_t column) {
    double* block = data_ + frame * stride_;
    if constexpr (Ordering == KemoMatrixOrderingColumnMajor) {
      return block[column * 6 + row];
    } else {
      return block[row * columns_ + column];
    }
  }

  // How many frames the caller's array holds.
  size_t frames() const { return frames_; }

 private:
  double* data_;
  size_t columns_;
  size_t frames_;
  size_t stride_;
};

}  // namespace kemo::kinematics
