// The quintic segment that both minimum-jerk solvers write and both
// evaluators read: it meets its six boundary values, and computing two
// segments at once in vector lanes gives the bits of one at a time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "math/quintic_segment.h"
#include "platform/compiler.h"

namespace kemo_test {
namespace {

using kemo::math::quinticCoefficients;
using kemo::math::quinticSegment;
using kemo::math::quinticState;

TEST(QuinticSegment, MeetsItsBoundaryValues) {
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> value(-5.0, 5.0);
  std::uniform_real_distribution<double> duration(0.01, 10.0);
  for (int round = 0; round < 200; ++round) {
    double w[6];
    for (double& x : w) {
      x = value(random);
    }
    const double T = duration(random);
    double c[6];
    quinticSegment(w, 1.0 / T, c);
    double start[3];
    double end[3];
    quinticState(c, 0.0, start[0], start[1], start[2]);
    quinticState(c, T, end[0], end[1], end[2]);
    // The sums of the terms' magnitudes at the end: the rounding scale.
    double magnitudes[6];
    for (int j = 0; j < 6; ++j) {
      magnitudes[j] = std::abs(c[j]);
    }
    double scale[3];
    quinticState(magnitudes, T, scale[0], scale[1], scale[2]);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(start[k], w[k]) << "round " << round << " start " << k;
      EXPECT_NEAR(end[k], w[3 + k], 1e-12 * (scale[k] + std::abs(w[3 + k]))) << "round " << round << " end " << k;
    }
  }
}

TEST(QuinticSegment, RestToRestIsTheTextbookQuintic) {
  const double w[6] = {1.0, 0.0, 0.0, 3.0, 0.0, 0.0};
  double c[6];
  quinticSegment(w, 0.5, c);  // T = 2, d = 2
  EXPECT_DOUBLE_EQ(c[0], 6.0 * 2.0 / 32.0);
  EXPECT_DOUBLE_EQ(c[1], -15.0 * 2.0 / 16.0);
  EXPECT_DOUBLE_EQ(c[2], 10.0 * 2.0 / 8.0);
  EXPECT_EQ(c[3], 0.0);
  EXPECT_EQ(c[4], 0.0);
  EXPECT_EQ(c[5], 1.0);
}

TEST(QuinticSegment, VectorLanesGiveTheScalarBits) {
  using Pair = double KEMO_VECTOR_SIZE(16);
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> value(-1e3, 1e3);
  std::uniform_real_distribution<double> inverse(1e-3, 1e3);
  for (int round = 0; round < 1000; ++round) {
    double w[2][6];
    double x[2];
    for (int lane = 0; lane < 2; ++lane) {
      for (double& v : w[lane]) {
        v = value(random);
      }
      x[lane] = inverse(random);
    }
    const auto pair = [&](int k) { return Pair{w[0][k], w[1][k]}; };
    Pair c5, c4, c3, c2;
    quinticCoefficients(pair(0), pair(1), pair(2), pair(3), pair(4), pair(5), Pair{x[0], x[1]}, c5, c4, c3, c2);
    for (int lane = 0; lane < 2; ++lane) {
      double c[6];
      quinticSegment(w[lane], x[lane], c);
      const double fromLanes[4] = {c5[lane], c4[lane], c3[lane], c2[lane]};
      EXPECT_EQ(std::memcmp(fromLanes, c, sizeof fromLanes), 0) << "round " << round << " lane " << lane;
    }
  }
}

}  // namespace
}  // namespace kemo_test
