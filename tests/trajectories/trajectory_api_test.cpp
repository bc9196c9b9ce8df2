// The trajectory C interface: creation and its refusals, constant-velocity
// moves and their cruise time, queries on null handles, and segment-time
// estimation.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "kemo.h"
#include "trajectories/trajectory_test_support.h"

namespace kemo_test {
namespace {

// Drives the trajectory functions of the C interface and checks both their results and how they
// refuse bad input. Creation reports refusal with a null pointer, most queries with a status code,
// and the functions that return a double with NaN or -1. Handles are owned by TrajectoryHandle,
// which releases them when a test ends. The constant-velocity tests pair two inverse functions:
// one finds the cruise time for a wanted speed, the other builds the move from that time.
// Segment-time estimation needs no handle and writes into a caller's array.
State stateAt(KemoTrajectoryPtr t, double time) {
  State s;
  // EXPECT and not ASSERT, because the fatal form can only be used in a function returning void.
  // After a failed call, outputs that were not written still hold NaN and fail the caller's checks
  // too.
  EXPECT_EQ(kemoTrajectoryGetState(t, time, &s.position, &s.velocity, &s.acceleration), KemoStatusSuccess);
  return s;
}

TEST(TrajectoryApi, CreateUnconstrainedRefusals) {
  const double p2[2] = {0, 1}, t2[2] = {0, 1}, same[2] = {0, 0}, infinite[2] = {0, kInf};
  const double p1[1] = {0}, t1[1] = {0};
  // One argument at a time departs from the valid call at the end of this test, so each refusal
  // has a single cause. A trajectory needs at least two waypoints.
  EXPECT_EQ(kemoTrajectoryCreateUnconstrainedQp(1, p1, nullptr, nullptr, t1), nullptr);
  EXPECT_EQ(kemoTrajectoryCreateUnconstrainedQp(0, p1, nullptr, nullptr, t1), nullptr);
  // Equal times would make a segment of zero length.
  EXPECT_EQ(kemoTrajectoryCreateUnconstrainedQp(2, p2, nullptr, nullptr, same), nullptr);
  EXPECT_EQ(kemoTrajectoryCreateUnconstrainedQp(2, nullptr, nullptr, nullptr, t2), nullptr);
  EXPECT_EQ(kemoTrajectoryCreateUnconstrainedQp(2, p2, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(kemoTrajectoryCreateUnconstrainedQp(2, p2, nullptr, nullptr, infinite), nullptr);
  EXPECT_EQ(kemoTrajectoryCreateUnconstrainedQp(2, infinite, nullptr, nullptr, t2), nullptr);
  // End velocities and accelerations are optional as whole arrays, but a given array may not hold
  // an infinity.
  EXPECT_EQ(kemoTrajectoryCreateUnconstrainedQp(2, p2, infinite, nullptr, t2), nullptr);
  EXPECT_EQ(kemoTrajectoryCreateUnconstrainedQp(2, p2, nullptr, infinite, t2), nullptr);

  TrajectoryHandle t(kemoTrajectoryCreateUnconstrainedQp(2, p2, nullptr, nullptr, t2));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(kemoTrajectoryGetDuration(t.get()), 1.0);
}

TEST(TrajectoryApi, NullHandlesAndOutputs) {
  double a = 0, b = 0, c = 0;
  EXPECT_EQ(kemoTrajectoryGetState(nullptr, 0, &a, &b, &c), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoTrajectoryGetMaxVelocity(nullptr, &a), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoTrajectoryGetMaxAcceleration(nullptr, &a), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoTrajectoryGetMinMaxPosition(nullptr, &a, &b), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoTrajectoryRescale(nullptr, 2.0), KemoStatusInvalidArgument);
  // Duration is returned directly with no status beside it, so NaN is the only sign of a null
  // handle.
  EXPECT_TRUE(std::isnan(kemoTrajectoryGetDuration(nullptr)));
  // Called directly because unique_ptr skips its deleter for a null pointer, so TrajectoryHandle
  // would never exercise this case.
  kemoTrajectoryRelease(nullptr);

  const double p[2] = {0, 1}, t[2] = {0, 1};
  TrajectoryHandle trajectory(kemoTrajectoryCreateUnconstrainedQp(2, p, nullptr, nullptr, t));
  // A marker no query on this 0-to-1 move at 0.5 s would be expected to leave by chance. It shows
  // that a call refused for one null output has not filled the others first.
  a = b = c = 7.0;
  EXPECT_EQ(kemoTrajectoryGetState(trajectory.get(), 0.5, &a, &b, nullptr), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoTrajectoryGetState(trajectory.get(), 0.5, nullptr, &b, &c), KemoStatusInvalidArgument);
  EXPECT_EQ(a, 7.0);
  EXPECT_EQ(b, 7.0);
  EXPECT_EQ(kemoTrajectoryGetMaxVelocity(trajectory.get(), nullptr), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoTrajectoryGetMaxAcceleration(trajectory.get(), nullptr), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoTrajectoryGetMinMaxPosition(trajectory.get(), &a, nullptr), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoTrajectoryGetMinMaxPosition(trajectory.get(), nullptr, &b), KemoStatusInvalidArgument);
}

TEST(TrajectoryApi, QueriesAndRescale) {
  const double p[2] = {0, 1}, t[2] = {0, 1};
  TrajectoryHandle trajectory(kemoTrajectoryCreateUnconstrainedQp(2, p, nullptr, nullptr, t));
  double v = 0, a = 0, low = 0, high = 0;
  ASSERT_EQ(kemoTrajectoryGetMaxVelocity(trajectory.get(), &v), KemoStatusSuccess);
  ASSERT_EQ(kemoTrajectoryGetMaxAcceleration(trajectory.get(), &a), KemoStatusSuccess);
  ASSERT_EQ(kemoTrajectoryGetMinMaxPosition(trajectory.get(), &low, &high), KemoStatusSuccess);
  // A unit move in unit time, so the peaks are the bare constants: 1.875 for velocity and
  // 10/sqrt(3), about 5.77, for acceleration.
  EXPECT_NEAR(v, 1.875, 1e-12);
  EXPECT_NEAR(a, 10.0 / std::sqrt(3.0), 1e-12);
  EXPECT_NEAR(low, 0.0, 1e-15);
  EXPECT_NEAR(high, 1.0, 1e-15);

  EXPECT_EQ(kemoTrajectoryRescale(trajectory.get(), 0.0), KemoStatusInvalidArgument);
  // A refused factor must leave the trajectory untouched, so the factor 2 below starts from a
  // duration of 1.
  EXPECT_EQ(kemoTrajectoryGetDuration(trajectory.get()), 1.0);
  ASSERT_EQ(kemoTrajectoryRescale(trajectory.get(), 2.0), KemoStatusSuccess);
  EXPECT_EQ(kemoTrajectoryGetDuration(trajectory.get()), 2.0);
  // Asked again after the rescale, so a peak remembered from the first query would fail here: it
  // must now be 0.9375.
  ASSERT_EQ(kemoTrajectoryGetMaxVelocity(trajectory.get(), &v), KemoStatusSuccess);
  EXPECT_NEAR(v, 1.875 / 2, 1e-12);
}

TEST(TrajectoryApi, ConstantVelocityMove) {
  // Arguments are start and end position, start ramp, cruise and end ramp times, then start and
  // end velocity, then start and end acceleration.
  TrajectoryHandle move(kemoTrajectoryCreateConstantVelocity(0, 10, 1, 8, 1, 0, 0, 0, 0));
  ASSERT_NE(move, nullptr);
  EXPECT_DOUBLE_EQ(kemoTrajectoryGetDuration(move.get()), 10.0);
  // A ramp between rest and cruise covers half of what cruising would in the same time, so 10 =
  // speed * (0.5 + 8 + 0.5) and the speed is 10/9.
  const double speed = 10.0 / 9.0;
  // Steps of 0.5 are exact in binary, so the loop does reach both ends of the cruise, 1.0 and 9.0.
  for (double t = 1.0; t <= 9.0; t += 0.5) {
    const State s = stateAt(move.get(), t);
    EXPECT_NEAR(s.velocity, speed, 1e-9) << t;
    EXPECT_NEAR(s.acceleration, 0.0, 1e-9) << t;
    EXPECT_NEAR(s.position, 0.5 * speed + (t - 1.0) * speed, 1e-9) << t;
  }
  const State end = stateAt(move.get(), 10.0);
  EXPECT_NEAR(end.position, 10.0, 1e-12);
  EXPECT_NEAR(end.velocity, 0.0, 1e-12);
  // The inverse question: 10 / (10/9) = 9 seconds at speed, less half of each 1-second ramp,
  // leaves 8. Here the speed comes third, before the ramp times, and no cruise time is passed.
  EXPECT_DOUBLE_EQ(kemoTrajectoryGetConstantVelocitySegmentTime(0, 10, speed, 1, 1, 0, 0, 0, 0), 8.0);
}

TEST(TrajectoryApi, ConstantVelocityShapes) {
  // No cruise: one segment from the start to the end values.
  TrajectoryHandle single(kemoTrajectoryCreateConstantVelocity(1, 3, 0.5, 0, 1.5, 0.2, -0.1, 0.3, 0.4));
  ASSERT_NE(single, nullptr);
  // Without a cruise the two ramp times merge into one segment: 0.5 + 1.5 = 2.
  EXPECT_DOUBLE_EQ(kemoTrajectoryGetDuration(single.get()), 2.0);
  const State s0 = stateAt(single.get(), 0.0), s1 = stateAt(single.get(), 2.0);
  EXPECT_NEAR(s0.position, 1, 1e-12);
  EXPECT_NEAR(s0.velocity, 0.2, 1e-12);
  EXPECT_NEAR(s0.acceleration, 0.3, 1e-12);
  EXPECT_NEAR(s1.position, 3, 1e-12);
  EXPECT_NEAR(s1.velocity, -0.1, 1e-12);
  EXPECT_NEAR(s1.acceleration, 0.4, 1e-12);

  // No start ramp (zero or negative): starts cruising whatever the start
  // velocity says.
  for (double startRamp : {0.0, -1.0}) {
    // The start velocity 7 and acceleration 3 are there to be ignored. Only the end ramp takes its
    // half share, so the speed is 5 / (4 + 0.5), about 1.11.
    TrajectoryHandle cruising(kemoTrajectoryCreateConstantVelocity(0, 5, startRamp, 4, 1, 7.0, 0, 3.0, 0));
    ASSERT_NE(cruising, nullptr);
    // A negative start ramp counts as zero and is not subtracted: 0 + 4 + 1 = 5 in both rounds.
    EXPECT_DOUBLE_EQ(kemoTrajectoryGetDuration(cruising.get()), 5.0);
    const State start = stateAt(cruising.get(), 0.0), mid = stateAt(cruising.get(), 2.0);
    EXPECT_NEAR(start.velocity, 5.0 / 4.5, 1e-9);
    EXPECT_NEAR(mid.velocity, 5.0 / 4.5, 1e-9);
    EXPECT_NEAR(start.acceleration, 0.0, 1e-9);
  }

  // Refusals.
  EXPECT_EQ(kemoTrajectoryCreateConstantVelocity(0, 1, 1, 1, 0, 0, 0, 0, 0), nullptr);
  // A negative cruise time is refused, unlike a negative start ramp. An end ramp of zero is
  // refused as well when there is a cruise, so the two ramps do not follow the same rule.
  EXPECT_EQ(kemoTrajectoryCreateConstantVelocity(0, 1, 1, -1, 1, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(kemoTrajectoryCreateConstantVelocity(0, kNaN, 1, 1, 1, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(kemoTrajectoryCreateConstantVelocity(0, 1, 1, 1, 1, 0, 0, 0, kInf), nullptr);
}

// Any move built with the cruise time from the segment-time function cruises
// at the asked speed, with ramps from and to moving states.
TEST(TrajectoryApi, CruiseTimeGivesTheCruiseSpeed) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int built = 0;
  for (int i = 0; i < 40; ++i) {
    // Speeds lie between 1 and 3 and ramps between 0.1 and 0.9 seconds, so the input is valid and
    // only a short distance can rule out a cruise.
    const double p0 = 5 * u(rng), p1 = 5 * u(rng), speed = 2 + u(rng), t1 = 0.5 + 0.4 * u(rng),
                 t3 = 0.5 + 0.4 * u(rng);
    const double v0 = 0.3 * u(rng), v1 = 0.3 * u(rng), a0 = 0.3 * u(rng), a1 = 0.3 * u(rng);
    const double cruise = kemoTrajectoryGetConstantVelocitySegmentTime(p0, p1, speed, t1, t3, v0, v1, a0, a1);
    // Catches the error value -1, which the check for short cruises below would otherwise skip
    // without notice.
    ASSERT_GE(cruise, 0.0);
    if (cruise < 0.1) {
      continue;  // the ramps alone overshoot: no cruise to check
    }
    TrajectoryHandle move(kemoTrajectoryCreateConstantVelocity(p0, p1, t1, cruise, t3, v0, v1, a0, a1));
    ASSERT_NE(move, nullptr);
    const State mid = stateAt(move.get(), t1 + cruise / 2);
    EXPECT_NEAR(std::fabs(mid.velocity), speed, 1e-9);
    // The previous check drops the sign, so this one makes sure the cruise heads from p0 towards
    // p1.
    EXPECT_GT(mid.velocity * (p1 - p0), 0.0);
    EXPECT_NEAR(stateAt(move.get(), t1 + cruise + t3).position, p1, 1e-9);
    ++built;
  }
  // Keeps the test from passing on skipped cases alone.
  EXPECT_GT(built, 10);
}

TEST(TrajectoryApi, CruiseTimeEdges) {
  // Moving backwards: the speed counts against the move.
  EXPECT_DOUBLE_EQ(kemoTrajectoryGetConstantVelocitySegmentTime(10, 0, 10.0 / 9.0, 1, 1, 0, 0, 0, 0), 8.0);
  // Ramps alone overshoot.
  EXPECT_EQ(kemoTrajectoryGetConstantVelocitySegmentTime(0, 0.1, 1, 1, 1, 0, 0, 0, 0), 0.0);
  // Zero is a valid answer meaning no cruise, as when 0.1 / 1 - 1 falls below zero; -1 marks
  // refused input. Refused here are a speed close to zero, an end ramp of zero, a NaN start
  // velocity and an infinite speed.
  EXPECT_EQ(kemoTrajectoryGetConstantVelocitySegmentTime(0, 1, 1e-7, 1, 1, 0, 0, 0, 0), -1.0);
  EXPECT_EQ(kemoTrajectoryGetConstantVelocitySegmentTime(0, 1, 1, 1, 0, 0, 0, 0, 0), -1.0);
  EXPECT_EQ(kemoTrajectoryGetConstantVelocitySegmentTime(0, 1, 1, 1, 1, kNaN, 0, 0, 0), -1.0);
  EXPECT_EQ(kemoTrajectoryGetConstantVelocitySegmentTime(0, 1, kInf, 1, 1, 0, 0, 0, 0), -1.0);
}

// One row of the table below, filled by position, so the order of the fields matters. The velocity
// and acceleration limits hold one value per joint, and expected holds one time per segment, or
// nothing when the call must be refused.
struct EstimateCase {
  const char* name;
  std::vector<double> positions;  // joints x waypoints, row-major
  std::vector<double> velocities, accelerations;
  size_t joints, waypoints;
  double minSegmentTime;
  KemoSegmentTimesOptions options;
  KemoStatusCode status;
  std::vector<double> expected;  // on success
};

TEST(TrajectoryApi, EstimateSegmentTimes) {
  const double e2 = std::exp(-2.0);
  // In the options, the first value picks exponential (0) or trapezoid (1) and the second scales
  // the exponential's stretch. A trapezoid takes d/v + v/a, so 5 at v = 1, a = 2 gives 5.5; below
  // v^2/a it becomes a triangle of 2 sqrt(d/a). With two joints, segment one takes max(2, 1) = 2
  // and segment two max(0, 4/2 + 2/2) = 3. Unknown methods and non-finite positions are invalid
  // arguments; bad counts and limits that are not positive and finite are out of range.
  const std::vector<EstimateCase> cases = {
      {"trapezoid just reaching v", {0, 1}, {1}, {1}, 1, 2, 0, {1, 0}, KemoStatusSuccess, {2}},
      {"exponential without stretch", {0, 1}, {1}, {1}, 1, 2, 0, {0, 0}, KemoStatusSuccess, {2}},
      {"exponential stretched", {0, 1}, {1}, {1}, 1, 2, 0, {0, 1}, KemoStatusSuccess, {2 + 2 * e2}},
      {"triangle", {0, 0.5}, {1}, {1}, 1, 2, 0, {1, 0}, KemoStatusSuccess, {2 * std::sqrt(0.5)}},
      {"long trapezoid", {0, -5}, {1}, {2}, 1, 2, 0, {1, 0}, KemoStatusSuccess, {5.5}},
      {"slowest joint wins, per segment",
       {0, 1, 1, /* joint 1 */ 0, 0.5, 4.5},
       {1, 2},
       {1, 2},
       2,
       3,
       0,
       {1, 0},
       KemoStatusSuccess,
       {2, 3}},
      {"minimum segment time", {0, 0.1, 0.2}, {1}, {1}, 1, 3, 5, {1, 0}, KemoStatusSuccess, {5, 5}},
      {"method 2", {0, 1}, {1}, {1}, 1, 2, 0, {2, 0}, KemoStatusInvalidArgument, {}},
      {"method -1", {0, 1}, {1}, {1}, 1, 2, 0, {-1, 0}, KemoStatusInvalidArgument, {}},
      {"NaN position", {0, kNaN}, {1}, {1}, 1, 2, 0, {1, 0}, KemoStatusInvalidArgument, {}},
      {"infinite position", {0, kInf}, {1}, {1}, 1, 2, 0, {1, 0}, KemoStatusInvalidArgument, {}},
      {"one waypoint", {0, 1}, {1}, {1}, 1, 1, 0, {1, 0}, KemoStatusArgumentOutOfRange, {}},
      {"no joints", {0, 1}, {1}, {1}, 0, 2, 0, {1, 0}, KemoStatusArgumentOutOfRange, {}},
      {"velocity limit 0", {0, 1}, {0}, {1}, 1, 2, 0, {1, 0}, KemoStatusArgumentOutOfRange, {}},
      {"negative acceleration limit", {0, 1}, {1}, {-1}, 1, 2, 0, {1, 0}, KemoStatusArgumentOutOfRange, {}},
      {"NaN velocity limit", {0, 1}, {kNaN}, {1}, 1, 2, 0, {1, 0}, KemoStatusArgumentOutOfRange, {}},
      {"infinite acceleration limit", {0, 1}, {1}, {kInf}, 1, 2, 0, {1, 0}, KemoStatusArgumentOutOfRange, {}},
  };
  for (const EstimateCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Longer than any expected result and filled with a value no duration can take, so a write
    // beyond the last segment shows up.
    std::vector<double> out(4, -7.0);
    EXPECT_EQ(kemoEstimateSegmentTimes(c.positions.data(), c.velocities.data(), c.accelerations.data(), c.joints,
                                       c.waypoints, out.data(), c.minSegmentTime, &c.options),
              c.status);
    for (size_t k = 0; k < c.expected.size(); ++k) {
      EXPECT_NEAR(out[k], c.expected[k], 1e-12) << "segment " << k;
    }
    // A refused case expects no times, so this loop then covers the whole array and proves that
    // nothing was written.
    for (size_t k = c.expected.size(); k < out.size(); ++k) {
      EXPECT_EQ(out[k], -7.0) << "segment " << k << " written";
    }
  }
  const double p[2] = {0, 1}, one[1] = {1};
  double out[1];
  // The options and sizes are valid, which leaves the one null pointer in each call as the reason
  // for its refusal.
  const KemoSegmentTimesOptions options{1, 0};
  EXPECT_EQ(kemoEstimateSegmentTimes(nullptr, one, one, 1, 2, out, 0, &options), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoEstimateSegmentTimes(p, nullptr, one, 1, 2, out, 0, &options), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoEstimateSegmentTimes(p, one, nullptr, 1, 2, out, 0, &options), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoEstimateSegmentTimes(p, one, one, 1, 2, nullptr, 0, &options), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoEstimateSegmentTimes(p, one, one, 1, 2, out, 0, nullptr), KemoStatusInvalidArgument);
}

}  // namespace
}  // namespace kemo_test
