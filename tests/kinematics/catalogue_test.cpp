// Catalogue constants, exactly as the hardware tables give them.
#include <gtest/gtest.h>

#include "kinematics/value_tables.h"
#include "model_fixtures.h"

namespace {

using namespace kemo_test;

const BaseBody& asBody(const std::unique_ptr<TransformGenerator>& e) { return *e->asBody(); }
const BaseJoint& asJoint(const std::unique_ptr<TransformGenerator>& e) { return *e->getJoints().front(); }

TEST(CatalogueActuator, LastTypeHasItsTableValues) {
  auto a = createActuator(KemoActuatorTypePZ_3, std::nullopt);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(asBody(a).mass, 1.5);
  EXPECT_EQ(a->outputTransforms[0], translation(0, 0, 0.067));
  EXPECT_EQ(asJoint(a).maxSpeed, 2.4085543677521746);
  EXPECT_EQ(asJoint(a).maxEffort, 80.0);
  EXPECT_EQ(asBody(a).comFrame, translation(double(-0.0241f), double(-0.0001f), double(0.0338f)));
  EXPECT_EQ(asBody(a).inertia, (Inertia{0.0019, 0.0031, 0.0038, -0.0002, 0.0001, 0.0}));
  EXPECT_EQ(a->inputInterfaceType, 4);
  EXPECT_EQ(a->outputInterfaceTypes, std::vector<int32_t>{7});
  EXPECT_EQ(a->metadata.element_type, KemoRobotModelElementTypeActuator);
  EXPECT_EQ(a->metadata.actuator_type, KemoActuatorTypePZ_3);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&a->metadata);
  for (size_t i = 12; i < 32; ++i) {
    EXPECT_EQ(bytes[i], 0) << i;
  }
}

TEST(CatalogueActuator, UnknownTypesGiveNull) {
  EXPECT_EQ(createActuator(static_cast<KemoActuatorType>(21), std::nullopt), nullptr);
  EXPECT_EQ(createActuator(static_cast<KemoActuatorType>(-1), std::nullopt), nullptr);
}

TEST(CatalogueActuator, SeriesShareLimitsButNotBodies) {
  auto qf = createActuator(KemoActuatorTypeQF_1, std::nullopt);
  auto lm = createActuator(KemoActuatorTypeLM_1, std::nullopt);
  auto pw = createActuator(KemoActuatorTypePW_1, std::nullopt);
  for (const auto* e : {&lm, &pw}) {
    EXPECT_EQ(asJoint(*e).maxSpeed, asJoint(qf).maxSpeed);
    EXPECT_EQ(asJoint(*e).maxEffort, asJoint(qf).maxEffort);
  }
  EXPECT_EQ(asJoint(qf).maxSpeed, 11.519173063162576);
  EXPECT_EQ(asBody(lm).mass, 0.67);
  EXPECT_EQ(asBody(pw).mass, 0.65);
  EXPECT_EQ(lm->outputTransforms[0](2, 3), 0.051);
  EXPECT_EQ(pw->outputTransforms[0](2, 3), 0.0475);
  EXPECT_EQ(asBody(pw).inertia, asBody(qf).inertia);
}

TEST(CatalogueActuator, EveryTypeHasLimitsAndSpeedsAreWholeRpm) {
  const double rpms[] = {90, 32, 14, 110, 39, 20, 110, 39, 20, 90, 32, 14, 110, 39, 20, 118, 47, 23, 118, 47, 23};
  EXPECT_EQ(actuatorLimits.size(), 21u);
  for (int t = 0; t <= 20; ++t) {
    auto a = createActuator(static_cast<KemoActuatorType>(t), std::nullopt);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(asJoint(a).maxSpeed, rpms[t] * 2 * 3.141592653589793 / 60) << t;
  }
}

TEST(CatalogueActuator, TurnsItsOutputAboutZ) {
  auto a = createActuator(KemoActuatorTypeQD_1, std::nullopt);
  EXPECT_TRUE(asJoint(a).isRotational());
  EXPECT_EQ(asJoint(a).getAxis(), 2);
  EXPECT_EQ(asJoint(a).getPositionScale(), 1.0);
  a->getJoints().front()->setPosition(0.5);
  EXPECT_EQ(a->outputTransforms[0], translation(0, 0, 0.03105) * rotation(2, 0.5));
}

