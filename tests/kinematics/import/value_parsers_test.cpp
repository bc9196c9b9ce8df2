/*
 * Checks how attribute texts of a robot description become enum numbers, scalars, vectors,
 * rotations and tags, and how the accepted texts change with the format version. Most tests run a
 * table of cases: an accepted text is compared with its value, and a refused one with the full
 * exception message, caught by failureOf. Case-folding warnings go to a list in the import state
 * of the current thread, which is why the enum test notes the list's length before a call and
 * looks at what was added after it. Duplicate tags are tracked in a set that the caller passes
 * from call to call.
 */
#include "kinematics/import/value_parsers.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <string>
#include <vector>

#include "kinematics/import/import_state.h"

namespace kemo_test {
namespace {

using namespace kemo::kinematics::import;

constexpr FormatVersion V100 = FormatVersion::V1_0_0;
constexpr FormatVersion V110 = FormatVersion::V1_1_0;
constexpr FormatVersion V120 = FormatVersion::V1_2_0;
constexpr FormatVersion V140 = FormatVersion::V1_4_0;
constexpr FormatVersion V150 = FormatVersion::V1_5_0;
constexpr FormatVersion V160 = FormatVersion::V1_6_0;

// The message a parser throws, or "" when it succeeds.
template <typename F>
std::string failureOf(F&& run) {
  // Exceptions not derived from std::exception pass through and fail the test. The message is
  // copied into the returned string before the exception object goes away.
  try {
    run();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

std::vector<std::string> warningsSince(size_t before) {
  // The list may already hold warnings from earlier cases, so the tail from before onwards is
  // copied. This needs a list that has not been cleared or shortened since before was taken.
  const auto& warnings = importThreadState().warnings;
  return std::vector<std::string>(warnings.begin() + static_cast<std::ptrdiff_t>(before), warnings.end());
}

TEST(EnumAttributes, VersionBoundsAndCaseFolding) {
  // One call and its full outcome: either a number or a refusal message, plus how many warnings it
  // may add to the list.
  struct Case {
    FormatVersion version;
    EnumAttribute kind;
    const char* element;
    const char* name;
    const char* value;
    int expected;          // -1: refused with `message`
    size_t warnings;
    std::string message;
  };
  // Neighbouring rows pin both sides of a version bound: LM-1 is refused in 1.1.0 and gives 6 in
  // 1.2.0. A value in the wrong case is accepted with one warning, as pw-3 gives 14, but the
  // version bound still holds, so pz-1 is refused in 1.5.0 without a warning. An attribute that
  // the version lacks altogether gets its own message, whatever its value. A leading minus on a
  // joint axis does not change the number: -tz gives 5 and -Rx gives the 0 of the x rotation.
  const Case cases[] = {
      {V100, EnumAttribute::ActuatorType, "actuator", "type", "QD-1", 0, 0, ""},
      {V160, EnumAttribute::ActuatorType, "actuator", "type", "QD-1", 0, 0, ""},
      {V110, EnumAttribute::ActuatorType, "actuator", "type", "LM-1", -1, 0,
       "Invalid value for actuator element 'type' attribute: LM-1"},
      {V120, EnumAttribute::ActuatorType, "actuator", "type", "LM-1", 6, 0, ""},
      {V120, EnumAttribute::ActuatorType, "actuator", "type", "PV-1", -1, 0,
       "Invalid value for actuator element 'type' attribute: PV-1"},
      {V140, EnumAttribute::ActuatorType, "actuator", "type", "pw-3", 14, 1, ""},
      {V150, EnumAttribute::ActuatorType, "actuator", "type", "pz-1", -1, 0,
       "Invalid value for actuator element 'type' attribute: pz-1"},
      {V160, EnumAttribute::ActuatorType, "actuator", "type", "PZ-3", 20, 0, ""},
      {V110, EnumAttribute::BracketType, "bracket", "type", "QDHeavyRightOutside", 5, 0, ""},
      {V110, EnumAttribute::BracketType, "bracket", "type", "LMLightLeft", -1, 0,
       "Invalid value for bracket element 'type' attribute: LMLightLeft"},
      {V160, EnumAttribute::BracketType, "bracket", "type", "lnheavyrightoutside", 17, 1, ""},
      {V110, EnumAttribute::EndEffectorType, "end-effector", "type", "Custom", -1, 0,
       "Attribute type not supported for end-effector element."},
      {V120, EnumAttribute::EndEffectorType, "end-effector", "type", "custom", 0, 1, ""},
      {V110, EnumAttribute::LinkInputType, "link", "input", "Inline", -1, 0,
       "Attribute input not supported for link element."},
      {V110, EnumAttribute::LinkOutputType, "link", "output", "whatever", -1, 0,
       "Attribute output not supported for link element."},
      {V120, EnumAttribute::LinkOutputType, "link", "output", "Inline", 1, 0, ""},
      {V150, EnumAttribute::LinkType, "link", "type", "LN-LM", -1, 0,
       "Invalid value for link element 'type' attribute: LN-LM"},
      {V160, EnumAttribute::LinkType, "link", "type", "LN-LM", 3, 0, ""},
      {V100, EnumAttribute::LinkType, "link", "type", "qd", 0, 1, ""},
      {V100, EnumAttribute::JointAxis, "joint", "axis", "RZ", 2, 1, ""},
      {V100, EnumAttribute::JointAxis, "joint", "axis", "-Rx", 0, 1, ""},
      {V100, EnumAttribute::JointAxis, "joint", "axis", "-tz", 5, 0, ""},
      {V100, EnumAttribute::JointAxis, "joint", "axis", "", -1, 0,
       "Invalid value for joint element 'axis' attribute: "},
      {V100, EnumAttribute::JointAxis, "joint", "axis", "rz ", -1, 0,
       "Invalid value for joint element 'axis' attribute: rz "},
      {V100, EnumAttribute::FormatVersion, "robot", "version", "1.6.0", 6, 0, ""},
      {V100, EnumAttribute::FormatVersion, "robot", "version", "1.7.0", -1, 0,
       "Invalid value for robot element 'version' attribute: 1.7.0"},
  };
  for (const Case& c : cases) {
    // Taken anew for each case, so a warning is charged to the call that raised it.
    const size_t before = importThreadState().warnings.size();
    const AttributeText attribute{c.name, c.value};
    if (c.expected < 0) {
      EXPECT_EQ(failureOf([&] { parseEnumAttribute(c.version, c.kind, c.element, attribute); }), c.message)
          << c.value;
    } else {
      EXPECT_EQ(parseEnumAttribute(c.version, c.kind, c.element, attribute), c.expected) << c.value;
    }
    // Refused cases are checked as well: a call that throws must not leave a warning behind.
    const std::vector<std::string> raised = warningsSince(before);
    // The count is settled first. With a count of zero the text loop has nothing to visit and
    // would pass unnoticed.
    ASSERT_EQ(raised.size(), c.warnings) << c.value;
    for (const std::string& warning : raised) {
      EXPECT_EQ(warning, std::string("Attribute of type ") + c.name + " on element of type " + c.element +
                             " has non-matching case.");
    }
  }
}

TEST(ScalarAttributes, ExpressionsFromTheSecondVersionOn) {
  const AttributeText half{"twist", "pi/2"};
  // Exactly half of pi in single precision, 3.1415927410125732 / 2, compared without tolerance.
  // Half of the double value of pi would fail.
  EXPECT_EQ(parseScalarAttribute(V110, "link", half), 1.5707963705062866);
  // The first version reads a leading number and ignores the rest: "pi/2" starts with none and
  // gives 0, "2.5kg" gives 2.5, and " 1e1x" gives 10. No error is raised for the ignored part.
  EXPECT_EQ(parseScalarAttribute(V100, "link", half), 0.0);
  EXPECT_EQ(parseScalarAttribute(V100, "rigid-body", {"mass", "2.5kg"}), 2.5);
  EXPECT_EQ(parseScalarAttribute(V100, "rigid-body", {"mass", " 1e1x"}), 10.0);
  EXPECT_EQ(parseScalarAttribute(V100, "rigid-body", {"mass", ""}), 0.0);
  EXPECT_EQ(parseScalarAttribute(V110, "rigid-body", {"mass", "0.5*2"}), 1.0);
  // The text that the first version cut down to 2.5 is an error from 1.1.0 on, where the whole
  // text has to be a valid expression.
  EXPECT_EQ(failureOf([] { parseScalarAttribute(V110, "rigid-body", {"mass", "2.5kg"}); }),
            "Invalid value for rigid-body element 'mass' attribute: 2.5kg");
  EXPECT_EQ(failureOf([] { parseScalarAttribute(V160, "rigid-body", {"mass", ""}); }),
            "Invalid value for rigid-body element 'mass' attribute: ");
}

TEST(VectorAttributes, ThreeItemsSplitPerVersion) {
  struct Case {
    FormatVersion version;
    const char* value;
    bool ok;
    Eigen::Vector3d expected;
  };
  // The number of items is checked but not their content, so "a b c" passes as three zeros, and
  // 0x10 reads as 16. Repeated and trailing spaces make no extra items in 1.1.0. A tab separates
  // items there but not in 1.0.0, and commas do not separate them in 1.1.0.
  const Case cases[] = {
      {V110, "1  2   3 ", true, {1, 2, 3}},
      {V100, " 1 2 3", true, {1, 2, 3}},
      {V110, "a b c", true, {0, 0, 0}},
      {V110, "1e-3 -2 0x10", true, {0.001, -2, 16}},
      {V110, "1\t2 3", true, {1, 2, 3}},
      {V100, "1\t2 3", false, {}},
      {V110, "1 2", false, {}},
      {V110, "1,2,3", false, {}},
      {V110, "1 2 3 4", false, {}},
      {V110, "", false, {}},
  };
  for (const Case& c : cases) {
    const AttributeText attribute{"trans", c.value};
    if (c.ok) {
      // Compared exactly, so 1e-3 must come out as the same double as the literal 0.001.
      EXPECT_EQ(parseVector3Attribute(c.version, "robot", attribute), c.expected) << c.value;
    } else {
      // The message ends with the attribute text as written, extra or missing items included.
      EXPECT_EQ(failureOf([&] { parseVector3Attribute(c.version, "robot", attribute); }),
                std::string("Invalid value for robot element 'trans' attribute: ") + c.value);
    }
  }
}

TEST(RotationAttributes, ExpressionsThenNineNumbers) {
  const Eigen::Matrix3d identity = Eigen::Matrix3d::Identity();
  // Built from the single-precision pi, whose sine is about -8.7e-8 and not zero. At a tolerance
  // of 1e-15 this tells it apart from a half turn made with the double value.
  const Eigen::Matrix3d zPi = Eigen::AngleAxisd(3.1415927410125732, Eigen::Vector3d::UnitZ()).toRotationMatrix();
  // Not symmetric, so reading the nine numbers column by column would give the opposite turn and
  // fail.
  const Eigen::Matrix3d quarter = (Eigen::Matrix3d() << 0, -1, 0, 1, 0, 0, 0, 0, 1).finished();
  struct Case {
    FormatVersion version;
    const char* value;
    bool ok;
    Eigen::Matrix3d expected;
  };
  // Nine numbers must form a rotation: a 2 in the last place stretches z and is refused in both
  // versions tried, and nan is refused too. Expressions are accepted in 1.1.0, while 1.0.0 refuses
  // the same "Rz(pi)".
  const Case cases[] = {
      {V100, "1 0 0 0 1 0 0 0 1", true, identity},
      {V160, "1 0 0 0 1 0 0 0 1", true, identity},
      {V110, "0 -1 0 1 0 0 0 0 1", true, quarter},  // rows first
      {V110, "Rz(pi)", true, zPi},
      {V100, "Rz(pi)", false, {}},
      {V110, "1 0 0 0 1 0 0 0 2", false, {}},
      {V100, "1 0 0 0 1 0 0 0 2", false, {}},
      {V110, "1 0 0 0 1 0 0 0", false, {}},
      {V110, "nan 0 0 0 1 0 0 0 1", false, {}},
      {V110, "Rq(1)", false, {}},
      {V110, "", false, {}},
  };
  for (const Case& c : cases) {
    const AttributeText attribute{"rot", c.value};
    if (c.ok) {
      EXPECT_TRUE(parseRotationAttribute(c.version, "robot", attribute).isApprox(c.expected, 1e-15)) << c.value;
    } else {
      EXPECT_EQ(failureOf([&] { parseRotationAttribute(c.version, "robot", attribute); }),
                std::string("Invalid value for robot element 'rot' attribute: ") + c.value);
    }
  }
  // A rotation expression is taken as it stands, not checked (a scale of
  // the axis would still be rejected in the nine-number form).
  EXPECT_EQ(parseRotationAttribute(V110, "robot", {"rot", "Rz(0)*Rz(0)"}), identity);
}

TEST(TagAttributes, DuplicatesAreRefusedCaseSensitively) {
  // One set serves all the calls, so a tag used on an actuator is also taken for links and joints.
  TagSet tags;
  EXPECT_EQ(parseTagAttribute(tags, "actuator", {"tag", "elbow"}), "elbow");
  EXPECT_EQ(parseTagAttribute(tags, "link", {"tag", "Elbow"}), "Elbow");
  EXPECT_EQ(parseTagAttribute(tags, "link", {"tag", ""}), "");
  EXPECT_EQ(failureOf([&] { parseTagAttribute(tags, "joint", {"tag", "elbow"}); }),
            "Invalid value for joint element 'tag' attribute: duplicate value found: elbow");
  EXPECT_EQ(failureOf([&] { parseTagAttribute(tags, "joint", {"tag", ""}); }),
            "Invalid value for joint element 'tag' attribute: duplicate value found: ");
  // The refused calls added nothing: the set holds just the three accepted tags, with "elbow" and
  // "Elbow" as separate entries.
  EXPECT_EQ(tags.size(), 3u);
}

}  // namespace
}  // namespace kemo_test
