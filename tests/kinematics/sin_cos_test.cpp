// The joints' own sine and cosine: within an ulp of the C library's over the
// angles a robot meets and far beyond, exact where the C library is, and the
// same two or four at a time as one at a time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "kinematics/sin_cos.h"

namespace {

using kemo::kinematics::sinCos;
using kemo::kinematics::sinCosPair;

// Distance in units in the last place between two finite doubles.
int64_t ulpsApart(double a, double b) {
  if (a == b) {
    return 0;
  }
  int64_t ia;
  int64_t ib;
  std::memcpy(&ia, &a, sizeof a);
  std::memcpy(&ib, &b, sizeof b);
  ia = ia < 0 ? std::numeric_limits<int64_t>::min() - ia : ia;
  ib = ib < 0 ? std::numeric_limits<int64_t>::min() - ib : ib;
  return ia > ib ? ia - ib : ib - ia;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::vector<double> sampleAngles() {
  std::vector<double> angles = {0.0, -0.0, 1e-300, -1e-300, 1e-9, 0.7853981633974483, 1.5707963267948966,
                                3.141592653589793, -3.141592653589793, 4.71238898038469, 6.283185307179586,
                                1.5e6, -1.5e6, 1.7e6, 1e300};
  // Multiples of a quarter and an eighth turn and their neighbours, where the
  // reduction by pi/2 loses the most bits.
  for (int k = -2000; k <= 2000; ++k) {
    const double quarter = k * 1.5707963267948966;
    angles.insert(angles.end(), {quarter, std::nextafter(quarter, 1e9), std::nextafter(quarter, -1e9),
                                 k * 0.7853981633974483});
  }
  std::mt19937_64 random(7);
  for (const double range : {4.0, 100.0, 1.6e6}) {
    std::uniform_real_distribution<double> angle(-range, range);
    for (int i = 0; i < 100000; ++i) {
      angles.push_back(angle(random));
    }
  }
  return angles;
}

TEST(SinCos, WithinAnUlpOfTheCLibrary) {
  // glibc's sin and cos are correctly rounded in practice; other C
  // libraries may themselves be an ulp off.
#if defined(__GLIBC__)
  constexpr int64_t kAllowed = 1;
#else
  constexpr int64_t kAllowed = 2;
#endif
  int64_t worst = 0;
  for (const double x : sampleAngles()) {
    double s;
    double c;
    sinCos(x, s, c);
    const int64_t apart = std::max(ulpsApart(s, std::sin(x)), ulpsApart(c, std::cos(x)));
    ASSERT_LE(apart, kAllowed) << "at " << x;
    worst = std::max(worst, apart);
  }
  EXPECT_LE(worst, kAllowed);
}

TEST(SinCos, ExactWhereTheAnswerIs) {
  double s;
  double c;
  sinCos(0.0, s, c);
  EXPECT_TRUE(sameBits(s, 0.0));
  EXPECT_EQ(c, 1.0);
  sinCos(-0.0, s, c);
  EXPECT_TRUE(sameBits(s, -0.0));
  EXPECT_EQ(c, 1.0);
  sinCos(1e-300, s, c);
  EXPECT_EQ(s, 1e-300);
  EXPECT_EQ(c, 1.0);
  for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()}) {
    sinCos(bad, s, c);
    EXPECT_TRUE(std::isnan(s)) << bad;
    EXPECT_TRUE(std::isnan(c)) << bad;
  }
}

#if defined(KEMO_KINEMATICS_WIDE)
KEMO_KINEMATICS_AVX __attribute__((flatten)) void quad(const double* x, double* s, double* c) {
  kemo::kinematics::sinCosQuad(x, s, c);
}
#endif

TEST(SinCos, PairsAndQuadsGiveTheSameBitsAsOneAtATime) {
  std::vector<double> angles = sampleAngles();
  angles.insert(angles.end(), {std::numeric_limits<double>::quiet_NaN(), 0.3,
                               std::numeric_limits<double>::infinity(), -2.0});
  // Every angle meets a partner of each kind: pairs may mix a plain angle
  // with one near a quarter turn or beyond the reduction's range.
  for (size_t shift : {0, 1}) {
    for (size_t i = shift; i + 1 < angles.size(); i += 2) {
      double s[2];
      double c[2];
      sinCosPair(&angles[i], s, c);
      for (int k = 0; k < 2; ++k) {
        double s1;
        double c1;
        sinCos(angles[i + k], s1, c1);
        ASSERT_TRUE(sameBits(s[k], s1) && sameBits(c[k], c1)) << "at " << angles[i + k];
      }
    }
  }
#if defined(KEMO_KINEMATICS_WIDE)
  if (!kemo::kinematics::wideProductsAvailable()) {
    return;
  }
  for (size_t shift : {0, 1, 2, 3}) {
    for (size_t i = shift; i + 3 < angles.size(); i += 4) {
      double s[4];
      double c[4];
      quad(&angles[i], s, c);
      for (int k = 0; k < 4; ++k) {
        double s1;
        double c1;
        sinCos(angles[i + k], s1, c1);
        ASSERT_TRUE(sameBits(s[k], s1) && sameBits(c[k], c1)) << "at " << angles[i + k];
      }
    }
  }
#endif
}

}  // namespace
