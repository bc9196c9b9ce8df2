#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <cstddef>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <vector>

// The transform products sit in the innermost loop of every frame query;
// the compiler's size heuristics would otherwise keep some of them out of
// line, one call per frame: they are always inlined.
#include "platform/compiler.h"

namespace kemo::kinematics {

// Every transform of the robot model: a 4x4 homogeneous matrix, column-major.
using Matrix4 = Eigen::Matrix4d;

// Allocates on 64-byte boundaries: a 4x4 of doubles then fills exactly two
// cache lines and no 32-byte column load straddles two, wherever the heap
// happens to place a list.
template <typename T>
struct CacheLineAllocator {
  using value_type = T;
  static constexpr std::align_val_t kAlignment{64};
  CacheLineAllocator() = default;
  template <typename U>
  CacheLineAllocator(const CacheLineAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlignment)); }
  void deallocate(T* p, size_t) { ::operator delete(p, kAlignment); }
  template <typename U>
  bool operator==(const CacheLineAllocator<U>&) const { return true; }
  template <typename U>
  bool operator!=(const CacheLineAllocator<U>&) const { return false; }
};

// Lists of computed frames (query results and scratch).
using Frames = std::vector<Matrix4, CacheLineAllocator<Matrix4>>;
// An element's own output transforms: one small list per element, where
// cache-line placement would cost more to allocate than it saves.
using Transforms = std::vector<Matrix4>;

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

// out = a * b, a full 4x4 product (inputs are not assumed to be rigid
// transforms). out must not alias a or b. Written out by columns because
// this is the innermost step of every frame computation, and the generic
// product is not inlined.
KEMO_ALWAYS_INLINE inline void composeTransforms(const Matrix4& a, const Matrix4& b, Matrix4& out) {
  const double* A = a.data();
  const double* B = b.data();
  double* O = out.data();
#if defined(__SSE2__)
  // Matrix4d storage is 16-byte aligned: each column is two aligned pairs.
  const __m128d a0l = _mm_load_pd(A), a0h = _mm_load_pd(A + 2);
  const __m128d a1l = _mm_load_pd(A + 4), a1h = _mm_load_pd(A + 6);
  const __m128d a2l = _mm_load_pd(A + 8), a2h = _mm_load_pd(A + 10);
  const __m128d a3l = _mm_load_pd(A + 12), a3h = _mm_load_pd(A + 14);
  for (int c = 0; c < 4; ++c) {
    const __m128d b0 = _mm_set1_pd(B[4 * c]);
    const __m128d b1 = _mm_set1_pd(B[4 * c + 1]);
    const __m128d b2 = _mm_set1_pd(B[4 * c + 2]);
    const __m128d b3 = _mm_set1_pd(B[4 * c + 3]);
    const __m128d lo = _mm_add_pd(_mm_add_pd(_mm_mul_pd(a0l, b0), _mm_mul_pd(a1l, b1)),
                                  _mm_add_pd(_mm_mul_pd(a2l, b2), _mm_mul_pd(a3l, b3)));
    const __m128d hi = _mm_add_pd(_mm_add_pd(_mm_mul_pd(a0h, b0), _mm_mul_pd(a1h, b1)),
                                  _mm_add_pd(_mm_mul_pd(a2h, b2), _mm_mul_pd(a3h, b3)));
    _mm_store_pd(O + 4 * c, lo);
    _mm_store_pd(O + 4 * c + 2, hi);
  }
#else
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      O[4 * c + r] = (A[r] * B[4 * c] + A[4 + r] * B[4 * c + 1]) + (A[8 + r] * B[4 * c + 2] + A[12 + r] * B[4 * c + 3]);
    }
  }
#endif
}

// The products below give the entries of composeTransforms bit for bit
// (finite values), skipping the terms that a known zero or one in b makes
// exact. Each writes out by columns; out must not alias a or b.

