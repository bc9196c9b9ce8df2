#pragma once

// Sine and cosine of joint angles, two at a time. Every query turns each
// joint once, and the C library's sin and cos were the largest single cost
// of a frame query. These follow the classic argument reduction by pi/2 in
// three parts and the minimax kernels on [-pi/4, pi/4] (the ones of Sun's
// fdlibm); the result is within one unit in the last place of a correctly
// rounded one, and the same on every platform. Angles beyond 1.6e6 rad and
// non-finite ones go to the C library (so there they are as exact as it is).

#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kinematics/transform_products.h"

namespace kemo::kinematics {

namespace sin_cos_detail {

constexpr double kInvPio2 = 6.36619772367581382433e-01;  // 2 / pi
// pi/2 as 33 + 33 + 33 bits plus the rest: products of the leading parts
// with a quadrant count below 2^20 are exact.
constexpr double kPio2_1 = 1.57079632673412561417e+00, kPio2_1t = 6.07710050650619224932e-11;
constexpr double kPio2_2 = 6.07710050630396597660e-11, kPio2_2t = 2.02226624879595063154e-21;
constexpr double kPio2_3 = 2.02226624871116645580e-21, kPio2_3t = 8.47842766036889956997e-32;
constexpr double kRoundToInteger = 6755399441055744.0;  // 1.5 * 2^52: x + it - it rounds x to an integer
constexpr double kReducible = 1.6e6;                    // below 2^20 * pi/2

constexpr double S1 = -1.66666666666666324348e-01, S2 = 8.33333333332248946124e-03,
                 S3 = -1.98412698298579493134e-04, S4 = 2.75573137070700676789e-06,
                 S5 = -2.50507602534068634195e-08, S6 = 1.58969099521155010221e-10;
constexpr double C1 = 4.16666666666666019037e-02, C2 = -1.38888888888741095749e-03,
                 C3 = 2.48015872894767294178e-05, C4 = -2.75573143513906633035e-07,
                 C5 = 2.08757232129817482790e-09, C6 = -1.13596475577881948265e-11;

inline int biasedExponent(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return static_cast<int>((bits >> 52) & 0x7ff);
}

}  // namespace sin_cos_detail

// sine and cosine of x.
inline void sinCos(double x, double& sine, double& cosine) {
  using namespace sin_cos_detail;
  if (!(std::fabs(x) < kReducible)) {
    sine = std::sin(x);
    cosine = std::cos(x);
    return;
  }
  // x = n * pi/2 + (y0 + y1), |y0 + y1| <= pi/4, y1 the tail of y0.
  const double fn = (x * kInvPio2 + kRoundToInteger) - kRoundToInteger;
  double r = x - fn * kPio2_1;
  double w = fn * kPio2_1t;
  double y0 = r - w;
  const int exponent = biasedExponent(x);
  if (exponent - biasedExponent(y0) > 16) {
    // x lies close to a multiple of pi/2: more bits of pi/2 are needed.
    double t = r;
    w = fn * kPio2_2;
    r = t - w;
    w = fn * kPio2_2t - ((t - r) - w);
    y0 = r - w;
    if (exponent - biasedExponent(y0) > 49) {
      t = r;
      w = fn * kPio2_3;
      r = t - w;
      w = fn * kPio2_3t - ((t - r) - w);
      y0 = r - w;
    }
  }
  const double y1 = (r - y0) - w;
  const double z = y0 * y0;
  const double zz = z * z;
  const double sr = S2 + z * (S3 + z * S4) + z * zz * (S5 + z * S6);
  const double v = z * y0;
  const double s = y0 - ((z * (0.5 * y1 - v * sr) - y1) - v * S1);
  const double cr = z * (C1 + z * (C2 + z * C3)) + zz * zz * (C4 + z * (C5 + z * C6));
  const double hz = 0.5 * z;
  const double cw = 1.0 - hz;
  const double c = cw + (((1.0 - cw) - hz) + (z * cr - y0 * y1));
  switch (static_cast<int64_t>(fn) & 3) {
    case 0: sine = s; cosine = c; break;
    case 1: sine = c; cosine = -s; break;
    case 2: sine = -s; cosine = -c; break;
    default: sine = -c; cosine = s; break;
  }
}

// sines and cosines of x[0] and x[1], bit for bit as sinCos gives them.
inline void sinCosPair(const double* x, double* sines, double* cosines) {
#if defined(__SSE2__)
  using namespace sin_cos_detail;
  const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
  const __m128d X = _mm_loadu_pd(x);
  const __m128d absX = _mm_and_pd(X, absMask);
  const __m128d round = _mm_set1_pd(kRoundToInteger);
  const __m128d fn = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(X, _mm_set1_pd(kInvPio2)), round), round);
  const __m128d r = _mm_sub_pd(X, _mm_mul_pd(fn, _mm_set1_pd(kPio2_1)));
  const __m128d w = _mm_mul_pd(fn, _mm_set1_pd(kPio2_1t));
  const __m128d y0 = _mm_sub_pd(r, w);
  // The rare angles that need more than the first reduction step (or the C
  // library) take the one-at-a-time path.
  const __m128i exponentX = _mm_srli_epi64(_mm_castpd_si128(absX), 52);
  const __m128i exponentY = _mm_srli_epi64(_mm_castpd_si128(_mm_and_pd(y0, absMask)), 52);
  const __m128i lost = _mm_cmpgt_epi32(_mm_sub_epi32(exponentX, exponentY), _mm_set1_epi32(16));
  const __m128d reducible = _mm_cmplt_pd(absX, _mm_set1_pd(kReducible));
  if (_mm_movemask_epi8(lost) != 0 || _mm_movemask_pd(reducible) != 3) {
    sinCos(x[0], sines[0], cosines[0]);
    sinCos(x[1], sines[1], cosines[1]);
    return;
  }
  const auto k = [](double value) { return _mm_set1_pd(value); };
  const __m128d y1 = _mm_sub_pd(_mm_sub_pd(r, y0), w);
  const __m128d z = _mm_mul_pd(y0, y0);
  const __m128d zz = _mm_mul_pd(z, z);
  const __m128d sr =
      _mm_add_pd(_mm_add_pd(k(S2), _mm_mul_pd(z, _mm_add_pd(k(S3), _mm_mul_pd(z, k(S4))))),
                 _mm_mul_pd(_mm_mul_pd(z, zz), _mm_add_pd(k(S5), _mm_mul_pd(z, k(S6)))));
  const __m128d v = _mm_mul_pd(z, y0);
  const __m128d s = _mm_sub_pd(
      y0, _mm_sub_pd(_mm_sub_pd(_mm_mul_pd(z, _mm_sub_pd(_mm_mul_pd(k(0.5), y1), _mm_mul_pd(v, sr))), y1),
                     _mm_mul_pd(v, k(S1))));
  const __m128d cr = _mm_add_pd(
      _mm_mul_pd(z, _mm_add_pd(k(C1), _mm_mul_pd(z, _mm_add_pd(k(C2), _mm_mul_pd(z, k(C3)))))),
      _mm_mul_pd(_mm_mul_pd(zz, zz), _mm_add_pd(k(C4), _mm_mul_pd(z, _mm_add_pd(k(C5), _mm_mul_pd(z, k(C6)))))));
  const __m128d hz = _mm_mul_pd(k(0.5), z);
  const __m128d cw = _mm_sub_pd(k(1.0), hz);
  const __m128d c = _mm_add_pd(
      cw, _mm_add_pd(_mm_sub_pd(_mm_sub_pd(k(1.0), cw), hz), _mm_sub_pd(_mm_mul_pd(z, cr), _mm_mul_pd(y0, y1))));
  // Quadrant n & 3 of each lane: odd swaps sine and cosine; the sine is
  // negated in quadrants 2 and 3, the cosine in 1 and 2.
  const __m128i n = _mm_cvttpd_epi32(fn);
  const __m128i quadrant = _mm_and_si128(_mm_unpacklo_epi32(n, n), _mm_set1_epi32(3));
  const __m128d odd = _mm_castsi128_pd(
      _mm_cmpeq_epi32(_mm_and_si128(quadrant, _mm_set1_epi32(1)), _mm_set1_epi32(1)));
  const __m128d sineSide = _mm_or_pd(_mm_and_pd(odd, c), _mm_andnot_pd(odd, s));
  const __m128d cosineSide = _mm_or_pd(_mm_and_pd(odd, s), _mm_andnot_pd(odd, c));
  const __m128i signBit = _mm_set1_epi64x(static_cast<int64_t>(0x8000000000000000ULL));
  const __m128i sineNegative = _mm_and_si128(_mm_cmpgt_epi32(quadrant, _mm_set1_epi32(1)), signBit);
  const __m128i cosineNegative = _mm_and_si128(
      _mm_or_si128(_mm_cmpeq_epi32(quadrant, _mm_set1_epi32(1)), _mm_cmpeq_epi32(quadrant, _mm_set1_epi32(2))),
      signBit);
  _mm_storeu_pd(sines, _mm_xor_pd(sineSide, _mm_castsi128_pd(sineNegative)));
  _mm_storeu_pd(cosines, _mm_xor_pd(cosineSide, _mm_castsi128_pd(cosineNegative)));
