// Solves on a six-axis catalogue arm: targets made by forward kinematics
// from known positions must be met from several starts, joint limits must
// hold, and solves on separate models may run on several threads at once.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include <Eigen/Geometry>

#include "kinematics/ik/ik_test_handles.h"
#include "kemo.h"
#include "runtime/entry/runtime_bridge.h"
#include "support/six_dof_arm.h"

namespace {

using kemo_test::ArmPositions;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The solver stops once the largest component of the gradient of its cost
// is at most 1e-6. With weight 1 that leaves position errors of a few
// micrometres on this arm; the weight enters the gradient squared, so 10
// tightens the stop a hundredfold, below the 1e-6 the tests ask for.
constexpr double kWeight = 10.0;

using kemo_test::Ik;
using kemo_test::Model;

// Targets made from these positions are reachable by construction.
const ArmPositions kTargetPositions[] = {
    {0.3, 0.4, -0.6, 0.2, 0.5, -0.3},
    {-0.8, -0.2, 0.9, -0.5, 0.3, 0.7},
    {1.2, 0.6, 0.4, 0.9, -0.6, 0.2},
};

// Offsets from the target positions at which solves start.
const ArmPositions kStartOffsets[] = {
    {0.2, -0.2, 0.2, -0.2, 0.2, -0.2},
    {-0.4, 0.3, -0.3, 0.4, -0.3, 0.4},
    {0.7, 0.6, -0.7, -0.6, 0.7, 0.6},
};

ArmPositions add(const ArmPositions& a, const ArmPositions& b) {
  ArmPositions sum;
  for (int i = 0; i < kemo_test::kArmDoFs; ++i) {
    sum[i] = a[i] + b[i];
  }
  return sum;
}

double angleBetween(const Eigen::Matrix3d& a, const Eigen::Matrix3d& b) {
  return Eigen::AngleAxisd(a.transpose() * b).angle();
}

void addPoseTarget(KemoIKPtr ik, const Eigen::Isometry3d& target) {
  const Eigen::Vector3d p = target.translation();
  ASSERT_EQ(kemoIKAddObjectiveEndEffectorPosition(ik, kWeight, 0, p.x(), p.y(), p.z()), KemoStatusSuccess);
  const Eigen::Matrix3d r = target.rotation();
  ASSERT_EQ(kemoIKAddObjectiveEndEffectorSO3(ik, kWeight, 0, r.data(), KemoMatrixOrderingColumnMajor),
            KemoStatusSuccess);
}

class IkSolve : public ::testing::Test {
 protected:
  void SetUp() override {
    arm_.reset(kemo_test::createSixDofArm());
    ASSERT_NE(arm_, nullptr);
  }
  Model arm_;
};

TEST_F(IkSolve, TargetsAreMetFromSeveralStarts) {
  for (bool pose : {false, true}) {
    for (const ArmPositions& q : kTargetPositions) {
      const Eigen::Isometry3d target = kemo_test::armEndEffector(arm_.get(), q);
      Ik ik(kemoIKCreate());
      if (pose) {
        addPoseTarget(ik.get(), target);
      } else {
        const Eigen::Vector3d p = target.translation();
        ASSERT_EQ(kemoIKAddObjectiveEndEffectorPosition(ik.get(), kWeight, 0, p.x(), p.y(), p.z()), KemoStatusSuccess);
      }
      for (const ArmPositions& offset : kStartOffsets) {
        SCOPED_TRACE(::testing::Message() << (pose ? "pose" : "position") << " target " << (&q - kTargetPositions)
                                          << ", start " << (&offset - kStartOffsets));
        const ArmPositions start = add(q, offset);
        ArmPositions solved;
        EXPECT_EQ(kemoIKSolve(ik.get(), arm_.get(), start.data(), solved.data()), KemoStatusSuccess);
        const Eigen::Isometry3d reached = kemo_test::armEndEffector(arm_.get(), solved);
        EXPECT_LT((reached.translation() - target.translation()).norm(), 1e-6);
        if (pose) {
          EXPECT_LT(angleBetween(reached.rotation(), target.rotation()), 1e-6);
        }
      }
    }
  }
}

TEST_F(IkSolve, TipAxisTargetIsMet) {
  const Eigen::Isometry3d target = kemo_test::armEndEffector(arm_.get(), kTargetPositions[0]);
  const Eigen::Vector3d p = target.translation();
  const Eigen::Vector3d axis = target.rotation().col(2);
  Ik ik(kemoIKCreate());
  ASSERT_EQ(kemoIKAddObjectiveEndEffectorPosition(ik.get(), kWeight, 0, p.x(), p.y(), p.z()), KemoStatusSuccess);
  ASSERT_EQ(kemoIKAddObjectiveEndEffectorTipAxis(ik.get(), kWeight, 0, axis.x(), axis.y(), axis.z()),
            KemoStatusSuccess);
  const ArmPositions start = add(kTargetPositions[0], kStartOffsets[1]);
  ArmPositions solved;
  ASSERT_EQ(kemoIKSolve(ik.get(), arm_.get(), start.data(), solved.data()), KemoStatusSuccess);
  const Eigen::Isometry3d reached = kemo_test::armEndEffector(arm_.get(), solved);
  EXPECT_LT((reached.translation() - p).norm(), 1e-6);
  EXPECT_LT(std::acos(std::min(1.0, reached.rotation().col(2).dot(axis))), 1e-6);
}

TEST_F(IkSolve, FrameTargetsOnAnInnerFrame) {
  // The output of the third actuator, by its own position and z axis.
  const ArmPositions& q = kTargetPositions[1];
  const size_t outputs = kemoRobotModelGetNumberOfFrames(arm_.get(), KemoFrameTypeOutput);
  std::vector<double> frames(outputs * 16);
  ASSERT_EQ(kemoRobotModelGetForwardKinematics(arm_.get(), KemoFrameTypeOutput, q.data(), frames.data(),
                                               KemoMatrixOrderingColumnMajor),
            KemoStatusSuccess);
  const size_t elbowOutput = 4;
  const Eigen::Map<const Eigen::Matrix4d> elbow(frames.data() + 16 * elbowOutput);
  Ik ik(kemoIKCreate());
  ASSERT_EQ(kemoIKAddObjectiveFramePosition(ik.get(), kWeight, KemoFrameTypeOutput, elbowOutput, elbow(0, 3),
                                            elbow(1, 3), elbow(2, 3)),
            KemoStatusSuccess);
  ASSERT_EQ(kemoIKAddObjectiveFrameTipAxis(ik.get(), kWeight, KemoFrameTypeOutput, elbowOutput, elbow(0, 2),
                                           elbow(1, 2), elbow(2, 2)),
            KemoStatusSuccess);
  const ArmPositions start = add(q, kStartOffsets[0]);
  ArmPositions solved;
  ASSERT_EQ(kemoIKSolve(ik.get(), arm_.get(), start.data(), solved.data()), KemoStatusSuccess);
  ASSERT_EQ(kemoRobotModelGetForwardKinematics(arm_.get(), KemoFrameTypeOutput, solved.data(), frames.data(),
                                               KemoMatrixOrderingColumnMajor),
            KemoStatusSuccess);
  const Eigen::Map<const Eigen::Matrix4d> reached(frames.data() + 16 * elbowOutput);
  EXPECT_LT((reached.topRightCorner<3, 1>() - elbow.topRightCorner<3, 1>()).norm(), 1e-6);
  EXPECT_LT((reached.block<3, 1>(0, 2) - elbow.block<3, 1>(0, 2)).norm(), 1e-6);
}

TEST_F(IkSolve, JointLimitsHold) {
  // Limits of +-0.6 on every joint; the start has joints beyond them and
  // the target lies inside. Position only, so the arm has freedom to spare.
  const double lower[6] = {-0.6, -0.6, -0.6, -0.6, -0.6, -0.6};
  const double upper[6] = {0.6, 0.6, 0.6, 0.6, 0.6, 0.6};
  const ArmPositions q = {0.3, 0.4, -0.5, 0.2, 0.5, -0.3};
  const Eigen::Vector3d target = kemo_test::armEndEffector(arm_.get(), q).translation();
  Ik ik(kemoIKCreate());
  ASSERT_EQ(kemoIKAddObjectiveEndEffectorPosition(ik.get(), kWeight, 0, target.x(), target.y(), target.z()),
            KemoStatusSuccess);
  ASSERT_EQ(kemoIKAddConstraintJointAngles(ik.get(), 1.0, 6, lower, upper), KemoStatusSuccess);
  const ArmPositions start = {0.9, -0.1, -0.9, 0.8, 0.1, -0.8};
  ArmPositions solved;
  ASSERT_EQ(kemoIKSolve(ik.get(), arm_.get(), start.data(), solved.data()), KemoStatusSuccess);
  for (int j = 0; j < kemo_test::kArmDoFs; ++j) {
    EXPECT_GE(solved[j], lower[j]) << "joint " << j;
    EXPECT_LE(solved[j], upper[j]) << "joint " << j;
  }
  EXPECT_LT((kemo_test::armEndEffector(arm_.get(), solved).translation() - target).norm(), 1e-6);
}

TEST_F(IkSolve, RotationalJointsStayNearTheirStart) {
  // A full turn of the wrist gives the same pose: the solve keeps the
  // solution near the start instead.
  const ArmPositions q = kTargetPositions[0];
  Ik ik(kemoIKCreate());
  addPoseTarget(ik.get(), kemo_test::armEndEffector(arm_.get(), q));
  ArmPositions start = q;
  start[5] += 2 * kemo_test::kHalfTurn - 0.3;
  ArmPositions solved;
  ASSERT_EQ(kemoIKSolve(ik.get(), arm_.get(), start.data(), solved.data()), KemoStatusSuccess);
  EXPECT_NEAR(solved[5], q[5] + 2 * kemo_test::kHalfTurn, 1e-6);
}

TEST_F(IkSolve, NoJointIsPinnedFarFromItsStart) {
  // From an all-zero start, targets made with joints beyond 2.7 rad are
  // met: nothing in the cost walls joints in near their start.
  const ArmPositions q = {2.9, -1.2, 1.6, -2.8, 1.1, 2.95};
  Ik ik(kemoIKCreate());
  addPoseTarget(ik.get(), kemo_test::armEndEffector(arm_.get(), q));
  const ArmPositions start{};
  ArmPositions solved;
  ASSERT_EQ(kemoIKSolve(ik.get(), arm_.get(), start.data(), solved.data()), KemoStatusSuccess);
  const Eigen::Isometry3d target = kemo_test::armEndEffector(arm_.get(), q);
  const Eigen::Isometry3d reached = kemo_test::armEndEffector(arm_.get(), solved);
  EXPECT_LT((reached.translation() - target.translation()).norm(), 1e-6);
  EXPECT_LT(angleBetween(reached.rotation(), target.rotation()), 1e-6);
  for (int j = 0; j < kemo_test::kArmDoFs; ++j) {
    EXPECT_LE(std::abs(solved[j]), kemo_test::kHalfTurn + 1e-12) << "joint " << j;
  }
}

TEST_F(IkSolve, JointLimitsOutrankNearness) {
  // The limits admit the last joint only a full turn away from its start;
  // the equivalent angle near the start would break them, so it is kept.
  const ArmPositions q = kTargetPositions[0];
  const double inf = std::numeric_limits<double>::infinity();
  const double turn = 2 * kemo_test::kHalfTurn;
  const double lower[6] = {-inf, -inf, -inf, -inf, -inf, q[5] + turn - 1.0};
  const double upper[6] = {inf, inf, inf, inf, inf, q[5] + turn + 1.0};
  Ik ik(kemoIKCreate());
  addPoseTarget(ik.get(), kemo_test::armEndEffector(arm_.get(), q));
  ASSERT_EQ(kemoIKAddConstraintJointAngles(ik.get(), 1.0, 6, lower, upper), KemoStatusSuccess);
  const ArmPositions start = add(q, kStartOffsets[0]);
  ArmPositions solved;
  ASSERT_EQ(kemoIKSolve(ik.get(), arm_.get(), start.data(), solved.data()), KemoStatusSuccess);
  EXPECT_NEAR(solved[5], q[5] + turn, 1e-5);
}

TEST_F(IkSolve, PoseTargetsBeyondAStretchedElbowMinimum) {
  // From the all-zero start a first descent towards each of these pose
  // targets comes to rest with the elbow stretched straight, centimetres
  // off: a local minimum. The solve goes on from other starts and meets
  // them.
  const ArmPositions targets[] = {
      {1.43, 0.86, -0.35, 0.59, -0.04, 0.87},
      {0.69, -0.67, -0.82, 0.78, -0.94, -1.28},
      {-1.32, 0.36, 0.50, 1.53, 1.50, -0.63},
  };
  const ArmPositions start{};
  for (const ArmPositions& q : targets) {
    SCOPED_TRACE(::testing::Message() << "target " << (&q - targets));
    const Eigen::Isometry3d target = kemo_test::armEndEffector(arm_.get(), q);
    Ik ik(kemoIKCreate());
    addPoseTarget(ik.get(), target);
    ArmPositions solved;
    ASSERT_EQ(kemoIKSolve(ik.get(), arm_.get(), start.data(), solved.data()), KemoStatusSuccess);
    const Eigen::Isometry3d reached = kemo_test::armEndEffector(arm_.get(), solved);
    EXPECT_LT((reached.translation() - target.translation()).norm(), 1e-6);
    EXPECT_LT(angleBetween(reached.rotation(), target.rotation()), 1e-6);
  }
}

// Two residuals that cannot both vanish: x0 - 0.25 and x0 - 0.75.
void pullApart(void*, size_t, const double* x, double* residuals) {
  residuals[0] = x[0] - 0.25;
  residuals[1] = x[0] - 0.75;
}

TEST_F(IkSolve, TargetsMissedAtTheEndFailWithTheClosestPoint) {
  // Converging is not enough: a target the solve ends away from is a
  // failure, and the caller gets the closest point found (the same every
  // time: the other starts are fixed). Residuals the caller's own
  // functions or a low weight leave behind are no failure.
  const Eigen::Vector3d reachable = kemo_test::armEndEffector(arm_.get(), kTargetPositions[1]).translation();
  const Eigen::Vector3d away(3.0, 0.5, 0.2);
  struct Case {
    const char* name;
    std::function<void(KemoIKPtr)> setUp;
    KemoStatusCode expected;
    Eigen::Vector3d goal;  // of the end effector, when one is set
  };
  const Case cases[] = {
      {"a position three metres away",
       [&](KemoIKPtr ik) { kemoIKAddObjectiveEndEffectorPosition(ik, 1.0, 0, away.x(), away.y(), away.z()); },
       KemoStatusFailure, away},
      {"a tip axis of length 2",
       [](KemoIKPtr ik) { kemoIKAddObjectiveEndEffectorTipAxis(ik, 1.0, 0, 0.0, 0.0, 2.0); }, KemoStatusFailure,
       Eigen::Vector3d::Constant(kNaN)},
      {"a reachable position at weight 0.1",
       [&](KemoIKPtr ik) {
         kemoIKAddObjectiveEndEffectorPosition(ik, 0.1, 0, reachable.x(), reachable.y(), reachable.z());
       },
       KemoStatusSuccess, reachable},
      {"a caller's function whose residuals cannot vanish",
       [](KemoIKPtr ik) { kemoIKAddObjectiveCustom(ik, 1.0, 2, pullApart, nullptr); }, KemoStatusSuccess,
       Eigen::Vector3d::Constant(kNaN)},
  };
  const ArmPositions start = {0.1, 0.2, 0.3, 0.1, 0.2, 0.3};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ik ik(kemoIKCreate());
    c.setUp(ik.get());
    ArmPositions first;
    ArmPositions second;
    EXPECT_EQ(kemoIKSolve(ik.get(), arm_.get(), start.data(), first.data()), c.expected);
    EXPECT_EQ(kemoIKSolve(ik.get(), arm_.get(), start.data(), second.data()), c.expected);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, start) << "the closest point found, not the start";
    if (c.goal.allFinite()) {
      const double missStart = (kemo_test::armEndEffector(arm_.get(), start).translation() - c.goal).norm();
      const double missSolved = (kemo_test::armEndEffector(arm_.get(), first).translation() - c.goal).norm();
      EXPECT_LT(missSolved, c.expected == KemoStatusSuccess ? 1e-4 : missStart);
    }
  }
}