// out = a * b for b whose last row is 0 0 0 1 (any rigid or affine
// transform): a's last column only moves the translation.
KEMO_ALWAYS_INLINE inline void composeAffine(const Matrix4& a, const Matrix4& b, Matrix4& out) {
  for (int c = 0; c < 3; ++c) {
    out.col(c) = (a.col(0) * b(0, c) + a.col(1) * b(1, c)) + a.col(2) * b(2, c);
  }
  out.col(3) = (a.col(0) * b(0, 3) + a.col(1) * b(1, 3)) + (a.col(2) * b(2, 3) + a.col(3));
}

// How the translation p of a turning transform [rotation about an axis | p]
// lies: p = 0, p along the axis, or anywhere.
enum class Shift { None, AlongAxis, Any };

// out = a * b for b = [rotation about Axis (0 x, 1 y, 2 z) | p] with last row
// 0 0 0 1: the axis column carries over, the other two mix two columns.
template <int Axis, Shift S = Shift::Any>
KEMO_ALWAYS_INLINE inline void composeAxisRotation(const Matrix4& a, const Matrix4& b, Matrix4& out) {
  constexpr int lo = Axis == 0 ? 1 : 0;
  constexpr int hi = Axis == 2 ? 1 : 2;
  out.col(Axis) = a.col(Axis);
  out.col(lo) = a.col(lo) * b(lo, lo) + a.col(hi) * b(hi, lo);
  out.col(hi) = a.col(lo) * b(lo, hi) + a.col(hi) * b(hi, hi);
  if constexpr (S == Shift::None) {
    out.col(3) = a.col(3);
  } else if constexpr (S == Shift::AlongAxis) {
    out.col(3) = a.col(Axis) * b(Axis, 3) + a.col(3);
  } else {
    out.col(3) = (a.col(0) * b(0, 3) + a.col(1) * b(1, 3)) + (a.col(2) * b(2, 3) + a.col(3));
  }
}

// Two doubles side by side: one SSE2 register where there is one, else a
// plain pair, so the products below are written once for both.
#if defined(__SSE2__)
struct Pair {
  __m128d v;
};
KEMO_ALWAYS_INLINE inline Pair loadPair(const double* p) { return {_mm_load_pd(p)}; }
KEMO_ALWAYS_INLINE inline Pair splat(double x) { return {_mm_set1_pd(x)}; }
KEMO_ALWAYS_INLINE inline void storePair(double* p, Pair x) { _mm_store_pd(p, x.v); }
KEMO_ALWAYS_INLINE inline Pair operator+(Pair x, Pair y) { return {_mm_add_pd(x.v, y.v)}; }
KEMO_ALWAYS_INLINE inline Pair operator*(Pair x, Pair y) { return {_mm_mul_pd(x.v, y.v)}; }
#else
struct Pair {
  double v0, v1;
};
inline Pair loadPair(const double* p) { return {p[0], p[1]}; }
inline Pair splat(double x) { return {x, x}; }
inline void storePair(double* p, Pair x) {
  p[0] = x.v0;
  p[1] = x.v1;
}
inline Pair operator+(Pair x, Pair y) { return {x.v0 + y.v0, x.v1 + y.v1}; }
inline Pair operator*(Pair x, Pair y) { return {x.v0 * y.v0, x.v1 * y.v1}; }
#endif

// Rows 0-2 of an affine transform's four columns with every entry stored
// twice, so a product multiplies by it straight from memory instead of
// broadcasting each entry on every use. Made once, when the model is built,
// for transforms that do not change.
struct alignas(16) BroadcastAffine {
  double e[24];  // entry (r, c), r < 3, at e[6 * c + 2 * r] and the next

  double* column(int c) { return e + 6 * c; }
  const double* column(int c) const { return e + 6 * c; }
  void set(int r, int c, double value) { e[6 * c + 2 * r] = e[6 * c + 2 * r + 1] = value; }
  static BroadcastAffine of(const Matrix4& t) {
    BroadcastAffine b;
    for (int c = 0; c < 4; ++c) {
      for (int r = 0; r < 3; ++r) {
        b.set(r, c, t(r, c));
      }
    }
    return b;
  }
};

