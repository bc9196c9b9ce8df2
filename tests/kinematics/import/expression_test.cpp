/*
 * Checks the arithmetic expressions and the Rx/Ry/Rz rotation products the importer accepts, and
 * the exact text of its refusals. Case tables feed evaluateExpression and parseRotationExpression,
 * and failureOf turns a thrown InvalidExpression into a string to compare. Plain results are
 * compared bit for bit, rotations against Eigen matrices within a small tolerance. The tests share
 * no state, so their order does not matter.
 */
#include "kinematics/import/expression.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "kinematics/import/exceptions.h"

namespace kemo_test {
namespace {

using kemo::kinematics::import::evaluateExpression;
using kemo::kinematics::import::InvalidExpression;
using kemo::kinematics::import::kMaxExpressionDepth;
using kemo::kinematics::import::kMaxExpressionLength;
using kemo::kinematics::import::parseRotationExpression;

// Comparing bits tells -0 from 0 and allows no rounding slack; memcpy reads the representation
// without breaking the aliasing rules.
uint64_t bitsOf(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The message an evaluator throws, or "" when it succeeds.
template <typename F>
std::string failureOf(F&& run) {
  try {
    run();
  } catch (const InvalidExpression& e) {
    return e.what();
  }
  return "";
}

TEST(ExpressionEvaluator, ValuesAreBitExact) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    double value;
  };
  // Equal precedence groups from the left: 2*3/4*5 runs as 6, 1.5, 7.5. The value of pi is the
  // nearest float widened to double, so 2*pi and pi/2 are that value doubled and halved. 1/(-0)
  // gives -inf because negating 0 sets its sign bit.
  const Case cases[] = {
      {"1-2-3", -4},
      {"8/2/2", 2},
      {"1-2*3", -5},
      {"2*(3+4)", 14},
      {"-(2+3)", -5},
      {"--2", 2},
      {"---2", -2},
      {"1--2", 3},
      {"2+-3", -1},
      {"-2*3", -6},
      {"1-2+3", 2},
      {"2*3/4*5", 7.5},
      {"(((7)))", 7},
      {"-(-(1))", 1},
      {" \t1\n+\r2 ", 3},
      {"pi", 3.1415927410125732},
      {"2*pi", 6.2831854820251465},
      {"pi/2", 1.5707963705062866},
      {"1/0", inf},
      {"-1/0", -inf},
      {"1/(-0)", -inf},
      {"1e3", 1000},
      {"2.5E+2", 250},
      {"1e-3", 0.001},
      {".5", 0.5},
      {"5.", 5},
      {"0x10", 16},
      {"0x1p3", 8},
      {"0.1+0.2", 0.1 + 0.2},
      {"2++*3", 2},  // the '+' beneath '*' counts as 0
  };
  for (const Case& c : cases) {
    double value = 0;
    EXPECT_NO_THROW(value = evaluateExpression(c.text)) << c.text;
    EXPECT_EQ(bitsOf(value), bitsOf(c.value)) << c.text << " gave " << value;
  }
  // NaN stands apart from the table because its sign and payload bits are not fixed, so a bit
  // comparison could reject a correct result.
  EXPECT_TRUE(std::isnan(evaluateExpression("0/0")));
}

TEST(ExpressionEvaluator, FailuresCarryTheirMessages) {
  const std::string unspecified = "Invalid expression: Unspecified Problem";
  const std::string noOperator =
      "Invalid expression: No operator (e.g., +-/* ) between two expressions that evaluate to a numerical constant.";
  const std::string endsWithMinus = "Invalid expression: Expression ends with a '-' character.";
  const std::string mismatched = "Invalid expression: Mismatched ')' character.";
  const std::string badToken = "Invalid expression: Invalid Token Encountered";
  const std::string badPi = "Invalid expression: 'p' character not followed by 'i' to make 'pi'";
  struct Case {
    std::string text;
    std::string message;
  };
  // A minus after '*' or '/' is refused, although 2+-3 and 1--2 evaluate in the table above. One
  // trailing minus after a value gives the unspecified message, while 3-- and a lone minus get the
  // one about ending with '-'. The NUL case passes its length, 2, or the string would stop at the
  // 1.
  const Case cases[] = {
      {"2*-3", unspecified},
      {"2/-3", unspecified},
      {"", unspecified},
      {"   ", unspecified},
      {"()", unspecified},
      {"(1+2", unspecified},
      {"3-", unspecified},
      {"*3", unspecified},
      {"(*3)", unspecified},
      {"2+*3", unspecified},
      {"+", unspecified},
      {"(1+2))", mismatched},
      {")", mismatched},
      {"2 3", noOperator},
      {"(1)(2)", noOperator},
      {"2pi", noOperator},
      {"3--", endsWithMinus},
      {"-", endsWithMinus},
      {"(-)", endsWithMinus},
      {"(2--)", endsWithMinus},
      {"1e", badToken},
      {"P", badToken},
      {"pix", badToken},
      {"2^3", badToken},
      {"1,5", badToken},
      {"\f1", badToken},
      {"\v1", badToken},
      {"\xc3\xa9", badToken},
      {std::string("1\0", 2), badToken},
      {"(1+2))x", badToken},  // the whole text is tokenized first
      {"p", badPi},
      {"px", badPi},
      {".", "Invalid expression: Invalid Number Encountered"},
      {".e2", "Invalid expression: Invalid Number Encountered"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failureOf([&] { evaluateExpression(c.text); }), c.message) << c.text;
  }
}

TEST(ExpressionEvaluator, DeepNestingAndLongTextFailCleanly) {
  // With a limit of 256, deep is 257: that many parentheses are refused, while deep - 1 still
  // evaluates. The expected text spells out 256, so a new limit means a new text here.
  const int deep = kMaxExpressionDepth + 1;
  const std::string tooDeep = std::string(deep, '(') + "1" + std::string(deep, ')');
  EXPECT_EQ(failureOf([&] { evaluateExpression(tooDeep); }),
            "Invalid expression: Parentheses nested deeper than 256 levels");
  const std::string deepest = std::string(deep - 1, '(') + "1" + std::string(deep - 1, ')');
  EXPECT_EQ(evaluateExpression(deepest), 1.0);

  // Unbalanced deep input (a fuzzer's favourite) must not recurse without end.
  EXPECT_NE(failureOf([] { evaluateExpression(std::string(60000, '(')); }), "");

  // The length starts at 1 and grows by 2, so it stops at 65535, the last odd length within 65536.
  // That text holds (65535 + 1) / 2 = 32768 ones; another "+1" makes 65537 characters and crosses
  // the limit.
  std::string longSum = "1";
  while (longSum.size() + 2 <= kMaxExpressionLength) {
    longSum += "+1";
  }
  EXPECT_EQ(evaluateExpression(longSum), static_cast<double>((longSum.size() + 1) / 2));
  EXPECT_EQ(failureOf([&] { evaluateExpression(longSum + "+1"); }),
            "Invalid expression: Expression longer than 65536 characters");
}

// The axis must have unit length, since AngleAxisd does not normalise it.
Eigen::Matrix3d axisRotation(const Eigen::Vector3d& axis, double angle) {
  return Eigen::AngleAxisd(angle, axis).toRotationMatrix();
}

TEST(RotationExpression, ProductsOfAxisRotationsInTextOrder) {
  const Eigen::Vector3d x = Eigen::Vector3d::UnitX(), y = Eigen::Vector3d::UnitY(), z = Eigen::Vector3d::UnitZ();
  // Expected angles use the same single-precision pi as the parser; the double one differs by
  // about 8.7e-8, far outside the 1e-12 tolerance below.
  const double pi32 = 3.1415927410125732;
  struct Case {
    const char* text;
    Eigen::Matrix3d expected;
  };
  const Case cases[] = {
      {"Rz(pi/2)", axisRotation(z, pi32 / 2)},
      {"Rx(1)*Ry(2)", axisRotation(x, 1) * axisRotation(y, 2)},
      {"Rx(1)*Ry(2)*Rz(3)", axisRotation(x, 1) * axisRotation(y, 2) * axisRotation(z, 3)},
      {"  Rx(0.5)  ", axisRotation(x, 0.5)},
      {"Rx(1) Ry(2) * Rz(3)", axisRotation(x, 1) * axisRotation(z, 3)},  // text before '*' is passed over
      {"Rx((1+2)*pi)", axisRotation(x, 3 * pi32)},
      {"Ry(-pi/4) *\tRy(pi/4)", Eigen::Matrix3d::Identity()},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(parseRotationExpression(c.text).isApprox(c.expected, 1e-12)) << c.text;
  }
  // Rz(pi/2) maps x to y up to the single-precision error of pi.
  const Eigen::Vector3d mapped = parseRotationExpression("Rz(pi/2)") * x;
  // cos(pi32/2) is about -4.4e-8: inside 1e-7 yet not zero, which the last check relies on.
  EXPECT_NEAR(mapped.x(), 0.0, 1e-7);
  EXPECT_NEAR(mapped.y(), 1.0, 1e-12);
  EXPECT_NE(mapped.x(), 0.0);  // the format's pi is not the double one
}

TEST(RotationExpression, FailuresCarryTheirMessages) {
  const std::string prefix = "Invalid expression: Rotation expression invalid -- ";
  struct Case {
    std::string text;
    std::string message;
  };
  // Letters are case-sensitive and the parenthesis must follow at once. Rx((1) fails because its
  // one ')' closes the inner '(' and leaves the outer one open. Errors inside a complete argument
  // come from the expression evaluator and so lack the rotation prefix.
  const Case cases[] = {
      {"", "Invalid expression: No rotation Rx/Ry/Rz functions found"},
      {" \t\r\n", "Invalid expression: No rotation Rx/Ry/Rz functions found"},
      {"Rx (0.5)", prefix + "expected '(', found ' '."},
      // The character found at the end is a NUL, so what() stops there.
      {"Rx", prefix + "expected '(', found '"},
      {"RX(1)", prefix + "expected 'x', 'y', or 'z', found 'X'."},
      {"R", prefix + "expected 'x', 'y', or 'z', found end of string."},
      {"rx(1)", prefix + "expected 'R', found 'r'."},
      {"1 0 0 0 1 0 0 0 1", prefix + "expected 'R', found '1'."},
      {"Rx(1) Ry(2)", prefix + "expected '*', found end of string."},
      {"Rx(1)*", prefix + "expected 'R', found end of string."},
      {"Rx(1)*  ", prefix + "expected 'R', found end of string."},
      {"Rx(1", prefix + "could not find closing ')'"},
      {"Rx((1)", prefix + "could not find closing ')'"},
      {"Rx()", "Invalid expression: Unspecified Problem"},
      {"Rx(1+)", "Invalid expression: Unspecified Problem"},
      {"Rx(q)", "Invalid expression: Invalid Token Encountered"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failureOf([&] { parseRotationExpression(c.text); }), c.message) << c.text;
  }
}

}  // namespace
}  // namespace kemo_test