void countCalls(void* calls, size_t, const double*, double*) { ++*static_cast<int*>(calls); }

TEST_F(IkSolve, RestartsShareTheOneIterationLimit) {
  // A target out of reach restarts from every other start, yet all descents
  // together take at most the 150 iterations of one solve: about one
  // residual evaluation each, plus a few per descent for its start and its
  // measure. A function without residuals counts the evaluations.
  Ik ik(kemoIKCreate());
  ASSERT_EQ(kemoIKAddObjectiveEndEffectorPosition(ik.get(), 1.0, 0, 3.0, 0.5, 0.2), KemoStatusSuccess);
  int calls = 0;
  ASSERT_EQ(kemoIKAddObjectiveCustom(ik.get(), 1.0, 0, countCalls, &calls), KemoStatusSuccess);
  const ArmPositions start{};
  ArmPositions solved;
  EXPECT_EQ(kemoIKSolve(ik.get(), arm_.get(), start.data(), solved.data()), KemoStatusFailure);
  const int descents = 1 + 8;
  EXPECT_GT(calls, 150);
  EXPECT_LE(calls, 150 + 4 * descents) << "the restarts ran on beyond the solve's iteration limit";
}

// Threads attached to the library's runtime right now (none before the
// first solve of the process).
int attachedThreads() {
  RuntimeInstance runtime = kemo::runtime::entry::libraryRuntime();
  return runtime == nullptr ? 0 : kemo::runtime::entry::attachedThreadCount(runtime);
}