// out = a * b, entry for entry as composeAffine computes it.
KEMO_ALWAYS_INLINE inline void composeAffine(const Matrix4& a, const BroadcastAffine& b, Matrix4& out) {
  const double* A = a.data();
  double* O = out.data();
  const Pair a0l = loadPair(A), a0h = loadPair(A + 2), a1l = loadPair(A + 4), a1h = loadPair(A + 6);
  const Pair a2l = loadPair(A + 8), a2h = loadPair(A + 10);
  for (int c = 0; c < 3; ++c) {
    const double* B = b.column(c);
    const Pair b0 = loadPair(B), b1 = loadPair(B + 2), b2 = loadPair(B + 4);
    storePair(O + 4 * c, (a0l * b0 + a1l * b1) + a2l * b2);
    storePair(O + 4 * c + 2, (a0h * b0 + a1h * b1) + a2h * b2);
  }
  const double* B = b.column(3);
  const Pair b0 = loadPair(B), b1 = loadPair(B + 2), b2 = loadPair(B + 4);
  storePair(O + 12, (a0l * b0 + a1l * b1) + (a2l * b2 + loadPair(A + 12)));
  storePair(O + 14, (a0h * b0 + a1h * b1) + (a2h * b2 + loadPair(A + 14)));
}

// Columns lo and hi of f * [rotation about Axis | p] into m, entry for
// entry as composeAxisRotation computes them: fTurning holds f's own
// columns lo and hi (rows 0-2 of lo, then of hi, stored twice like m's),
// and the rotation's entries are read from t.
template <int Axis>
KEMO_ALWAYS_INLINE inline void turnColumns(const double* fTurning, const Matrix4& t, BroadcastAffine& m) {
  constexpr int lo = Axis == 0 ? 1 : 0;
  constexpr int hi = Axis == 2 ? 1 : 2;
  const Pair loLo = splat(t(lo, lo)), hiLo = splat(t(hi, lo)), loHi = splat(t(lo, hi)), hiHi = splat(t(hi, hi));
  double* mLo = m.column(lo);
  double* mHi = m.column(hi);
  for (int r = 0; r < 3; ++r) {
    const Pair fLo = loadPair(fTurning + 2 * r);
    const Pair fHi = loadPair(fTurning + 6 + 2 * r);
    storePair(mLo + 2 * r, fLo * loLo + fHi * hiLo);
    storePair(mHi + 2 * r, fLo * loHi + fHi * hiHi);
  }
}

// out = a * b for b = [identity | p] with last row 0 0 0 1.
KEMO_ALWAYS_INLINE inline void composeTranslation(const Matrix4& a, const Matrix4& b, Matrix4& out) {
  out.leftCols<3>() = a.leftCols<3>();
  out.col(3) = (a.col(0) * b(0, 3) + a.col(1) * b(1, 3)) + (a.col(2) * b(2, 3) + a.col(3));
}

// Whether t's last row is exactly 0 0 0 1, so composeAffine applies.
inline bool isAffine(const Matrix4& t) {
  return t(3, 0) == 0.0 && t(3, 1) == 0.0 && t(3, 2) == 0.0 && t(3, 3) == 1.0;
}

// out = a * b by the cheapest product that b's last row allows, for a b
// whose form is only known when the product is taken.
KEMO_ALWAYS_INLINE inline void composeLive(const Matrix4& a, const Matrix4& b, Matrix4& out) {
  if (isAffine(b)) {
    composeAffine(a, b, out);
  } else {
    composeTransforms(a, b, out);
  }
}

// A pure translation.
inline Matrix4 translationMatrix(double x, double y, double z) {
  Matrix4 t = Matrix4::Identity();
  t.topRightCorner<3, 1>() << x, y, z;
  return t;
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

}  // namespace kemo::kinematics
