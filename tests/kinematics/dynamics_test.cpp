// Masses, limits, payloads and compensation torques.
#include <gtest/gtest.h>

#include "model_fixtures.h"

namespace {

using namespace kemo_test;

const double kGravity[3] = {0.0, 0.0, -9.81};

// A rotation joint about y carrying a horizontal link (centre of mass at
// x = r), ending in an end effector at x = 1.
std::unique_ptr<RobotModelHandle> horizontalLink(double mass, double r) {
  Builder b;
  b.add(createJoint(KemoJointTypeRotationY, std::nullopt, false, 1.0));
  b.add(body(mass, translation(r, 0, 0), {translation(1, 0, 0)}));
  b.add(customEndEffector(Matrix4::Identity()));
  return b.release();
}

std::vector<double> gravityTorques(RobotModelHandle& h, const std::vector<double>& q) {
  std::vector<double> t(h.getNumDoFs(), 99.0);
  h.kinematics().gravityCompensationIn(h.range(), q, kGravity, t.data());
  return t;
}

TEST(GravityCompensation, HoldsAHorizontalLinkUp) {
  auto h = horizontalLink(2.0, 0.4);
  // Turning about +y lowers +x, so holding it up takes a negative torque.
  EXPECT_NEAR(gravityTorques(*h, {0.0})[0], -2.0 * 9.81 * 0.4, 1e-12);
}

TEST(GravityCompensation, PayloadsCountAboveOneGram) {
  struct Case {
    double payload;
    double extraTorque;  // from the payload at x = 1
  };
  const Case cases[] = {{0.001, 0.0}, {-0.001, 0.0}, {0.0011, -0.0011 * 9.81}, {-0.5, 0.5 * 9.81}};
  for (const Case& c : cases) {
    auto h = horizontalLink(2.0, 0.4);
    const double origin[3] = {0, 0, 0};
    ASSERT_EQ(h->setPayload(0, c.payload), KemoStatusSuccess);
    ASSERT_EQ(h->setPayloadCenterOfMass(0, origin), KemoStatusSuccess);
    EXPECT_NEAR(gravityTorques(*h, {0.0})[0], -2.0 * 9.81 * 0.4 + c.extraTorque, 1e-12) << c.payload;
  }
}

TEST(GravityCompensation, ModelWithoutBodiesNeedsNoTorque) {
  auto chain = std::make_unique<Builder>();
  chain->add(createJoint(KemoJointTypeRotationX, std::nullopt, false, 1.0));
  chain->add(createJoint(KemoJointTypeRotationY, std::nullopt, false, 1.0));
  auto h = chain->release();
  EXPECT_EQ(gravityTorques(*h, {0.3, 0.4}), (std::vector<double>{0.0, 0.0}));
}

TEST(GravityCompensation, SubtreeCountsOnlyItsBodiesAndLeavesPositions) {
  auto h = jointChain(4);
  const auto q = samplePositions(4);
  const auto whole = gravityTorques(*h, q);
  EXPECT_EQ(storedPositions(h->kinematics())[3], q[3]);
  // The last two joints carry the same load whether seen whole or as a subtree.
  const std::unique_ptr<RobotModelHandle> subHandle = h->subtreeAt(4);
  ASSERT_TRUE(subHandle);
  RobotModelHandle& sub = *subHandle;
  const auto part = gravityTorques(sub, {q[2], q[3]});
  EXPECT_NEAR(part[0], whole[2], 1e-12);
  EXPECT_NEAR(part[1], whole[3], 1e-12);
}

std::vector<double> dynamicsTorques(RobotModelHandle& h, const std::vector<double>& q, const std::vector<double>& v,
                                    const std::vector<double>& a) {
  std::vector<double> t(h.getNumDoFs(), 99.0);
  h.kinematics().dynamicsCompensationIn(h.range(), q, q, v, a, t.data());
  return t;
}

TEST(DynamicsCompensation, AtRestNeedsNoTorque) {
  auto h = catalogueArm6();
  const auto q = samplePositions(6);
  EXPECT_EQ(dynamicsTorques(*h, q, std::vector<double>(6, 0.0), std::vector<double>(6, 0.0)),
            std::vector<double>(6, 0.0));
}

TEST(DynamicsCompensation, PointMassOnACircle) {
  // Centre of mass at r from a z joint: angular acceleration alpha takes
  // m r^2 alpha; speed alone pulls radially and takes none.
  Builder b;
  b.add(createJoint(KemoJointTypeRotationZ, std::nullopt, false, 1.0));
  b.add(body(2.0, translation(0.5, 0, 0), {translation(1, 0, 0)}));
  auto h = b.release();
  EXPECT_NEAR(dynamicsTorques(*h, {0.3}, {0.0}, {4.0})[0], 2.0 * 0.25 * 4.0, 1e-6);  // finite differences over 10 ms
  EXPECT_NEAR(dynamicsTorques(*h, {0.3}, {2.0}, {0.0})[0], 0.0, 1e-9);
  // The joints are left one step ahead.
  EXPECT_DOUBLE_EQ(storedPositions(h->kinematics())[0], 0.01 * 2.0 + 0.3);
}

TEST(DynamicsCompensation, PayloadAddsItsInertia) {
  auto h = horizontalLink(0.0, 0.0);
  const double origin[3] = {0, 0, 0};
  ASSERT_EQ(h->setPayload(0, 1.5), KemoStatusSuccess);
  ASSERT_EQ(h->setPayloadCenterOfMass(0, origin), KemoStatusSuccess);
  // About y, with the payload at x = 1: torque = m * 1^2 * alpha.
  EXPECT_NEAR(dynamicsTorques(*h, {0.0}, {0.0}, {2.0})[0], 1.5 * 2.0, 1e-6);
}

TEST(ModelLists, MassesLimitsAndKinds) {
  auto h = catalogueArm6();
  Kinematics& k = h->kinematics();
  std::vector<double> masses(h->getNumFrames(KemoFrameTypeCenterOfMass));
  h->getMasses(masses.data());
  EXPECT_EQ(masses.front(), 0.5);
  EXPECT_EQ(masses.back(), 0.24639999866485596);
  std::vector<double> speeds(6), efforts(6);
  k.maxSpeedsIn(k.whole(), speeds.data());
  k.maxEffortsIn(k.whole(), efforts.data());
  EXPECT_EQ(speeds[0], 2.0943951023931953);
  EXPECT_EQ(efforts[5], 2.5);
  EXPECT_EQ(h->getIsRotational(), std::vector<bool>(6, true));

  auto mixed = branchedModel();
  EXPECT_EQ(mixed->getIsRotational(),
            (std::vector<bool>{true, true, false, true, true, true, true, false, true, false}));
}

}  // namespace
