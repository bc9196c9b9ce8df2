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
  // glibc's sin and cos are correctly rounded in practice. Other C libraries
  // may themselves be an ulp off, and MinGW's (the x87 instructions) loses
  // bits next to multiples of pi/2, where the answer is tiny, and on large
  // angles: there it is no reference, and
  // HardPointsGiveTheCorrectlyRoundedValues checks such points instead.
#if defined(__GLIBC__)
  constexpr int64_t kAllowed = 1;
  constexpr double kReferenceFrom = 0.0;
  constexpr double kReferenceUpTo = std::numeric_limits<double>::infinity();
#else
  constexpr int64_t kAllowed = 2;
  constexpr double kReferenceFrom = 1e-3;
  constexpr double kReferenceUpTo = 1e3;
#endif
  int64_t worst = 0;
  for (const double x : sampleAngles()) {
    if (std::fabs(x) > kReferenceUpTo) {
      continue;
    }
    double s;
    double c;
    sinCos(x, s, c);
    const double referenceSin = std::sin(x);
    const double referenceCos = std::cos(x);
    const int64_t apart = std::max(std::fabs(referenceSin) >= kReferenceFrom ? ulpsApart(s, referenceSin) : 0,
                                   std::fabs(referenceCos) >= kReferenceFrom ? ulpsApart(c, referenceCos) : 0);
    ASSERT_LE(apart, kAllowed) << "at " << x;
    worst = std::max(worst, apart);
  }
  EXPECT_LE(worst, kAllowed);
}

// Where the reduction by pi/2 is hardest (multiples of a quarter turn and
// their neighbours, the largest angles reduced here), against correctly
// rounded values, so every platform checks them whatever its C library
// does. Beyond 1.6e6 rad the C library answers, so those are left out.
TEST(SinCos, HardPointsGiveTheCorrectlyRoundedValues) {
  struct Point {
    double x;
    double sin;
    double cos;
  };
  const Point points[] = {
      {1.5707963267948966, 1.0, 6.123233995736766e-17},
      {3.141592653589793, 1.2246467991473532e-16, -1.0},
      {-3.141592653589793, -1.2246467991473532e-16, -1.0},
      {4.71238898038469, -1.0, -1.8369701987210297e-16},
      {6.283185307179586, -2.4492935982947064e-16, 1.0},
      {4.712388980384691, -1.0, 7.044813998280222e-16},
      {4.712388980384689, -1.0, -1.0718754395722282e-15},
      {10.995574287564276, -1.0, -4.286263797015736e-16},
      {10.995574287564278, -1.0, 1.3477304596986769e-15},
      {10.995574287564274, -1.0, -2.2049832191018243e-15},
      {1572.3671231216915, 1.0, -4.43163076048424e-15},
      {1572.3671231216917, 1.0, -2.318053062037163e-13},
      {1572.3671231216913, 1.0, 2.2294204468274782e-13},
      {-3141.592653589793, 3.2141664592756335e-13, 1.0},
      {-3141.5926535897925, 7.761639968140275e-13, 1.0},
      {-3141.5926535897934, -1.3333070495890074e-13, 1.0},
      {1500000.0, 0.5109987142462677, -0.8595814760909295},
  };
  for (const Point& point : points) {
    double s;
    double c;
    sinCos(point.x, s, c);
    EXPECT_LE(ulpsApart(s, point.sin), 1) << "sin at " << point.x;
    EXPECT_LE(ulpsApart(c, point.cos), 1) << "cos at " << point.x;
  }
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
KEMO_WIDE_VECTOR_TARGET KEMO_FLATTEN void quad(const double* x, double* s, double* c) {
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
