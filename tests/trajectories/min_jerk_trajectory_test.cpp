// Evaluating a minimum-jerk trajectory: clamped sampling (the segment search
// itself is tested in tests/math), exact extrema at every time and distance
// scale, and rescaling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "trajectories/min_jerk_trajectory.h"
#include "trajectories/trajectory_test_support.h"

namespace kemo_test {
namespace {

using kemo::trajectories::ExtremaResult;
using kemo::trajectories::kAcceleration;
using kemo::trajectories::kPosition;
using kemo::trajectories::kVelocity;
using kemo::trajectories::makeMinJerkTrajectory;
using kemo::trajectories::MinJerkTrajectory;

// Checks a minimum-jerk trajectory against closed-form answers and against its own sampled values.
// Trajectories come from waypoints through makeMinJerkTrajectory or directly from polynomial
// coefficients, and are then queried with sample, getExtrema and getMaxAbs. Sampling remembers a
// segment from one call to the next and rescale changes the trajectory in place, so the order of
// calls within a test is part of what it checks. The helper builds a move from 0 at time 0 whose
// null velocities and accelerations leave both ends at rest.
std::unique_ptr<MinJerkTrajectory> restToRest(double distance, double duration) {
  const double p[2] = {0.0, distance}, t[2] = {0.0, duration};
  return makeMinJerkTrajectory(2, p, nullptr, nullptr, t);
}

TEST(MinJerkTrajectory, SamplingClampsToTheEnds) {
  const double p[3] = {1.0, 3.0, 2.0}, t[3] = {1.0, 2.0, 4.0};
  auto trajectory = makeMinJerkTrajectory(3, p, nullptr, nullptr, t);
  // Each State starts as NaN, which compares unequal even to itself, so an output that sample left
  // unwritten would fail the comparisons below.
  State before, first, middle, after, last, again;
  trajectory->sample(-10.0, &before.position, &before.velocity, &before.acceleration);
  trajectory->sample(1.0, &first.position, &first.velocity, &first.acceleration);
  EXPECT_EQ(before.position, first.position);
  EXPECT_EQ(before.velocity, first.velocity);
  EXPECT_EQ(before.acceleration, first.acceleration);
  // Exact, because local time is 0 at the start of a segment and only the constant coefficient
  // remains.
  EXPECT_EQ(first.position, 1.0);
  // Taken while the search is still near the start, and kept to compare with the same query after
  // the jump past the end.
  trajectory->sample(1.5, &middle.position, &middle.velocity, &middle.acceleration);

  // The last segment runs from 2 to 4, so this evaluates the whole polynomial at local time 2;
  // rounding there is why the next checks allow a tolerance.
  trajectory->sample(4.0, &last.position, &last.velocity, &last.acceleration);
  EXPECT_NEAR(last.position, 2.0, 1e-12);  // the last time is in the last segment
  EXPECT_NEAR(last.velocity, 0.0, 1e-12);
  trajectory->sample(1e9, &after.position, &after.velocity, &after.acceleration);
  EXPECT_EQ(after.position, last.position);
  EXPECT_EQ(after.velocity, last.velocity);

  // The segment remembered from the end leads the search back to the first
  // segment: the same bits as before the jump.
  trajectory->sample(1.5, &again.position, &again.velocity, &again.acceleration);
  EXPECT_EQ(again.position, middle.position);
  EXPECT_EQ(again.velocity, middle.velocity);
  EXPECT_EQ(again.acceleration, middle.acceleration);
  // Duration is last time minus first, 4 - 1 = 3, not the last time itself.
  EXPECT_NEAR(trajectory->getDuration(), 3.0, 0.0);
}

// A rest-to-rest move of distance d over T: velocity peaks at 1.875 d/T
// (midpoint), acceleration at 10/sqrt(3) d/T^2. Slow, long, tiny and fast
// moves all find the same shape; fixed thresholds lose it for slow moves.
TEST(MinJerkTrajectory, ExtremaOfRestToRestAtEveryScale) {
  // Pairs of distance and duration. The peaks span many orders of magnitude: {1e-4, 1e3} peaks at
  // a velocity of 1.875e-7, while {1e3, 1e-2} reaches an acceleration of about 5.8e7.
  const double scales[][2] = {{1, 1}, {1, 200}, {1e-4, 1e3}, {1e3, 1e-2}, {5, 1e4}, {-2, 0.5}, {1e-6, 1e-6}};
  for (const auto& s : scales) {
    const double d = s[0], T = s[1];
    SCOPED_TRACE(testing::Message() << "distance " << d << " over " << T << " s");
    auto trajectory = restToRest(d, T);
    double low, high, vmax, amax;
    ASSERT_EQ(trajectory->getExtrema(kPosition, &low, &high), ExtremaResult::Found);
    // A negative distance swaps the roles of the ends: for d = -2 the low is the end position -2
    // and the high is the start, 0.
    EXPECT_NEAR(low, std::min(0.0, d), 1e-12 * std::fabs(d));
    EXPECT_NEAR(high, std::max(0.0, d), 1e-12 * std::fabs(d));
    ASSERT_EQ(trajectory->getMaxAbs(kVelocity, &vmax), ExtremaResult::Found);
    // With u = t/T the velocity is 30 d/T u^2 (1-u)^2, which at u = 0.5 gives 30/16 = 1.875 d/T.
    // The tolerance carries the same d/T factor, so each scale is held to the same relative error.
    EXPECT_NEAR(vmax, 1.875 * std::fabs(d) / T, 1e-9 * std::fabs(d) / T);
    ASSERT_EQ(trajectory->getMaxAbs(kAcceleration, &amax), ExtremaResult::Found);
    // The acceleration d/T^2 (60u - 180u^2 + 120u^3) peaks in size at u = (3 - sqrt(3))/6, about
    // 0.211, and at its mirror image. For d = -2 and T = 0.5 that is 5.7735 * 2 / 0.25, about
    // 46.2.
    EXPECT_NEAR(amax, 10.0 / std::sqrt(3.0) * std::fabs(d) / (T * T), 1e-9 * std::fabs(d) / (T * T));
  }
}

// Random waypoint lists at several scales: each extremum bounds a dense
// sampling and is reached by it to within what the sampling step can miss.
TEST(MinJerkTrajectory, ExtremaBoundDenseSampling) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const double scales[][2] = {{1, 1}, {1, 300}, {1e3, 0.01}, {1e-3, 50}};
  for (const auto& s : scales) {
    const double distance = s[0], spacing = s[1];
    SCOPED_TRACE(testing::Message() << "distance " << distance << ", spacing " << spacing);
    const size_t n = 6;
    // NaN entries stand for values that are not prescribed; only the end entries are filled in
    // below.
    std::vector<double> times(n), positions(n), velocities(n, kNaN), accelerations(n, kNaN);
    for (size_t i = 0; i < n; ++i) {
      // The jitter stays within 0.4 of a spacing either way, so neighbouring times keep a gap of
      // at least about 0.2 spacings and stay in ascending order.
      times[i] = spacing * (static_cast<double>(i) + 0.4 * unit(rng));
      positions[i] = distance * unit(rng);
    }
    velocities.front() = 0.5 * distance / spacing * unit(rng);
    velocities.back() = 0.0;
    accelerations.front() = accelerations.back() = 0.0;
    auto trajectory =
        makeMinJerkTrajectory(n, positions.data(), velocities.data(), accelerations.data(), times.data());
    for (int32_t kind : {kPosition, kVelocity, kAcceleration}) {
      double low, high;
      ASSERT_EQ(trajectory->getExtrema(kind, &low, &high), ExtremaResult::Found) << "kind " << kind;
      double sampledLow = kInf, sampledHigh = -kInf;
      const int steps = 20000;
      for (int i = 0; i <= steps; ++i) {
        // The product is a double before it is divided, so no integer division truncates the step.
        // Rounding may put the last sample a hair past the end, where sample clamps.
        const double t = times.front() + trajectory->getDuration() * i / steps;
        State st;
        trajectory->sample(t, &st.position, &st.velocity, &st.acceleration);
        const double v = kind == kPosition ? st.position : (kind == kVelocity ? st.velocity : st.acceleration);
        sampledLow = std::min(sampledLow, v);
        sampledHigh = std::max(sampledHigh, v);
      }
      const double range = sampledHigh - sampledLow;
      // The bound itself may be missed only by rounding, hence 1e-12 of the range; the looser 1e-4
      // further down covers a peak that falls between two samples.
      EXPECT_LE(low, sampledLow + 1e-12 * range) << "kind " << kind;
      EXPECT_GE(high, sampledHigh - 1e-12 * range) << "kind " << kind;
      EXPECT_NEAR(low, sampledLow, 1e-4 * range) << "kind " << kind;
      EXPECT_NEAR(high, sampledHigh, 1e-4 * range) << "kind " << kind;
    }
  }
}

TEST(MinJerkTrajectory, LowDegreeAndConstantSegments) {
  // tau^3 - 1.5 tau^2 over [0, 2]: a cubic, so the quadratic and linear
  // root formulas run.
  MinJerkTrajectory cubic({0.0, 2.0}, {0, 0, 1, -1.5, 0, 0});
  double low, high;
  ASSERT_EQ(cubic.getExtrema(kPosition, &low, &high), ExtremaResult::Found);
  // The derivative 3 tau^2 - 3 tau vanishes at 0 and 1. The low is the value at 1, 1 - 1.5 = -0.5,
  // and the high is at the end, 8 - 6 = 2.
  EXPECT_NEAR(low, -0.5, 1e-12);
  EXPECT_NEAR(high, 2.0, 1e-12);
  ASSERT_EQ(cubic.getExtrema(kVelocity, &low, &high), ExtremaResult::Found);
  // Velocity turns where 6 tau - 3 = 0, at tau = 0.5, giving 0.75 - 1.5 = -0.75; its high is at
  // the end, 12 - 6 = 6.
  EXPECT_NEAR(low, -0.75, 1e-12);
  EXPECT_NEAR(high, 6.0, 1e-12);
  ASSERT_EQ(cubic.getExtrema(kAcceleration, &low, &high), ExtremaResult::Found);
  // Acceleration 6 tau - 3 is linear, so both extremes lie at the ends of the segment: -3 at 0 and
  // 9 at 2.
  EXPECT_NEAR(low, -3.0, 1e-12);
  EXPECT_NEAR(high, 9.0, 1e-12);

  // Every derivative is zero throughout, so no isolated turning point exists; the query must still
  // report Found, with low equal to high.
  MinJerkTrajectory constant({1.0, 3.0}, {0, 0, 0, 0, 0, 4});
  ASSERT_EQ(constant.getExtrema(kPosition, &low, &high), ExtremaResult::Found);
  EXPECT_EQ(low, 4.0);
  EXPECT_EQ(high, 4.0);
  double out;
  ASSERT_EQ(constant.getMaxAbs(kVelocity, &out), ExtremaResult::Found);
  EXPECT_EQ(out, 0.0);

  EXPECT_EQ(constant.getExtrema(3, &low, &high), ExtremaResult::BadArgument);
  // This trajectory has a single segment, so 0 is the only valid index.
  EXPECT_EQ(constant.getSegmentExtrema(1, kPosition, &low, &high), ExtremaResult::BadArgument);
  EXPECT_EQ(constant.getSegmentExtrema(-1, kPosition, &low, &high), ExtremaResult::BadArgument);
}

TEST(MinJerkTrajectory, RescaleStretchesTime) {
  const double p[3] = {0.0, 2.0, -1.0}, t[3] = {0.5, 1.5, 3.0};
  auto trajectory = makeMinJerkTrajectory(3, p, nullptr, nullptr, t);
  double v1, a1;
  ASSERT_EQ(trajectory->getMaxAbs(kVelocity, &v1), ExtremaResult::Found);
  ASSERT_EQ(trajectory->getMaxAbs(kAcceleration, &a1), ExtremaResult::Found);
  State before;
  trajectory->sample(1.2, &before.position, &before.velocity, &before.acceleration);

  ASSERT_TRUE(trajectory->rescale(2.0));
  EXPECT_DOUBLE_EQ(trajectory->getDuration(), 5.0);
  // Times are multiplied about zero, not about the start: 0.5, 1.5, 3 become 1, 3, 6. That is why
  // the state at 1.2 is looked up again at 2.4.
  EXPECT_EQ(trajectory->times().front(), 1.0);
  double v2, a2;
  ASSERT_EQ(trajectory->getMaxAbs(kVelocity, &v2), ExtremaResult::Found);
  ASSERT_EQ(trajectory->getMaxAbs(kAcceleration, &a2), ExtremaResult::Found);
  EXPECT_NEAR(v2, v1 / 2, 1e-12 * v1);
  // Each time derivative divides by the factor once more, so doubling the time halves velocity and
  // quarters acceleration.
  EXPECT_NEAR(a2, a1 / 4, 1e-12 * a1);
  State after;
  trajectory->sample(2.4, &after.position, &after.velocity, &after.acceleration);
  EXPECT_NEAR(after.position, before.position, 1e-12);
  EXPECT_NEAR(after.velocity, before.velocity / 2, 1e-12);
  EXPECT_NEAR(after.acceleration, before.acceleration / 4, 1e-12);

  // Refused factors leave it exactly as it was; so does one that would
  // overflow the times.
  const std::vector<double> times = trajectory->times();
  // Both vectors are copies, so they keep the values from before the refused calls.
  const std::vector<double> coefficients = trajectory->coefficients();
  // The fifth-power coefficient scales with the fifth power of the factor. 1e306 and 1e-300 are
  // finite and positive themselves, but their fifth powers overflow and underflow a double.
  for (double factor : {0.0, -1.0, kInf, -kInf, kNaN, 1e306, 1e-300}) {
    EXPECT_FALSE(trajectory->rescale(factor)) << factor;
    EXPECT_EQ(trajectory->times(), times);
    EXPECT_EQ(trajectory->coefficients(), coefficients);
  }
}

}  // namespace
}  // namespace kemo_test
