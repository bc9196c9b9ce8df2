#include "runtime/trajectories/block_tridiagonal.h"

#include <cmath>
#include <string>

#include "runtime/entry/runtime_error.h"

namespace kemo::runtime::trajectories {

using entry::RuntimeError;

namespace {

// The inverse of a 2x2 pivot, or false when it has none with finite values.
// A zero or non-finite determinant refuses the pivot on every block, the
// first included: accepting it would hand infinite or NaN values back as a
// solution instead of letting the owner fall back to its general solver.
bool invertPivot(double m11, double m12, double m21, double m22, Block2& inverse) {
  const double det = m11 * m22 - m12 * m21;
  if (det == 0.0 || !std::isfinite(det)) {
    return false;
  }
  inverse(0, 0) = m22 / det;
  inverse(0, 1) = -m12 / det;
  inverse(1, 0) = -m21 / det;
  inverse(1, 1) = m11 / det;
  return inverse.allFinite();
}

// out = a * b, written out so that no temporary is made.
void multiply(const Block2& a, const Block2& b, Block2& out) {
  out(0, 0) = a(0, 0) * b(0, 0) + a(0, 1) * b(1, 0);
  out(0, 1) = a(0, 0) * b(0, 1) + a(0, 1) * b(1, 1);
  out(1, 0) = a(1, 0) * b(0, 0) + a(1, 1) * b(1, 0);
  out(1, 1) = a(1, 0) * b(0, 1) + a(1, 1) * b(1, 1);
}

}  // namespace

void MGrowArray::reshape(int32_t size) {
  if (size < 0) {
    throw RuntimeError("Negative array size: " + std::to_string(size));
  }
  if (static_cast<size_t>(size) > slots_.size()) {
    slots_.resize(static_cast<size_t>(size), Block2::Zero());
  }
  size_ = size;
}

void BlockTridiagonalMatrix2x2::reshape(int32_t rows, int32_t columns) {
  if (rows != columns) {
    throw RuntimeError("Matrix must be square");
  }
  blocks_ = rows / 2;
  const int64_t stored = blocks_ > 0 ? 12 * int64_t{blocks_} - 8 : 0;
  if (static_cast<size_t>(stored) > data_.size()) {
    data_.assign(static_cast<size_t>(stored), 0.0);
  } else {
    std::fill(data_.begin(), data_.begin() + stored, 0.0);
  }
}

bool BlockTridiagonalMatrix2x2::isInTridiagonalRange(int32_t r, int32_t c) {
  const int32_t distance = c / 2 - r / 2;
  return distance >= -1 && distance <= 1;
}

Block2& BlockTridiagonalMatrix2x2::getBlock(int32_t i, int32_t offset, Block2& out) const {
  const double* p = data_.data() + 12 * i + offset;
  out(0, 0) = p[0];
  out(0, 1) = p[1];
  out(1, 0) = p[2];
  out(1, 1) = p[3];
  return out;
}

bool BlockTridiagonalSolver2x2::setA(const TripletView& matrix) {
  if (matrix.rows != matrix.cols || matrix.cols % 2 != 0 || matrix.rows / 2 < 2) {
    return false;
  }
  if (!extractBlocks(matrix)) {
    return false;
  }
  return decompose();
}

bool BlockTridiagonalSolver2x2::extractBlocks(const TripletView& matrix) {
  const int32_t m = matrix.cols / 2;
  inversePivots_.reshape(m);
  reducedUpper_.reshape(m - 1);
  matrix_.reshape(matrix.rows, matrix.cols);
  for (int32_t k = 0; k < matrix.count; ++k) {
    const int32_t r = matrix.rowcols[2 * k];
    const int32_t c = matrix.rowcols[2 * k + 1];
    // Entries outside the matrix would land outside the store (or in the
    // wrong block); they refuse the system like any entry off the band.
    if (r < 0 || c < 0 || r >= 2 * m || c >= 2 * m || !BlockTridiagonalMatrix2x2::isInTridiagonalRange(r, c)) {
      return false;
    }
    matrix_.at(r, c) = matrix.values[k];
  }
  return true;
}

bool BlockTridiagonalSolver2x2::decompose() {
  const int32_t m = inversePivots_.size();
  matrix_.getBlock(0, BlockTridiagonalMatrix2x2::kDiagonal, diagonal_);
  matrix_.getBlock(0, BlockTridiagonalMatrix2x2::kUpper, upper_);
  if (!invertPivot(diagonal_(0, 0), diagonal_(0, 1), diagonal_(1, 0), diagonal_(1, 1), inversePivots_[0])) {
    return false;
  }
  multiply(inversePivots_[0], upper_, reducedUpper_[0]);
  for (int32_t i = 1; i < m; ++i) {
    const Block2& a = matrix_.getBlock(i, BlockTridiagonalMatrix2x2::kLower, lower_);
    const Block2& b = matrix_.getBlock(i, BlockTridiagonalMatrix2x2::kDiagonal, diagonal_);
    const Block2& x = reducedUpper_[i - 1];
    const double m11 = b(0, 0) - (a(0, 0) * x(0, 0) + a(0, 1) * x(1, 0));
    const double m12 = b(0, 1) - (a(0, 0) * x(0, 1) + a(0, 1) * x(1, 1));
    const double m21 = b(1, 0) - (a(1, 0) * x(0, 0) + a(1, 1) * x(1, 0));
    const double m22 = b(1, 1) - (a(1, 0) * x(0, 1) + a(1, 1) * x(1, 1));
    if (!invertPivot(m11, m12, m21, m22, inversePivots_[i])) {
      return false;
    }
    if (i < m - 1) {
      multiply(inversePivots_[i], matrix_.getBlock(i, BlockTridiagonalMatrix2x2::kUpper, upper_), reducedUpper_[i]);
    }
  }
  return true;
}

void BlockTridiagonalSolver2x2::solve(const double* b, int32_t bRows, int32_t bCols, double* x, int32_t xRows) {
  const int32_t m = inversePivots_.size();
  if (bCols != 1 || bRows != 2 * m || xRows < 2 * m) {
    throw RuntimeError("Dimension mismatch");
  }
  // b[2i], b[2i+1] are read before x[2i], x[2i+1] are written, so b and x
  // may be one array.
  substitute(
      x,
      [b](int32_t i, double& b0, double& b1) {
        b0 = b[2 * i];
        b1 = b[2 * i + 1];
      },
      [](int32_t, double, double) {});
}

bool TridiagonalSolver::decompose(int32_t n, const int32_t* rowcols, const double* values, int32_t count) {
  n_ = n;
  if (n % 2 != 0 || n / 2 < 2) {
    return false;
  }
  TripletView triplet;
  triplet.rows = n;
  triplet.cols = n;
  triplet.count = count;
  triplet.rowcols = rowcols;
  triplet.values = values;
  return solver_.setA(triplet);
}

void TridiagonalSolver::solve(const double* b, double* x) { solver_.solve(b, n_, 1, x, n_); }

}  // namespace kemo::runtime::trajectories
