#pragma once

// The transform products of the frame loops in two widths. NarrowProducts
// are the ones of geometry.h (SSE2, two doubles at a time, or plain C++).
// WideProducts hold a whole 4x4 column in one AVX register and halve the
// arithmetic; they exist in x86-64 GCC and Clang builds and run only where
// the processor has AVX (wideProductsAvailable). Both take the same
// operations in the same order, without fused multiply-adds, so the frames
// are the same bits either way. Builds without wide vector paths (see
// platform/wide_vectors.h) keep to the narrow ones.

#include "kinematics/geometry.h"
#include "platform/wide_vectors.h"

#if defined(KEMO_PLATFORM_WIDE_VECTORS)
#define KEMO_KINEMATICS_WIDE 1
#include <immintrin.h>
#endif

namespace kemo::kinematics {

struct NarrowProducts {
  static KEMO_ALWAYS_INLINE inline void general(const Matrix4& a, const Matrix4& b, Matrix4& out) {
    composeTransforms(a, b, out);
  }
  static KEMO_ALWAYS_INLINE inline void affine(const Matrix4& a, const Matrix4& b, Matrix4& out) {
    composeAffine(a, b, out);
  }
  static KEMO_ALWAYS_INLINE inline void affine(const Matrix4& a, const BroadcastAffine& b, Matrix4& out) {
    composeAffine(a, b, out);
  }
  static KEMO_ALWAYS_INLINE inline void translation(const Matrix4& a, const Matrix4& b, Matrix4& out) {
    composeTranslation(a, b, out);
  }
  template <int Axis, Shift S>
  static KEMO_ALWAYS_INLINE inline void turn(const Matrix4& a, const Matrix4& b, Matrix4& out) {
    composeAxisRotation<Axis, S>(a, b, out);
  }
};

#if defined(KEMO_KINEMATICS_WIDE)

// Whether this processor (and its operating system) runs AVX.
inline bool wideProductsAvailable() { return KEMO_WIDE_VECTORS_AVAILABLE(); }

// Called only from functions compiled for AVX (KEMO_WIDE_VECTOR_TARGET and
// KEMO_FLATTEN), which take these inline.

struct WideProducts {
  static KEMO_WIDE_VECTOR_TARGET inline __m256d column(const Matrix4& m, int c) { return _mm256_loadu_pd(m.data() + 4 * c); }
  static KEMO_WIDE_VECTOR_TARGET inline void put(Matrix4& m, int c, __m256d v) { _mm256_storeu_pd(m.data() + 4 * c, v); }
  static KEMO_WIDE_VECTOR_TARGET inline __m256d splat(const double& x) { return _mm256_broadcast_sd(&x); }
  static KEMO_WIDE_VECTOR_TARGET inline __m256d constant(double x) { return _mm256_set1_pd(x); }
  static KEMO_WIDE_VECTOR_TARGET inline __m256d add(__m256d x, __m256d y) { return _mm256_add_pd(x, y); }
  static KEMO_WIDE_VECTOR_TARGET inline __m256d mul(__m256d x, __m256d y) { return _mm256_mul_pd(x, y); }

  static KEMO_WIDE_VECTOR_TARGET inline void general(const Matrix4& a, const Matrix4& b, Matrix4& out) {
    const __m256d a0 = column(a, 0), a1 = column(a, 1), a2 = column(a, 2), a3 = column(a, 3);
    for (int c = 0; c < 4; ++c) {
      put(out, c,
          add(add(mul(a0, splat(b(0, c))), mul(a1, splat(b(1, c)))),
              add(mul(a2, splat(b(2, c))), mul(a3, splat(b(3, c))))));
    }
  }
  static KEMO_WIDE_VECTOR_TARGET inline void affine(const Matrix4& a, const Matrix4& b, Matrix4& out) {
    const __m256d a0 = column(a, 0), a1 = column(a, 1), a2 = column(a, 2);
    for (int c = 0; c < 3; ++c) {
      put(out, c, add(add(mul(a0, splat(b(0, c))), mul(a1, splat(b(1, c)))), mul(a2, splat(b(2, c)))));
    }
    put(out, 3,
        add(add(mul(a0, splat(b(0, 3))), mul(a1, splat(b(1, 3)))), add(mul(a2, splat(b(2, 3))), column(a, 3))));
  }
  static KEMO_WIDE_VECTOR_TARGET inline void affine(const Matrix4& a, const BroadcastAffine& b, Matrix4& out) {
    const __m256d a0 = column(a, 0), a1 = column(a, 1), a2 = column(a, 2);
    for (int c = 0; c < 3; ++c) {
      const double* B = b.column(c);
      put(out, c, add(add(mul(a0, splat(B[0])), mul(a1, splat(B[2]))), mul(a2, splat(B[4]))));
    }
    const double* B = b.column(3);
    put(out, 3, add(add(mul(a0, splat(B[0])), mul(a1, splat(B[2]))), add(mul(a2, splat(B[4])), column(a, 3))));
  }
  static KEMO_WIDE_VECTOR_TARGET inline void translation(const Matrix4& a, const Matrix4& b, Matrix4& out) {
    const __m256d a0 = column(a, 0), a1 = column(a, 1), a2 = column(a, 2);
    put(out, 0, a0);
    put(out, 1, a1);
    put(out, 2, a2);
    put(out, 3,
        add(add(mul(a0, splat(b(0, 3))), mul(a1, splat(b(1, 3)))), add(mul(a2, splat(b(2, 3))), column(a, 3))));
  }
  template <int Axis, Shift S>
  static KEMO_WIDE_VECTOR_TARGET inline void turn(const Matrix4& a, const Matrix4& b, Matrix4& out) {
    constexpr int lo = Axis == 0 ? 1 : 0;
    constexpr int hi = Axis == 2 ? 1 : 2;
    const __m256d aLo = column(a, lo), aHi = column(a, hi);
    put(out, Axis, column(a, Axis));
    put(out, lo, add(mul(aLo, splat(b(lo, lo))), mul(aHi, splat(b(hi, lo)))));
    put(out, hi, add(mul(aLo, splat(b(lo, hi))), mul(aHi, splat(b(hi, hi)))));
    if constexpr (S == Shift::None) {
      put(out, 3, column(a, 3));
    } else if constexpr (S == Shift::AlongAxis) {
      put(out, 3, add(mul(column(a, Axis), splat(b(Axis, 3))), column(a, 3)));
    } else {
      put(out, 3,
          add(add(mul(column(a, 0), splat(b(0, 3))), mul(column(a, 1), splat(b(1, 3)))),
              add(mul(column(a, 2), splat(b(2, 3))), column(a, 3))));
    }
  }
};

#else

inline bool wideProductsAvailable() { return false; }

#endif

}  // namespace kemo::kinematics
