// Catalogue constants, exactly as the hardware tables give them.
#include <gtest/gtest.h>

#include "kinematics/value_tables.h"
#include "model_fixtures.h"

namespace {

using namespace kemo_test;

// Refers into the element, so the caller must keep the element alive. It is dereferenced unchecked
// and needs an element that has a body.
const BaseBody& asBody(const std::unique_ptr<TransformGenerator>& e) { return *e->asBody(); }
// Gives the first joint, so the element must have at least one. Like asBody, the reference depends
// on the element staying alive.
const BaseJoint& asJoint(const std::unique_ptr<TransformGenerator>& e) { return *e->getJoints().front(); }

TEST(CatalogueActuator, LastTypeHasItsTableValues) {
  auto a = createActuator(KemoActuatorTypePZ_3, std::nullopt);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(asBody(a).mass, 1.5);
  EXPECT_EQ(a->outputTransforms[0], translation(0, 0, 0.067));
  EXPECT_EQ(asJoint(a).maxSpeed, 2.4085543677521746);
  EXPECT_EQ(asJoint(a).maxEffort, 80.0);
  // The centre of mass is tabulated in single precision. Widening 0.0338f gives a slightly
  // different double from 0.0338, and the comparison is exact, so the float suffixes matter.
  EXPECT_EQ(asBody(a).comFrame, translation(double(-0.0241f), double(-0.0001f), double(0.0338f)));
  EXPECT_EQ(asBody(a).inertia, (Inertia{0.0019, 0.0031, 0.0038, -0.0002, 0.0001, 0.0}));
  EXPECT_EQ(a->inputInterfaceType, 4);
  EXPECT_EQ(a->outputInterfaceTypes, std::vector<int32_t>{7});
  EXPECT_EQ(a->metadata.element_type, KemoRobotModelElementTypeActuator);
  EXPECT_EQ(a->metadata.actuator_type, KemoActuatorTypePZ_3);
  // Read as raw bytes so that whatever lies at offsets 12 to 31 is covered, whichever member it
  // belongs to. Stale values there would otherwise go unnoticed in an actuator's metadata.
  const auto* bytes = reinterpret_cast<const unsigned char*>(&a->metadata);
  for (size_t i = 12; i < 32; ++i) {
    EXPECT_EQ(bytes[i], 0) << i;
  }
}

TEST(CatalogueActuator, EveryTypeHasItsSeriesBodyAndLimits) {
  struct Series {
    // Arrays of three hold one value per model; the other fields are shared by the three models of
    // a series.
    double masses[3];
    Inertia inertia;
    float com[3];
    double outputLength;
    int in, out;
    double efforts[3];
  };
  // Two inertias are named because two series use each: qd serves QD and PV, qf serves QF and PW,
  // even though their masses differ.
  const Inertia qd = {0.00015, 0.000255, 0.00035, 3.41e-05, 1.18e-05, 2.29e-06};
  const Inertia qf = {0.000246, 0.00038, 0.000463, 4.44e-05, 2.66e-05, 4.22e-06};
  // Speeds in radians per second, one per model. They fall from the first model to the third while
  // the efforts in the table rise.
  const double slow[3] = {9.42477796076938, 3.3510321638291125, 1.4660765716752369};
  const double fast[3] = {11.519173063162576, 4.084070449666731, 2.0943951023931953};
  const double large[3] = {12.356931104119854, 4.9218284906240095, 2.4085543677521746};
  // QD, QF, LM, PV, PW, LN, PZ: three models each, in type order.
  const Series series[] = {
      {{0.315, 0.335, 0.36}, qd, {-0.0142f, -0.0031f, 0.0165f}, 0.03105, 2, 5, {2.5, 7, 13}},
      {{0.46, 0.48, 0.5}, qf, {-0.0145f, -0.0031f, 0.0242f}, 0.0451, 2, 5, {8, 23, 44}},
      {{0.67, 0.685, 0.715},
       {0.000488, 0.00101, 0.00119, 1.3e-05, 5.78e-05, 4.94e-06},
       {-0.024f, -0.00161f, 0.0256f},
       0.051, 3, 6, {8, 23, 44}},
      {{0.45, 0.45, 0.45}, qd, {-0.024f, -0.00161f, 0.0165f}, 0.034, 3, 6, {2.5, 7, 13}},
      {{0.65, 0.65, 0.65}, qf, {-0.024f, -0.00161f, 0.0256f}, 0.0475, 3, 6, {8, 23, 44}},
      {{1.9, 1.9, 1.9}, {0.0026, 0.0044, 0.0054, -0.0002, 0.0001, 0.0}, {-0.0268f, -0.000357f, 0.0349f}, 0.069, 4, 7,
       {16, 40, 80}},
      {{1.5, 1.5, 1.5}, {0.0019, 0.0031, 0.0038, -0.0002, 0.0001, 0.0}, {-0.0241f, -0.0001f, 0.0338f}, 0.067, 4, 7,
       {16, 40, 80}},
  };
  // Follows the order of the series table, so both are indexed alike. Reordering one without the
  // other would pair bodies with the wrong speeds.
  const double* speeds[] = {slow, fast, fast, slow, fast, large, large};
  for (int t = 0; t <= KemoActuatorTypePZ_3; ++t) {
    SCOPED_TRACE(t);
    // Types run in threes, so t / 3 picks the series and t % 3 the model. Type 13 gives series 4
    // and model 1, which is PW-2: mass 0.65, effort 23 and speed fast[1], about 4.08.
    const Series& s = series[t / 3];
    auto a = createActuator(static_cast<KemoActuatorType>(t), std::nullopt);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(asBody(a).mass, s.masses[t % 3]);
    EXPECT_EQ(asBody(a).inertia, s.inertia);
    EXPECT_EQ(asBody(a).comFrame, translation(double(s.com[0]), double(s.com[1]), double(s.com[2])));
    EXPECT_EQ(a->outputTransforms, Transforms{translation(0, 0, s.outputLength)});
    EXPECT_EQ(asJoint(a).maxSpeed, speeds[t / 3][t % 3]);
    EXPECT_EQ(asJoint(a).maxEffort, s.efforts[t % 3]);
    EXPECT_EQ(a->inputInterfaceType, s.in);
    EXPECT_EQ(a->outputInterfaceTypes, std::vector<int32_t>{s.out});
    // Actuators come with no mesh path and are not flagged as having a catalogue mesh, unlike the
    // brackets and links tested below.
    EXPECT_EQ(asBody(a).mesh.path, "");
    EXPECT_FALSE(asBody(a).mesh.catalogueMesh);
    EXPECT_EQ(asBody(a).mesh.frame, Matrix4::Identity());
    EXPECT_EQ(a->metadata.actuator_type, t);
  }
}

TEST(CatalogueActuator, UnknownTypesGiveNull) {
  // 21 is one past the last type, PZ-3 at 20, and -1 is one below the first, so both ends of the
  // range check are covered.
  EXPECT_EQ(createActuator(static_cast<KemoActuatorType>(21), std::nullopt), nullptr);
  EXPECT_EQ(createActuator(static_cast<KemoActuatorType>(-1), std::nullopt), nullptr);
}

TEST(CatalogueActuator, SeriesShareLimitsButNotBodies) {
  auto qf = createActuator(KemoActuatorTypeQF_1, std::nullopt);
  auto lm = createActuator(KemoActuatorTypeLM_1, std::nullopt);
  auto pw = createActuator(KemoActuatorTypePW_1, std::nullopt);
  // Loops over pointers because unique_ptr cannot be copied into an initializer list.
  for (const auto* e : {&lm, &pw}) {
    EXPECT_EQ(asJoint(*e).maxSpeed, asJoint(qf).maxSpeed);
    EXPECT_EQ(asJoint(*e).maxEffort, asJoint(qf).maxEffort);
  }
  EXPECT_EQ(asJoint(qf).maxSpeed, 11.519173063162576);
  EXPECT_EQ(asBody(lm).mass, 0.67);
  EXPECT_EQ(asBody(pw).mass, 0.65);
  // Row 2, column 3 of the transform is its z offset, the distance to the output face.
  EXPECT_EQ(lm->outputTransforms[0](2, 3), 0.051);
  EXPECT_EQ(pw->outputTransforms[0](2, 3), 0.0475);
  // The inertia is shared although the masses differ, 0.65 against 0.46, so it must not be scaled
  // by mass.
  EXPECT_EQ(asBody(pw).inertia, asBody(qf).inertia);
}

TEST(CatalogueActuator, EveryTypeHasLimitsAndSpeedsAreWholeRpm) {
  // One entry per type in type order, so each group of three is a series: 90, 32, 14 for QD and
  // 110, 39, 20 for QF.
  const double rpms[] = {90, 32, 14, 110, 39, 20, 110, 39, 20, 90, 32, 14, 110, 39, 20, 118, 47, 23, 118, 47, 23};
  EXPECT_EQ(actuatorLimits.size(), 21u);
  for (int t = 0; t <= 20; ++t) {
    auto a = createActuator(static_cast<KemoActuatorType>(t), std::nullopt);
    ASSERT_NE(a, nullptr);
    // 90 rpm gives 90 * 2 * pi / 60, about 9.425 rad/s. The comparison is exact, so the order of
    // the operations matters: grouping them otherwise could change the last bit.
    EXPECT_EQ(asJoint(a).maxSpeed, rpms[t] * 2 * 3.141592653589793 / 60) << t;
  }
}

TEST(CatalogueActuator, TurnsItsOutputAboutZ) {
  auto a = createActuator(KemoActuatorTypeQD_1, std::nullopt);
  EXPECT_TRUE(asJoint(a).isRotational());
  EXPECT_EQ(asJoint(a).getAxis(), 2);
  EXPECT_EQ(asJoint(a).getPositionScale(), 1.0);
  // Goes through getJoints() because asJoint gives a const reference. Moving the joint updates the
  // element's output transform in place, with no further call needed.
  a->getJoints().front()->setPosition(0.5);
  // The offset lies along the turning axis, so the output's origin stays put while its x and y
  // axes turn by half a radian.
  EXPECT_EQ(a->outputTransforms[0], translation(0, 0, 0.03105) * rotation(2, 0.5));
}

TEST(CatalogueBracket, LightRightTurnsAQuarterAboutX) {
  auto b = createBracket(KemoBracketTypeQDLightRight, std::nullopt);
  ASSERT_NE(b, nullptr);
  // The offset is widened from float before it is negated, to match the stored value to the last
  // bit.
  Matrix4 expected = translation(0, -double(0.043f), double(0.04f));
  setAxisRotation(expected, 0, 1.5707963267948966);
  EXPECT_EQ(b->outputTransforms[0], expected);
  // The long literal is 0.0215f written out as a double.
  EXPECT_EQ(asBody(b).comFrame, translation(0, -0.0215000007301569, double(0.02f)));
  EXPECT_EQ(asBody(b).mass, double(0.1f));
  // Has the form of a solid sphere's 2/5 m r^2 with a radius of 0.06, about 0.000144 for this
  // mass. The factor is 0.4f widened to double, and the brackets fix the order of multiplication,
  // on which the exact comparison depends.
  const double k = ((double(0.1f) * 0.4000000059604645) * 0.06) * 0.06;
  EXPECT_EQ(asBody(b).inertia, (Inertia{k, k, k, 0, 0, 0}));
  EXPECT_EQ(b->metadata.element_type, KemoRobotModelElementTypeBracket);
  EXPECT_EQ(b->metadata.bracket_type, 1);
  EXPECT_TRUE(asBody(b).mesh.catalogueMesh);
}

TEST(CatalogueBracket, GeometryBySeriesAndSide) {
  // Offsets with the side sign applied: +1 for Left, -1 for Right.
  struct Case {
    KemoBracketType type;
    // Kept as floats and widened in the checks, since literals in double precision would differ in
    // the last digits.
    float cy, cz, oy, oz, mass;
    // These are an actuator's interface numbers with the sign turned: a QD actuator has input 2
    // and output 5, a QD bracket input -5 and output -2.
    int in, out;
  };
  // For the heavy brackets, inside and outside lie on opposite sides of the axis. Left inside is
  // therefore negative in y, at -0.0225 for QD, and left outside positive, at 0.0375; the
  // right-hand ones mirror this.
  const Case cases[] = {
      {KemoBracketTypeQDLightLeft, 0.0215f, 0.02f, 0.043f, 0.04f, 0.1f, -5, -2},
      {KemoBracketTypeQDLightRight, -0.0215f, 0.02f, -0.043f, 0.04f, 0.1f, -5, -2},
      {KemoBracketTypeQDHeavyLeftInside, -0.02f, 0.0275f, -0.0225f, 0.055f, 0.215f, -5, -2},
      {KemoBracketTypeQDHeavyLeftOutside, 0.02f, 0.0275f, 0.0375f, 0.055f, 0.215f, -5, -2},
      {KemoBracketTypeQDHeavyRightInside, 0.02f, 0.0275f, 0.0225f, 0.055f, 0.215f, -5, -2},
      {KemoBracketTypeQDHeavyRightOutside, -0.02f, 0.0275f, -0.0375f, 0.055f, 0.215f, -5, -2},
      {KemoBracketTypeLMLightLeft, 0.023f, 0.02f, 0.043f, 0.04f, 0.14f, -6, -3},
      {KemoBracketTypeLMLightRight, -0.023f, 0.02f, -0.043f, 0.04f, 0.14f, -6, -3},
      {KemoBracketTypeLMHeavyLeftInside, -0.02f, 0.025f, -0.0225f, 0.055f, 0.212f, -6, -3},
      {KemoBracketTypeLMHeavyLeftOutside, 0.02f, 0.025f, 0.0375f, 0.055f, 0.212f, -6, -3},
      {KemoBracketTypeLMHeavyRightInside, 0.02f, 0.025f, 0.0225f, 0.055f, 0.212f, -6, -3},
      {KemoBracketTypeLMHeavyRightOutside, -0.02f, 0.025f, -0.0375f, 0.055f, 0.212f, -6, -3},
      {KemoBracketTypeLNLightLeft, 0.0275f, 0.0275f, 0.055f, 0.055f, 0.264f, -7, -4},
      {KemoBracketTypeLNLightRight, -0.0275f, 0.0275f, -0.055f, 0.055f, 0.264f, -7, -4},
      {KemoBracketTypeLNHeavyLeftInside, -0.03f, 0.035f, -0.035f, 0.07f, 0.472f, -7, -4},
      {KemoBracketTypeLNHeavyLeftOutside, 0.045f, 0.035f, 0.055f, 0.07f, 0.472f, -7, -4},
      {KemoBracketTypeLNHeavyRightInside, 0.03f, 0.035f, 0.035f, 0.07f, 0.472f, -7, -4},
      {KemoBracketTypeLNHeavyRightOutside, -0.045f, 0.035f, -0.055f, 0.07f, 0.472f, -7, -4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    auto b = createBracket(c.type, std::nullopt);
    ASSERT_NE(b, nullptr);
    // Left types (light left, heavy left inside and outside) turn a quarter back about x.
    const bool left = c.type % 6 == 0 || c.type % 6 == 2 || c.type % 6 == 3;
    // There are six types to a series, so the remainder names the variant. LMHeavyLeftOutside is
    // 9, remainder 3, and turns by -pi/2; LNLightRight is 13, remainder 1, and turns by +pi/2.
    Matrix4 output = translation(0, double(c.oy), double(c.oz));
    setAxisRotation(output, 0, left ? -1.5707963267948966 : 1.5707963267948966);
    EXPECT_EQ(b->outputTransforms, Transforms{output});
    EXPECT_EQ(asBody(b).comFrame, translation(0, double(c.cy), double(c.cz)));
    EXPECT_EQ(asBody(b).mass, double(c.mass));
    // The radius stays 0.06 for light and heavy brackets alike, so the inertia varies with the
    // mass alone: 0.472 gives about 0.00068.
    const double k = ((double(c.mass) * 0.4000000059604645) * 0.06) * 0.06;
    EXPECT_EQ(asBody(b).inertia, (Inertia{k, k, k, 0, 0, 0}));
    EXPECT_EQ(b->inputInterfaceType, c.in);
    EXPECT_EQ(b->outputInterfaceTypes, std::vector<int32_t>{c.out});
    EXPECT_EQ(b->metadata.element_type, KemoRobotModelElementTypeBracket);
    EXPECT_EQ(b->metadata.bracket_type, c.type);
  }
  // 18 is one past LNHeavyRightOutside, the last type.
  EXPECT_EQ(createBracket(static_cast<KemoBracketType>(18), std::nullopt), nullptr);
  EXPECT_EQ(createBracket(static_cast<KemoBracketType>(-1), std::nullopt), nullptr);
}

TEST(CatalogueLink, BaseExtensionWeighsInputPlusOutput) {
  auto l = createLink(KemoLinkTypeLN, KemoLinkInputTypeInline, KemoLinkOutputTypeInline, std::nullopt, 0.025, 0.0);
  // The first 0.025 of extension is already counted in the two end masses, so at that length the
  // per-metre part is zero.
  EXPECT_EQ(asBody(l).mass, double(0.29f) + double(0.362f));
  auto m = createLink(KemoLinkTypeQD, KemoLinkInputTypeRightAngle, KemoLinkOutputTypeInline, std::nullopt, 0.3, 0.0);
  // About 0.091 + 0.4 * 0.275 + 0.131 = 0.332: input end, the length beyond the first 0.025, and
  // output end.
  EXPECT_EQ(asBody(m).mass, double(0.091f) + 0.4 * (0.3 - 0.025) + double(0.131f));
  // The adapter takes its input side from LN and its output side from LM, which shows in the
  // interfaces below: -7 as for an LN link and -3 as for an LM link.
  auto adapter = createLink(KemoLinkTypeLN_LM, KemoLinkInputTypeRightAngle, KemoLinkOutputTypeInline, std::nullopt,
                            0.025, 0.0);
  // 0.25 is the same number in float and double, so unlike its neighbour it needs no widening.
  EXPECT_EQ(asBody(adapter).mass, double(0.289f) + 0.25);
  EXPECT_EQ(adapter->inputInterfaceType, -7);
  EXPECT_EQ(adapter->outputInterfaceTypes, std::vector<int32_t>{-3});
}

TEST(CatalogueLink, EveryTypeAndEndCombination) {
  struct Series {
    KemoLinkType type;
    // Indexed by the enum value of the end type, RightAngle 0 and Inline 1, so these pairs must
    // keep that order.
    double inputMass[2];   // RightAngle, Inline input
    double outputMass[2];  // RightAngle, Inline output
    double perMetre;
    double h;
    int in, out;
  };
  const Series series[] = {
      {KemoLinkTypeQD, {double(0.091f), double(0.106f)}, {double(0.118f), double(0.131f)}, 0.4, 0.02, -5, -2},
      {KemoLinkTypeLM, {double(0.091f), double(0.106f)}, {double(0.118f), double(0.131f)}, 0.4, 0.02, -6, -3},
      {KemoLinkTypeLN, {double(0.289f), double(0.29f)}, {0.25, double(0.362f)}, 0.56, 0.0275, -7, -4},
      {KemoLinkTypeLN_LM, {double(0.289f), double(0.29f)}, {0.25, 0.25}, 0.56, 0.0275, -7, -3},
  };
  // Longer than 0.025, so the per-metre part counts here, over 0.375.
  const double e = 0.4;
  for (const Series& s : series) {
    for (int in = 0; in < 2; ++in) {
      for (int out = 0; out < 2; ++out) {
        SCOPED_TRACE(testing::Message() << "type " << s.type << " input " << in << " output " << out);
        auto l = createLink(s.type, static_cast<KemoLinkInputType>(in), static_cast<KemoLinkOutputType>(out),
                            std::nullopt, e, 0.0);
        ASSERT_NE(l, nullptr);
        // An LN link with two inline ends weighs about 0.29 + 0.56 * 0.375 + 0.362 = 0.862. The
        // terms are added in this order because the result is compared exactly.
        const double m = s.inputMass[in] + s.perMetre * (e - 0.025) + s.outputMass[out];
        EXPECT_EQ(asBody(l).mass, m);
        // A thin rod about its middle, m e^2 / 12. For a QD link with two right-angle ends, m is
        // about 0.359 and k about 0.00479.
        const double k = m * e * e / 12;
        const bool rightAngleIn = in == KemoLinkInputTypeRightAngle;
        const bool rightAngleOut = out == KemoLinkOutputTypeRightAngle;
        // A thin rod has no inertia about its own axis. That axis is x when the input is at a
        // right angle and z when it is inline, which decides where the zero goes.
        const Inertia rod = rightAngleIn ? Inertia{0, k, k, 0, 0, 0} : Inertia{k, k, 0, 0, 0, 0};
        EXPECT_EQ(asBody(l).inertia, rod);
        EXPECT_EQ(asBody(l).comFrame, rightAngleIn ? translation(e / 2, 0, s.h) : translation(0, 0, e / 2));
        // The output: up the link, then (right-angle output) back by h and a quarter turn about y.
        const double turn = (rightAngleIn ? 1.5707963267948966 : 0.0) - (rightAngleOut ? 1.5707963267948966 : 0.0);
        // Two right-angle ends turn by +pi/2 and then -pi/2, which cancel. A single one leaves
        // +pi/2 at the input or -pi/2 at the output.
        Eigen::Vector3d origin = rightAngleIn ? Eigen::Vector3d(e, 0, s.h) : Eigen::Vector3d(0, 0, e);
        if (rightAngleOut) {
          // The step back is along -x in the link's own frame. After a right-angle input's quarter
          // turn about y, that direction is +z in the base frame, so a QD link with both ends at
          // right angles ends at (0.4, 0, 0.04). With an inline input it stays -x, ending at
          // (-0.02, 0, 0.4).
          origin += rightAngleIn ? Eigen::Vector3d(0, 0, s.h) : Eigen::Vector3d(-s.h, 0, 0);
        }
        const Matrix4& t = l->outputTransforms[0];
        // Compared with a tolerance, because two quarter turns multiplied together leave rounding
        // errors where the expected rotation has exact values. Rotation and origin are checked
        // apart, so a failure shows which one is off.
        EXPECT_LT((t.topLeftCorner<3, 3>() - rotation(1, turn).topLeftCorner<3, 3>()).norm(), 1e-15);
        EXPECT_LT((t.topRightCorner<3, 1>() - origin).norm(), 1e-15);
        EXPECT_EQ(l->inputInterfaceType, s.in);
        EXPECT_EQ(l->outputInterfaceTypes, std::vector<int32_t>{s.out});
        EXPECT_TRUE(asBody(l).mesh.catalogueMesh);
        EXPECT_EQ(l->metadata.link_type, s.type);
        EXPECT_EQ(l->metadata.link_input_type, in);
        EXPECT_EQ(l->metadata.link_output_type, out);
      }
    }
  }
}

TEST(CatalogueLink, InlineLinkIsAStraightTranslation) {
  auto l = createLink(KemoLinkTypeQD, KemoLinkInputTypeInline, KemoLinkOutputTypeInline, std::nullopt, 0.2, 0.0);
  // With two inline ends and no twist nothing turns, so the comparison can be exact.
  EXPECT_EQ(l->outputTransforms[0], translation(0, 0, 0.2));
  EXPECT_EQ(asBody(l).comFrame, translation(0, 0, 0.1));
  // The mass is read back from the link, so this checks the rod formula and not the mass: about
  // 0.307 * 0.04 / 12 = 0.00102.
  const double k = asBody(l).mass * 0.2 * 0.2 / 12;
  EXPECT_EQ(asBody(l).inertia, (Inertia{k, k, 0, 0, 0, 0}));
}

TEST(CatalogueLink, RightAngleEndsAndTwist) {
  const double e = 0.3;
  const double h = 0.02;
  auto l = createLink(KemoLinkTypeLM, KemoLinkInputTypeRightAngle, KemoLinkOutputTypeRightAngle, std::nullopt, e, 0.7);
  // Reads from left to right: out to the end of the link, a quarter turn that brings z along the
  // link, the twist about that z, the step back by h, and the quarter turn undone. The twist has
  // to sit between the two turns to act about the link's own axis.
  const Matrix4 expected = translation(e, 0, h) * rotation(1, 1.5707963267948966) * rotation(2, 0.7) *
                           translation(-h, 0, 0) * rotation(1, -1.5707963267948966);
  // Needs a tolerance, as the product of several rotations rounds differently depending on how it
  // is grouped.
  EXPECT_TRUE(l->outputTransforms[0].isApprox(expected, 1e-15));
  // Halfway along the link. The twist acts at the output and does not move the centre of mass.
  EXPECT_EQ(asBody(l).comFrame, translation(e / 2, 0, h));
  const double k = asBody(l).mass * e * e / 12;
  EXPECT_EQ(asBody(l).inertia, (Inertia{0, k, k, 0, 0, 0}));
  EXPECT_EQ(l->metadata.element_type, KemoRobotModelElementTypeLink);
  EXPECT_EQ(l->metadata.link_type, KemoLinkTypeLM);
  EXPECT_EQ(l->metadata.link_input_type, KemoLinkInputTypeRightAngle);
  EXPECT_EQ(l->metadata.link_output_type, KemoLinkOutputTypeRightAngle);
  // The metadata holds floats, so the double 0.3 has been narrowed and is compared with 0.3f.
  EXPECT_EQ(l->metadata.extension, 0.3f);
  EXPECT_EQ(l->metadata.twist, 0.7f);

  auto untwisted = createLink(KemoLinkTypeLM, KemoLinkInputTypeRightAngle, KemoLinkOutputTypeInline, std::nullopt, e, 0);
  Matrix4 plain = translation(e, 0, h);
  // The turn is set on the offset matrix directly, not multiplied in, which allows the exact
  // comparison below.
  setAxisRotation(plain, 1, 1.5707963267948966);
  EXPECT_EQ(untwisted->outputTransforms[0], plain);
}

TEST(CatalogueLink, BadTypesAndHugeExtensionsAreSafe) {
  // 4 is one past LN_LM at 3. The next two calls keep a valid link type and spoil one end type
  // each, so all three arguments are shown to be checked separately.
  EXPECT_EQ(createLink(static_cast<KemoLinkType>(4), KemoLinkInputTypeInline, KemoLinkOutputTypeInline, std::nullopt, 1, 0),
            nullptr);
  EXPECT_EQ(createLink(KemoLinkTypeQD, static_cast<KemoLinkInputType>(2), KemoLinkOutputTypeInline, std::nullopt, 1, 0),
            nullptr);
  EXPECT_EQ(createLink(KemoLinkTypeQD, KemoLinkInputTypeInline, static_cast<KemoLinkOutputType>(-1), std::nullopt, 1, 0),
            nullptr);
  // 1e300 fits in a double but is far beyond the largest float, about 3.4e38. The link is still
  // made, and its float metadata reads infinity with the sign kept.
  auto huge = createLink(KemoLinkTypeQD, KemoLinkInputTypeInline, KemoLinkOutputTypeInline, std::nullopt, 1e300, -1e300);
  EXPECT_EQ(huge->metadata.extension, std::numeric_limits<float>::infinity());
  EXPECT_EQ(huge->metadata.twist, -std::numeric_limits<float>::infinity());
}

TEST(CatalogueGripper, ParallelGrippersShareOneBody) {
  for (const auto type : {KemoEndEffectorTypeQDParallel, KemoEndEffectorTypeLMParallel}) {
    // The output frame is an argument and is not implied by the type, so the default has to be
    // looked up and passed in.
    auto g = createEndEffector(type, std::nullopt, defaultEndEffectorOutputFrame(type));
    // This and the two long offsets below are the floats 0.2464, 0.045 and 0.095 written out as
    // doubles.
    EXPECT_EQ(asBody(g).mass, 0.24639999866485596);
    EXPECT_EQ(asBody(g).comFrame, translation(0, 0, 0.04500000178813934));
    // The same sphere formula as for the brackets, with a radius of 0.025: about 0.0000616.
    const double k = ((0.24639999866485596 * 0.4000000059604645) * double(0.025f)) * double(0.025f);
    EXPECT_EQ(asBody(g).inertia, (Inertia{k, k, k, 0, 0, 0}));
    EXPECT_EQ(g->outputTransforms[0], translation(0, 0, 0.0949999988079071));
    // The input interface is what tells the two grippers apart: -5 as on a QD bracket, -6 as on an
    // LM bracket.
    EXPECT_EQ(g->inputInterfaceType, type == KemoEndEffectorTypeQDParallel ? -5 : -6);
    EXPECT_EQ(g->outputInterfaceTypes, std::vector<int32_t>{0});
  }
  // A custom end effector has no catalogue geometry, so its default output coincides with its
  // input.
  EXPECT_EQ(defaultEndEffectorOutputFrame(KemoEndEffectorTypeCustom), Matrix4::Identity());
}

TEST(CatalogueNames, TablesHoldTheCatalogue) {
  // Whole tables are compared, so a name too many fails as surely as one missing. The numbers are
  // the enum values that files and callers are translated to.
  EXPECT_EQ(actuatorTypeNames, (NameTable{{"QD-1", 0},  {"QD-2", 1},  {"QD-3", 2},  {"QF-1", 3},  {"QF-2", 4},
                                          {"QF-3", 5},  {"LM-1", 6},  {"LM-2", 7},  {"LM-3", 8},  {"PV-1", 9},
                                          {"PV-2", 10}, {"PV-3", 11}, {"PW-1", 12}, {"PW-2", 13}, {"PW-3", 14},
                                          {"LN-1", 15}, {"LN-2", 16}, {"LN-3", 17}, {"PZ-1", 18}, {"PZ-2", 19},
                                          {"PZ-3", 20}}));
  // The lookup is case-sensitive: a lower-case spelling is an unknown name.
  EXPECT_EQ(actuatorTypeNames.count("qd-1"), 0u);
  EXPECT_EQ(bracketTypeNames,
            (NameTable{{"QDLightLeft", 0},         {"QDLightRight", 1},        {"QDHeavyLeftInside", 2},
                       {"QDHeavyLeftOutside", 3},  {"QDHeavyRightInside", 4},  {"QDHeavyRightOutside", 5},
                       {"LMLightLeft", 6},         {"LMLightRight", 7},        {"LMHeavyLeftInside", 8},
                       {"LMHeavyLeftOutside", 9},  {"LMHeavyRightInside", 10}, {"LMHeavyRightOutside", 11},
                       {"LNLightLeft", 12},        {"LNLightRight", 13},       {"LNHeavyLeftInside", 14},
                       {"LNHeavyLeftOutside", 15}, {"LNHeavyRightInside", 16}, {"LNHeavyRightOutside", 17}}));
  EXPECT_EQ(endEffectorTypeNames, (NameTable{{"Custom", 0}, {"QDParallel", 1}, {"LMParallel", 2}}));
  // A leading minus gives the same axis number, so "-ry" and "ry" are both 1. The direction is not
  // in the value, and code that needs it must take it from the name.
  EXPECT_EQ(jointAxisNames, (NameTable{{"rx", 0}, {"ry", 1}, {"rz", 2}, {"-rx", 0}, {"-ry", 1}, {"-rz", 2},
                                       {"tx", 3}, {"ty", 4}, {"tz", 5}, {"-tx", 3}, {"-ty", 4}, {"-tz", 5}}));
  EXPECT_EQ(linkInputTypeNames, (NameTable{{"RightAngle", 0}, {"Inline", 1}}));
  EXPECT_EQ(linkOutputTypeNames, (NameTable{{"RightAngle", 0}, {"Inline", 1}}));
  // The adapter is spelled with a hyphen here, while its enumerator has an underscore.
  EXPECT_EQ(linkTypeNames, (NameTable{{"QD", 0}, {"LM", 1}, {"LN", 2}, {"LN-LM", 3}}));
  // The numbers rise with the version, so formats can be put in order by comparing them.
  EXPECT_EQ(formatVersionNames, (NameTable{{"1.0.0", 0}, {"1.1.0", 1}, {"1.2.0", 2}, {"1.3.0", 3}, {"1.4.0", 4},
                                           {"1.5.0", 5}, {"1.6.0", 6}}));
}

}  // namespace
