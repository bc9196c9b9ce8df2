// Element classes and generic factories.
#include <gtest/gtest.h>

#include <limits>

#include "model_fixtures.h"

namespace {

using namespace kemo_test;

// Needs an element with at least one joint, since front() on an empty list is undefined; a rigid
// body's list is empty.
BaseJoint& jointOf(TransformGenerator& e) { return *e.getJoints().front(); }

// The return value of setPosition tells whether the position counted as changed, and an unchanged
// position must leave the output transform as it was.
TEST(ElementJoint, SetPositionOnlyActsOnChange) {
  auto j = createJoint(KemoJointTypeRotationX, std::nullopt, false, 1.0);
  // A new joint already stands at 0.0, so this is no change.
  EXPECT_FALSE(jointOf(*j).setPosition(0.0));
  EXPECT_TRUE(jointOf(*j).setPosition(0.25));
  const Matrix4 after = j->outputTransforms[0];
  EXPECT_FALSE(jointOf(*j).setPosition(0.25));
  EXPECT_EQ(j->outputTransforms[0], after);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(jointOf(*j).setPosition(nan));
  EXPECT_TRUE(std::isnan(jointOf(*j).position));
  // NaN never equals itself, so setting it again over a stored NaN still counts as a change.
  EXPECT_TRUE(jointOf(*j).setPosition(nan));
}

// The motion is the position times a scale of plus or minus 1 / ratio. A z rotation with ratio 2
// and q = 0.3 turns by 0.15, or by -0.15 when negated; a ratio below one enlarges the motion, as
// 0.4 / 0.5 = 0.8 shows.
TEST(ElementJoint, NegationAndGearRatioScaleTheMotion) {
  struct Case {
    KemoJointType type;
    bool negated;
    double ratio;
    double q;
    Matrix4 expected;
  };
  const Case cases[] = {
      {KemoJointTypeRotationX, false, 1.0, 0.3, rotation(0, 0.3)},
      {KemoJointTypeRotationY, true, 1.0, 0.3, rotation(1, -0.3)},
      {KemoJointTypeRotationZ, false, 2.0, 0.3, rotation(2, 0.15)},
      {KemoJointTypeRotationZ, true, 2.0, 0.3, rotation(2, -0.15)},
      {KemoJointTypeTranslationX, false, 1.0, 0.4, translation(0.4, 0, 0)},
      {KemoJointTypeTranslationY, true, 4.0, 0.4, translation(0, -0.1, 0)},
      {KemoJointTypeTranslationZ, false, 0.5, 0.4, translation(0, 0, 0.8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    auto j = createJoint(c.type, std::nullopt, c.negated, c.ratio);
    ASSERT_NE(j, nullptr);
    jointOf(*j).setPosition(c.q);
    EXPECT_EQ(j->outputTransforms[0], c.expected);
    // This relies on the enum listing the three rotations before the three translations, each in
    // x, y, z order. The remainder by 3 then gives the axis: TranslationY is 4, and 4 % 3 = 1.
    // Reordering the enum would break both checks.
    EXPECT_EQ(jointOf(*j).isRotational(), c.type <= KemoJointTypeRotationZ);
    EXPECT_EQ(jointOf(*j).getAxis(), static_cast<int>(c.type) % 3);
    EXPECT_EQ(jointOf(*j).getPositionScale(), (c.negated ? -1.0 : 1.0) / c.ratio);
    EXPECT_EQ(jointOf(*j).maxSpeed, std::numeric_limits<double>::infinity());
    EXPECT_EQ(j->metadata.element_type, KemoRobotModelElementTypeJoint);
    EXPECT_EQ(j->metadata.joint_type, c.type);
    EXPECT_EQ(j->metadata.gear_ratio, c.ratio);
    EXPECT_EQ(j->metadata.struct_size, 32);
  }
}

// The values just past either end of the six joint types, 6 and -1, give a null element, whatever
// the negation flag.
TEST(ElementJoint, TypeOutOfRangeGivesNull) {
  EXPECT_EQ(createJoint(static_cast<KemoJointType>(6), std::nullopt, false, 1.0), nullptr);
  EXPECT_EQ(createJoint(static_cast<KemoJointType>(-1), std::nullopt, true, 1.0), nullptr);
}

TEST(ElementRigidBody, OutputListsMustMatch) {
  const Frames two = {translation(1, 0, 0), translation(0, 1, 0)};
  // Two output transforms against three interface types: the lengths differ, so no element is
  // created.
  EXPECT_EQ(createRigidBodyWithOutputs(std::nullopt, Matrix4::Identity(), 1.0, Inertia{}, two, 1, {1, 1, 1}, MeshInfo{}),
            nullptr);
  // Two empty lists do match, so a body without outputs is valid and simply has nothing to attach
  // to.
  auto none = createRigidBodyWithOutputs(std::string("leaf"), Matrix4::Identity(), 1.0, Inertia{}, {}, 1, {}, MeshInfo{});
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->getOutputCount(), 0u);
  EXPECT_EQ(*none->tag, "leaf");
  // With matching lists, transforms and interface types are kept in the order given, and negative
  // interface types are stored unchanged.
  auto both = createRigidBodyWithOutputs(std::nullopt, translation(0, 0, 1), 2.0, Inertia{1, 2, 3, 4, 5, 6}, two, -3,
                                         {1, -5}, MeshInfo{"m.stl", false, translation(1, 2, 3)});
  EXPECT_EQ(both->outputTransforms, Transforms(two.begin(), two.end()));
  EXPECT_EQ(both->outputInterfaceTypes, (std::vector<int32_t>{1, -5}));
  EXPECT_EQ(both->inputInterfaceType, -3);
  EXPECT_EQ(both->asBody()->mass, 2.0);
  EXPECT_EQ(both->asBody()->mesh.path, "m.stl");
  EXPECT_EQ(both->asEndEffector(), nullptr);
  EXPECT_TRUE(both->getJoints().empty());
}

// An end effector also answers asBody(), with zero mass and inertia, so code walking the bodies
// meets it too. Its payload mass is a separate field that starts at 0.
TEST(ElementEndEffector, CustomIsMasslessAndClosed) {
  auto ee = createEndEffector(KemoEndEffectorTypeCustom, std::nullopt, translation(0, 0, 0.2));
  ASSERT_NE(ee->asEndEffector(), nullptr);
  EXPECT_EQ(ee->asBody()->mass, 0.0);
  EXPECT_EQ(ee->asBody()->inertia, Inertia{});
  EXPECT_EQ(ee->outputTransforms[0], translation(0, 0, 0.2));
  EXPECT_EQ(ee->inputInterfaceType, 1);
  // The input has interface type 1 but the output has 0, and this differing output type is what
  // the test name calls closed.
  EXPECT_EQ(ee->outputInterfaceTypes, std::vector<int32_t>{0});
  EXPECT_EQ(ee->asEndEffector()->payloadMass, 0.0);
  EXPECT_EQ(ee->metadata.element_type, KemoRobotModelElementTypeEndEffector);
  // A type value outside the enum gives null here as well, as it does for joints.
  EXPECT_EQ(createEndEffector(static_cast<KemoEndEffectorType>(3), std::nullopt, Matrix4::Identity()), nullptr);
}

}  // namespace