#else
  sinCos(x[0], sines[0], cosines[0]);
  sinCos(x[1], sines[1], cosines[1]);
#endif
}

#if defined(KEMO_KINEMATICS_WIDE)
// sines and cosines of x[0] to x[3] in AVX, bit for bit as sinCos gives
// them. Called only from functions compiled for AVX.
KEMO_WIDE_VECTOR_TARGET inline void sinCosQuad(const double* x, double* sines, double* cosines) {
  using namespace sin_cos_detail;
  constexpr auto k = &WideProducts::constant;
  const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
  const __m256d X = _mm256_loadu_pd(x);
  const __m256d absX = _mm256_and_pd(X, absMask);
  const __m256d fn = _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(X, k(kInvPio2)), k(kRoundToInteger)), k(kRoundToInteger));
  const __m256d r = _mm256_sub_pd(X, _mm256_mul_pd(fn, k(kPio2_1)));
  const __m256d w = _mm256_mul_pd(fn, k(kPio2_1t));
  const __m256d y0 = _mm256_sub_pd(r, w);
  // sinCos reduces further when y0's exponent lies more than 16 below x's;
  // every such angle has |y0| < |x| / 2^16, so those (and a few more, for
  // which sinCos does what this does) go one at a time.
  const __m256d lost = _mm256_cmp_pd(_mm256_and_pd(y0, absMask), _mm256_mul_pd(absX, k(1.0 / 65536.0)), _CMP_LT_OQ);
  const __m256d reducible = _mm256_cmp_pd(absX, k(kReducible), _CMP_LT_OQ);
  if (_mm256_movemask_pd(lost) != 0 || _mm256_movemask_pd(reducible) != 15) {
    for (int i = 0; i < 4; ++i) {
      sinCos(x[i], sines[i], cosines[i]);
    }
    return;
  }
  const __m256d y1 = _mm256_sub_pd(_mm256_sub_pd(r, y0), w);
  const __m256d z = _mm256_mul_pd(y0, y0);
  const __m256d zz = _mm256_mul_pd(z, z);
  const __m256d sr =
      _mm256_add_pd(_mm256_add_pd(k(S2), _mm256_mul_pd(z, _mm256_add_pd(k(S3), _mm256_mul_pd(z, k(S4))))),
                    _mm256_mul_pd(_mm256_mul_pd(z, zz), _mm256_add_pd(k(S5), _mm256_mul_pd(z, k(S6)))));
  const __m256d v = _mm256_mul_pd(z, y0);
  const __m256d s = _mm256_sub_pd(
      y0, _mm256_sub_pd(
              _mm256_sub_pd(_mm256_mul_pd(z, _mm256_sub_pd(_mm256_mul_pd(k(0.5), y1), _mm256_mul_pd(v, sr))), y1),
              _mm256_mul_pd(v, k(S1))));
  const __m256d cr = _mm256_add_pd(
      _mm256_mul_pd(z, _mm256_add_pd(k(C1), _mm256_mul_pd(z, _mm256_add_pd(k(C2), _mm256_mul_pd(z, k(C3)))))),
      _mm256_mul_pd(_mm256_mul_pd(zz, zz),
                    _mm256_add_pd(k(C4), _mm256_mul_pd(z, _mm256_add_pd(k(C5), _mm256_mul_pd(z, k(C6)))))));
  const __m256d hz = _mm256_mul_pd(k(0.5), z);
  const __m256d cw = _mm256_sub_pd(k(1.0), hz);
  const __m256d c = _mm256_add_pd(
      cw, _mm256_add_pd(_mm256_sub_pd(_mm256_sub_pd(k(1.0), cw), hz),
                        _mm256_sub_pd(_mm256_mul_pd(z, cr), _mm256_mul_pd(y0, y1))));
  // Quadrant fn mod 4, exact in doubles: odd swaps sine and cosine; the sine
  // is negated in quadrants 2 and 3, the cosine in 1 and 2.
  const __m256d quadrant = _mm256_sub_pd(fn, _mm256_mul_pd(k(4.0), _mm256_floor_pd(_mm256_mul_pd(fn, k(0.25)))));
  const __m256d one = _mm256_cmp_pd(quadrant, k(1.0), _CMP_EQ_OQ);
  const __m256d two = _mm256_cmp_pd(quadrant, k(2.0), _CMP_EQ_OQ);
  const __m256d three = _mm256_cmp_pd(quadrant, k(3.0), _CMP_EQ_OQ);
  const __m256d odd = _mm256_or_pd(one, three);
  const __m256d sineSide = _mm256_blendv_pd(s, c, odd);
  const __m256d cosineSide = _mm256_blendv_pd(c, s, odd);
  const __m256d signBit = k(-0.0);
  _mm256_storeu_pd(sines, _mm256_xor_pd(sineSide, _mm256_and_pd(_mm256_or_pd(two, three), signBit)));
  _mm256_storeu_pd(cosines, _mm256_xor_pd(cosineSide, _mm256_and_pd(_mm256_or_pd(one, two), signBit)));
}
#endif

}  // namespace kemo::kinematics