TEST(IkSolveThread, OnlyASolveThatRunsEntersTheRuntime) {
  Model arm(kemo_test::createSixDofArm());
  ASSERT_NE(arm, nullptr);
  int beforeRefused = -1, afterRefused = -1, afterSolved = -1;
  std::thread([&] {
    // No objective: refused before the runtime is involved.
    Ik empty(kemoIKCreate());
    const ArmPositions start{};
    ArmPositions result;
    beforeRefused = attachedThreads();
    EXPECT_EQ(kemoIKSolve(empty.get(), arm.get(), start.data(), result.data()), KemoStatusInvalidArgument);
    afterRefused = attachedThreads();
    Ik ik(kemoIKCreate());
    kemoIKAddObjectiveEndEffectorPosition(ik.get(), 1.0, 0, 0.3, 0.1, 0.2);
    kemoIKSolve(ik.get(), arm.get(), start.data(), result.data());
    afterSolved = attachedThreads();
  }).join();
  EXPECT_EQ(afterRefused, beforeRefused);
  EXPECT_EQ(afterSolved, beforeRefused + 1) << "the solving thread is attached";
  EXPECT_EQ(attachedThreads(), beforeRefused) << "and detached when it ends";
}

TEST(IkSolveConcurrent, SeparateModelsOnSeparateThreads) {
  constexpr int kThreads = 4;
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      Model arm(kemo_test::createSixDofArm());
      Ik ik(kemoIKCreate());
      if (!arm || !ik) {
        ++failures[t];
        return;
      }
      for (int round = 0; round < 3; ++round) {
        const ArmPositions& q = kTargetPositions[(t + round) % 3];
        const Eigen::Isometry3d target = kemo_test::armEndEffector(arm.get(), q);
        kemoIKClearAll(ik.get());
        const Eigen::Vector3d p = target.translation();
        const Eigen::Matrix3d r = target.rotation();
        kemoIKAddObjectiveEndEffectorPosition(ik.get(), kWeight, 0, p.x(), p.y(), p.z());
        kemoIKAddObjectiveEndEffectorSO3(ik.get(), kWeight, 0, r.data(), KemoMatrixOrderingColumnMajor);
        const ArmPositions start = add(q, kStartOffsets[round]);
        ArmPositions solved;
        if (kemoIKSolve(ik.get(), arm.get(), start.data(), solved.data()) != KemoStatusSuccess ||
            (kemo_test::armEndEffector(arm.get(), solved).translation() - p).norm() > 1e-6) {
          ++failures[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], 0) << "thread " << t;
  }
}

}  // namespace
