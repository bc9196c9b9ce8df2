#pragma once

// Arithmetic and rotation expressions of robot description attribute values:
// 'pi/2', '0.5*(1+2)', 'Rx(pi/2)*Rz(-pi/4)'. Pure functions of their text;
// every failure is an InvalidExpression.

#include <Eigen/Core>

#include <cstddef>
#include <string_view>
#include <vector>

namespace kemo::kinematics::import {

enum class TokenKind { LeftParenthesis, RightParenthesis, Number, Multiply, Divide, Add, Subtract };

struct ExpressionToken {
  double value = 0.0;  // meaningful for numbers only
  TokenKind kind = TokenKind::Number;
};

// The format's pi is the single-precision value widened to double, so
// descriptions written against it keep their exact angles.
inline constexpr double kExpressionPi = static_cast<double>(3.14159265358979323846f);

// Input this long or nested this deep is refused with its own message rather
// than tokenized or evaluated (evaluation recurses once per parenthesis).
inline constexpr size_t kMaxExpressionLength = 65536;
inline constexpr int kMaxExpressionDepth = 256;

double evaluateExpression(std::string_view text);
std::vector<ExpressionToken> tokenizeExpression(std::string_view text);
// Evaluates one parenthesis level starting at pos; leaves pos on the ')' that
// closed it (or past the end).
double evaluateTokens(const std::vector<ExpressionToken>& tokens, size_t& pos, int depth);

// A product of rotations about the axes, 'Rx(a)*Ry(b)', as Rx(a)*Ry(b).
Eigen::Matrix3d parseRotationExpression(std::string_view text);

}  // namespace kemo::kinematics::import