TEST(CatalogueBracket, LightRightTurnsAQuarterAboutX) {
  auto b = createBracket(KemoBracketTypeQDLightRight, std::nullopt);
  ASSERT_NE(b, nullptr);
  Matrix4 expected = translation(0, -double(0.043f), double(0.04f));
  setAxisRotation(expected, 0, 1.5707963267948966);
  EXPECT_EQ(b->outputTransforms[0], expected);
  EXPECT_EQ(asBody(b).comFrame, translation(0, -0.0215000007301569, double(0.02f)));
  EXPECT_EQ(asBody(b).mass, double(0.1f));
  const double k = ((double(0.1f) * 0.4000000059604645) * 0.06) * 0.06;
  EXPECT_EQ(asBody(b).inertia, (Inertia{k, k, k, 0, 0, 0}));
  EXPECT_EQ(b->metadata.element_type, KemoRobotModelElementTypeBracket);
  EXPECT_EQ(b->metadata.bracket_type, 1);
  EXPECT_TRUE(asBody(b).mesh.catalogueMesh);
}

TEST(CatalogueBracket, GeometryBySeriesAndSide) {
  struct Case {
    KemoBracketType type;
    float cy, cz, oy, oz, mass;
    int in, out;
  };
  const Case cases[] = {
      {KemoBracketTypeQDLightLeft, 0.0215f, 0.02f, 0.043f, 0.04f, 0.1f, -5, -2},
      {KemoBracketTypeQDHeavyRightInside, 0.02f, 0.0275f, 0.0225f, 0.055f, 0.215f, -5, -2},
      {KemoBracketTypeLMHeavyLeftOutside, 0.02f, 0.025f, 0.0375f, 0.055f, 0.212f, -6, -3},
      {KemoBracketTypeLMLightRight, -0.023f, 0.02f, -0.043f, 0.04f, 0.14f, -6, -3},
      {KemoBracketTypeLNHeavyLeftInside, -0.03f, 0.035f, -0.035f, 0.07f, 0.472f, -7, -4},
      {KemoBracketTypeLNHeavyRightOutside, -0.045f, 0.035f, -0.055f, 0.07f, 0.472f, -7, -4},
      {KemoBracketTypeLNLightLeft, 0.0275f, 0.0275f, 0.055f, 0.055f, 0.264f, -7, -4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    auto b = createBracket(c.type, std::nullopt);
    EXPECT_EQ(asBody(b).comFrame, translation(0, double(c.cy), double(c.cz)));
    EXPECT_EQ(b->outputTransforms[0].col(3), translation(0, double(c.oy), double(c.oz)).col(3));
    EXPECT_EQ(asBody(b).mass, double(c.mass));
    EXPECT_EQ(b->inputInterfaceType, c.in);
    EXPECT_EQ(b->outputInterfaceTypes, std::vector<int32_t>{c.out});
  }
  EXPECT_EQ(createBracket(static_cast<KemoBracketType>(18), std::nullopt), nullptr);
}

TEST(CatalogueLink, BaseExtensionWeighsInputPlusOutput) {
  auto l = createLink(KemoLinkTypeLN, KemoLinkInputTypeInline, KemoLinkOutputTypeInline, std::nullopt, 0.025, 0.0);
  EXPECT_EQ(asBody(l).mass, double(0.29f) + double(0.362f));
  auto m = createLink(KemoLinkTypeQD, KemoLinkInputTypeRightAngle, KemoLinkOutputTypeInline, std::nullopt, 0.3, 0.0);
  EXPECT_EQ(asBody(m).mass, double(0.091f) + 0.4 * (0.3 - 0.025) + double(0.131f));
  auto adapter = createLink(KemoLinkTypeLN_LM, KemoLinkInputTypeRightAngle, KemoLinkOutputTypeInline, std::nullopt,
                            0.025, 0.0);
  EXPECT_EQ(asBody(adapter).mass, double(0.289f) + 0.25);
  EXPECT_EQ(adapter->inputInterfaceType, -7);
  EXPECT_EQ(adapter->outputInterfaceTypes, std::vector<int32_t>{-3});
}

TEST(CatalogueLink, InlineLinkIsAStraightTranslation) {
  auto l = createLink(KemoLinkTypeQD, KemoLinkInputTypeInline, KemoLinkOutputTypeInline, std::nullopt, 0.2, 0.0);
  EXPECT_EQ(l->outputTransforms[0], translation(0, 0, 0.2));
  EXPECT_EQ(asBody(l).comFrame, translation(0, 0, 0.1));
  const double k = asBody(l).mass * 0.2 * 0.2 / 12;
  EXPECT_EQ(asBody(l).inertia, (Inertia{k, k, 0, 0, 0, 0}));
}

TEST(CatalogueLink, RightAngleEndsAndTwist) {
  const double e = 0.3;
  const double h = 0.02;
  auto l = createLink(KemoLinkTypeLM, KemoLinkInputTypeRightAngle, KemoLinkOutputTypeRightAngle, std::nullopt, e, 0.7);
  const Matrix4 expected = translation(e, 0, h) * rotation(1, 1.5707963267948966) * rotation(2, 0.7) *
                           translation(-h, 0, 0) * rotation(1, -1.5707963267948966);
  EXPECT_TRUE(l->outputTransforms[0].isApprox(expected, 1e-15));
  EXPECT_EQ(asBody(l).comFrame, translation(e / 2, 0, h));
  const double k = asBody(l).mass * e * e / 12;
  EXPECT_EQ(asBody(l).inertia, (Inertia{0, k, k, 0, 0, 0}));
  EXPECT_EQ(l->metadata.element_type, KemoRobotModelElementTypeLink);
  EXPECT_EQ(l->metadata.link_type, KemoLinkTypeLM);
  EXPECT_EQ(l->metadata.link_input_type, KemoLinkInputTypeRightAngle);
  EXPECT_EQ(l->metadata.link_output_type, KemoLinkOutputTypeRightAngle);
  EXPECT_EQ(l->metadata.extension, 0.3f);
  EXPECT_EQ(l->metadata.twist, 0.7f);

  auto untwisted = createLink(KemoLinkTypeLM, KemoLinkInputTypeRightAngle, KemoLinkOutputTypeInline, std::nullopt, e, 0);
  Matrix4 plain = translation(e, 0, h);
  setAxisRotation(plain, 1, 1.5707963267948966);
  EXPECT_EQ(untwisted->outputTransforms[0], plain);
}

TEST(CatalogueLink, BadTypesAndHugeExtensionsAreSafe) {
  EXPECT_EQ(createLink(static_cast<KemoLinkType>(4), KemoLinkInputTypeInline, KemoLinkOutputTypeInline, std::nullopt, 1, 0),
            nullptr);
  EXPECT_EQ(createLink(KemoLinkTypeQD, static_cast<KemoLinkInputType>(2), KemoLinkOutputTypeInline, std::nullopt, 1, 0),
            nullptr);
  EXPECT_EQ(createLink(KemoLinkTypeQD, KemoLinkInputTypeInline, static_cast<KemoLinkOutputType>(-1), std::nullopt, 1, 0),
            nullptr);
  auto huge = createLink(KemoLinkTypeQD, KemoLinkInputTypeInline, KemoLinkOutputTypeInline, std::nullopt, 1e300, -1e300);
  EXPECT_EQ(huge->metadata.extension, std::numeric_limits<float>::infinity());
  EXPECT_EQ(huge->metadata.twist, -std::numeric_limits<float>::infinity());
}

TEST(CatalogueGripper, ParallelGrippersShareOneBody) {
  for (const auto type : {KemoEndEffectorTypeQDParallel, KemoEndEffectorTypeLMParallel}) {
    auto g = createEndEffector(type, std::nullopt, defaultEndEffectorOutputFrame(type));
    EXPECT_EQ(asBody(g).mass, 0.24639999866485596);
    EXPECT_EQ(asBody(g).comFrame, translation(0, 0, 0.04500000178813934));
    const double k = ((0.24639999866485596 * 0.4000000059604645) * double(0.025f)) * double(0.025f);
    EXPECT_EQ(asBody(g).inertia, (Inertia{k, k, k, 0, 0, 0}));
    EXPECT_EQ(g->outputTransforms[0], translation(0, 0, 0.0949999988079071));
    EXPECT_EQ(g->inputInterfaceType, type == KemoEndEffectorTypeQDParallel ? -5 : -6);
    EXPECT_EQ(g->outputInterfaceTypes, std::vector<int32_t>{0});
  }
  EXPECT_EQ(defaultEndEffectorOutputFrame(KemoEndEffectorTypeCustom), Matrix4::Identity());
}

TEST(CatalogueNames, TablesHoldTheCatalogue) {
  EXPECT_EQ(actuatorTypeNames.size(), 21u);
  EXPECT_EQ(actuatorTypeNames.at("PZ-3"), 20);
  EXPECT_EQ(actuatorTypeNames.count("qd-1"), 0u);
  EXPECT_EQ(bracketTypeNames.size(), 18u);
  EXPECT_EQ(bracketTypeNames.at("LNHeavyRightOutside"), 17);
  EXPECT_EQ(endEffectorTypeNames.at("LMParallel"), 2);
  EXPECT_EQ(jointAxisNames.size(), 12u);
  EXPECT_EQ(jointAxisNames.at("-ty"), KemoJointTypeTranslationY);
  EXPECT_EQ(linkInputTypeNames.at("Inline"), 1);
  EXPECT_EQ(linkOutputTypeNames.at("RightAngle"), 0);
  EXPECT_EQ(linkTypeNames.at("LN-LM"), 3);
  EXPECT_EQ(formatVersionNames.size(), 7u);
  EXPECT_EQ(formatVersionNames.at("1.6.0"), 6);
}

}  // namespace
