#pragma once
// Symmetric systems whose matrix is block tridiagonal with 2x2 blocks (pairs
// of consecutive variables form one block), solved by block elimination in
// time linear in the dimension. The usual minimum-jerk problem (velocity and
// acceleration of every interior waypoint free) has exactly this shape.

#include <Eigen/Core>
#include <cstdint>
#include <vector>

#include "platform/compiler.h"
#include "runtime/trajectories/sparse_solver.h"

namespace kemo::runtime::trajectories {

using Block2 = Eigen::Matrix2d;

// A list of 2x2 matrices that only grows its storage: a smaller size keeps
// the matrices beyond it for the next use, so equal-sized uses allocate
// nothing.
class MGrowArray {
 public:
  void reshape(int32_t size);
  int32_t size() const { return size_; }
  Block2& operator[](int32_t i) { return slots_[static_cast<size_t>(i)]; }
  const Block2& operator[](int32_t i) const { return slots_[static_cast<size_t>(i)]; }

 private:
  std::vector<Block2> slots_;
  int32_t size_ = 0;
};

// A 2m x 2m matrix of which only the three block diagonals are stored: block
// row i keeps its lower block A_i (i >= 1) at 12i - 4, its diagonal block B_i
// at 12i and its upper block C_i (i <= m - 2) at 12i + 4, four values each
// (a11, a12, a21, a22).
class BlockTridiagonalMatrix2x2 {
 public:
  static constexpr int32_t kLower = -4;
  static constexpr int32_t kDiagonal = 0;
  static constexpr int32_t kUpper = 4;

  // Raises "Matrix must be square" unless rows == columns. An odd size loses
  // its last row. The stored part is zeroed; storage only grows.
  void reshape(int32_t rows, int32_t columns);

  // True when element (r, c) lies in the stored band.
  static bool isInTridiagonalRange(int32_t r, int32_t c);
  // The stored element (r, c); (r, c) must be in the band.
  double& at(int32_t r, int32_t c) {
    return data_[static_cast<size_t>(12 * (r / 2) + 4 * (c / 2 - r / 2) + 2 * (r % 2) + (c % 2))];
  }
  // Fills `out` with the block at 12i + offset and returns it.
  Block2& getBlock(int32_t i, int32_t offset, Block2& out) const;
  const double* data() const { return data_.data(); }

 private:
  std::vector<double> data_;
  int32_t blocks_ = 0;
};

// Block Thomas algorithm: pivots D_i = B_i - A_i X_{i-1} with
// X_i = D_i^-1 C_i, kept as their inverses.
class BlockTridiagonalSolver2x2 {
 public:
  // Takes the matrix and factorises it. False for a non-square or odd
  // matrix, fewer than two blocks, an entry outside the band, or a pivot
  // that cannot be inverted.
  bool setA(const TripletView& matrix);

  // x = A^-1 b. b must be a 2m x 1 vector and x hold at least 2m values,
  // otherwise "Dimension mismatch" is raised. b and x may be the same array.
  void solve(const double* b, int32_t bRows, int32_t bCols, double* x, int32_t xRows);

  bool extractBlocks(const TripletView& matrix);
  bool decompose();

  // The forward and backward substitution with the kept factorisation,
  // x = A^-1 b, for the m blocks of the factorised matrix. rhs(i, b0, b1) supplies block i
  // of b when the forward pass reaches it; solved(i, x0, x1) is called once
  // block i of x is final (x0, x1), for i = m-1 down to 0. solve() and the caching
  // minimum-jerk re-solve both run this one code, so their results agree
  // bit for bit. The block just computed stays in registers for the next
  // one: each step waits for the arithmetic of the one before and not for
  // a store and reload of it. Inlined into each user, so that what the
  // callbacks accumulate stays in registers.
  template <class Rhs, class Solved>
  KEMO_ALWAYS_INLINE void substitute(double* x, Rhs&& rhs, Solved&& solved) const;

 private:
  BlockTridiagonalMatrix2x2 matrix_;
  Block2 diagonal_;
  Block2 upper_;
  Block2 lower_;
  MGrowArray inversePivots_;
  MGrowArray reducedUpper_;
};

// The block solver behind the SparseSolver interface: refuses an odd
// dimension or fewer than two blocks before looking at the entries.
class TridiagonalSolver final : public SparseSolver {
 public:
  bool decompose(int32_t n, const int32_t* rowcols, const double* values, int32_t count) override;
  void solve(const double* b, double* x) override;

  const BlockTridiagonalSolver2x2& blockSolver() const { return solver_; }

 private:
  BlockTridiagonalSolver2x2 solver_;
  int32_t n_ = 0;
};

template <class Rhs, class Solved>
KEMO_ALWAYS_INLINE inline void BlockTridiagonalSolver2x2::substitute(double* x, Rhs&& rhs, Solved&& solved) const {
  const int32_t m = inversePivots_.size();
  // Lower block A_i at 12i - 4 of the store: a11, a12, a21, a22.
  const double* const store = matrix_.data();
  double r0;
  double r1;
  rhs(int32_t{0}, r0, r1);
  double y0 = inversePivots_[0](0, 0) * r0 + inversePivots_[0](0, 1) * r1;
  double y1 = inversePivots_[0](1, 0) * r0 + inversePivots_[0](1, 1) * r1;
  x[0] = y0;
  x[1] = y1;
  for (int32_t i = 1; i < m; ++i) {
    rhs(i, r0, r1);
    const double* a = store + 12 * i - 4;
    r0 = r0 - (a[0] * y0 + a[1] * y1);
    r1 = r1 - (a[2] * y0 + a[3] * y1);
    const Block2& d = inversePivots_[i];
    y0 = d(0, 0) * r0 + d(0, 1) * r1;
    y1 = d(1, 0) * r0 + d(1, 1) * r1;
    x[2 * i] = y0;
    x[2 * i + 1] = y1;
  }
  // One call site for solved, so that it is inlined whole.
  double z0 = y0;
  double z1 = y1;
  for (int32_t i = m - 1;;) {
    solved(i, z0, z1);
    if (--i < 0) {
      break;
    }
    const Block2& u = reducedUpper_[i];
    const double w1 = x[2 * i + 1] - (u(1, 0) * z0 + u(1, 1) * z1);
    const double w0 = x[2 * i] - (u(0, 0) * z0 + u(0, 1) * z1);
    x[2 * i + 1] = w1;
    x[2 * i] = w0;
    z0 = w0;
    z1 = w1;
  }
}

}  // namespace kemo::runtime::trajectories
