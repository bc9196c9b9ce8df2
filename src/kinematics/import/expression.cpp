/*
 * Evaluates arithmetic text in two steps, first into a flat token list, then over a small stack
 * per parenthesis level. Products and quotients are applied as soon as their right operand
 * arrives, while a sum or difference waits until the next one or the end of the level, which gives
 * the usual precedence. Nested levels recurse and share one position in the token list. Rotation
 * text is cut into factors first, and each angle between the parentheses goes through the same
 * arithmetic. No state outlives a call, and failures leave as exceptions.
 */
#include "kinematics/import/expression.h"

#include <Eigen/Geometry>

#include <string>

#include "kinematics/import/exceptions.h"
#include "util/text.h"

namespace kemo::kinematics::import {

namespace {

// Shared text for malformed input that has no message of its own, such as '1+' or an empty
// expression.
const char* const kUnspecified = "Unspecified Problem";

bool isExpressionSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isAddOrSubtract(const ExpressionToken& token) {
  return token.kind == TokenKind::Add || token.kind == TokenKind::Subtract;
}

ExpressionToken numberToken(double value) { return ExpressionToken{value, TokenKind::Number}; }

// Applies a waiting multiplication or division at once; otherwise the
// operand waits for the next addition, subtraction or the end of the level.
void pushOperand(std::vector<ExpressionToken>& stack, double value, size_t pendingSigns) {
  // Only the parity of the signs counts: '--3' stays 3, '---3' becomes -3. The sign is applied
  // before a product, so '-2*3' is (-2)*3.
  if (pendingSigns % 2 == 1) {
    value = -value;
  }
  if (stack.empty()) {
    stack.push_back(numberToken(value));
    return;
  }
  // A copy, not a reference: top.kind is still read after the pops below have removed the token.
  const ExpressionToken top = stack.back();
  switch (top.kind) {
    // Multiplication is never implied, so '2pi' and '2(3)' both end here.
    case TokenKind::Number:
      throw InvalidExpression(
          "No operator (e.g., +-/* ) between two expressions that evaluate to a numerical constant.");
    case TokenKind::Multiply:
    case TokenKind::Divide: {
      // An operator alone on the stack has no left operand, as in '*3'.
      if (stack.size() < 2) {
        throw InvalidExpression(kUnspecified);
      }
      stack.pop_back();
      // The left operand is taken by its value whatever its kind: an
      // operator standing there counts as 0.
      const double left = stack.back().value;
      stack.pop_back();
      stack.push_back(numberToken(top.kind == TokenKind::Multiply ? left * value : left / value));
      return;
    }
    default:
      stack.push_back(numberToken(value));
      return;
  }
}

// Applies the additions and subtractions waiting on the stack.
void reduce(std::vector<ExpressionToken>& stack) {
  // Works from the right end, so it must run before another '+' or '-' is pushed. '5-2-1' becomes
  // 3-1 = 2 that way; with both operators stacked it would come out as 5-(2-1) = 4. Two entries or
  // fewer are left alone, and the check at the end of the level judges them.
  while (stack.size() > 2) {
    const ExpressionToken right = stack.back();
    stack.pop_back();
    const ExpressionToken op = stack.back();
    stack.pop_back();
    const ExpressionToken left = stack.back();
    stack.pop_back();
    if (right.kind != TokenKind::Number || !isAddOrSubtract(op) || left.kind != TokenKind::Number) {
      throw InvalidExpression(kUnspecified);
    }
    stack.push_back(numberToken(op.kind == TokenKind::Add ? left.value + right.value : left.value - right.value));
  }
}

void skipSpace(std::string_view text, size_t& i) {
  while (i < text.size() && isExpressionSpace(text[i])) {
    ++i;
  }
}

std::string foundMessage(const char* expected, char found) {
  return std::string("Rotation expression invalid -- expected ") + expected + ", found '" + found + "'.";
}

}  // namespace

std::vector<ExpressionToken> tokenizeExpression(std::string_view text) {
  // Exactly kMaxExpressionLength characters still pass. For rotations the limit applies to each
  // angle separately, since only the angles are tokenized.
  if (text.size() > kMaxExpressionLength) {
    throw InvalidExpression("Expression longer than " + std::to_string(kMaxExpressionLength) + " characters");
  }
  // One terminated copy, so each number is read in place up to the end of
  // the text and never beyond it.
  const std::string terminated(text);
  const char* chars = terminated.c_str();
  std::vector<ExpressionToken> tokens;
  size_t i = 0;
  while (i < text.size()) {
    const char c = chars[i];
    TokenKind kind;
    switch (c) {
      case ' ':
      case '\t':
      case '\n':
      case '\r':
        ++i;
        continue;
      case '(': kind = TokenKind::LeftParenthesis; break;
      case ')': kind = TokenKind::RightParenthesis; break;
      case '*': kind = TokenKind::Multiply; break;
      case '/': kind = TokenKind::Divide; break;
      case '+': kind = TokenKind::Add; break;
      case '-': kind = TokenKind::Subtract; break;
      case 'p':
        // The bound is tested first, so a 'p' at the end of the text is refused without looking
        // further.
        if (i + 1 < text.size() && chars[i + 1] == 'i') {
          tokens.push_back(numberToken(kExpressionPi));
          i += 2;
          continue;
        }
        throw InvalidExpression("'p' character not followed by 'i' to make 'pi'");
      default:
        if ((c >= '0' && c <= '9') || c == '.') {
          size_t count = 0;
          const double value = util::strtodC(chars + i, &count);
          // Without this check a failed read would leave i where it is and the loop would never
          // end.
          if (count == 0) {
            throw InvalidExpression("Invalid Number Encountered");
          }
          tokens.push_back(numberToken(value));
          i += count;
          continue;
        }
        throw InvalidExpression("Invalid Token Encountered");
    }
    tokens.push_back(ExpressionToken{0.0, kind});
    ++i;
  }
  return tokens;
}

// Keeps one stack per level, while pos is shared with the nested calls so that the outer level
// goes on where the inner one stopped. For '1+2*3' the stack grows to 1 + 2 *, the 3 turns it into
// 1 + 6, and the final reduce gives 7.
double evaluateTokens(const std::vector<ExpressionToken>& tokens, size_t& pos, int depth) {
  // The outermost level is depth 0, so 256 nested parentheses pass and the 257th is refused before
  // it recurses further.
  if (depth > kMaxExpressionDepth) {
    throw InvalidExpression("Parentheses nested deeper than " + std::to_string(kMaxExpressionDepth) + " levels");
  }
  std::vector<ExpressionToken> stack;
  size_t pendingSigns = 0;
  bool firstToken = true;
  for (; pos < tokens.size(); ++pos, firstToken = false) {
    const ExpressionToken& token = tokens[pos];
    bool levelClosed = false;
    switch (token.kind) {
      case TokenKind::Number:
        pushOperand(stack, token.value, pendingSigns);
        pendingSigns = 0;
        break;
      case TokenKind::Subtract:
        // A minus is a sign only at the start of a level, after a waiting '+' or '-', or after
        // another sign. In '2--3' the first is the operator and the second a sign, giving 2-(-3) =
        // 5.
        if (firstToken || (!stack.empty() && isAddOrSubtract(stack.back())) || pendingSigns > 0) {
          ++pendingSigns;
          break;
        }
        reduce(stack);
        stack.push_back(token);
        break;
      case TokenKind::Add:
        // A plus is always an operator, so '+3' leaves two entries on the stack and fails the
        // final check.
        reduce(stack);
        stack.push_back(token);
        break;
      case TokenKind::Multiply:
      case TokenKind::Divide:
        // Pushed without reducing, so a sum waiting below stays untouched until the product is
        // done.
        stack.push_back(token);
        break;
      case TokenKind::LeftParenthesis: {
        // Steps past the '('. The nested call leaves pos on its ')', and the loop's own increment
        // then steps past that.
        ++pos;
        const double inner = evaluateTokens(tokens, pos, depth + 1);
        pushOperand(stack, inner, pendingSigns);
        pendingSigns = 0;
        break;
      }
      case TokenKind::RightParenthesis:
        if (depth == 0) {
          throw InvalidExpression("Mismatched ')' character.");
        }
        // A break here leaves only the switch, so the flag ends the loop. That skips the increment
        // and keeps pos on the ')' as the outer level expects.
        levelClosed = true;
        break;
    }
    if (levelClosed) {
      break;
    }
  }
  // Reached when signs have no operand after them, as in '-' or '1+-'. In '1-' the minus is an
  // operator, and the check below refuses it.
  if (pendingSigns != 0) {
    throw InvalidExpression("Expression ends with a '-' character.");
  }
  reduce(stack);
  // An unclosed '(' shows up in pos: the nested call stops at the end of the tokens, the outer
  // loop increments once more, and pos no longer equals the token count at depth 0. For '(1' that
  // is 3 against 2.
  if (stack.size() == 1 && stack.front().kind == TokenKind::Number && (depth > 0 || pos == tokens.size())) {
    return stack.front().value;
  }
  throw InvalidExpression(kUnspecified);
}

double evaluateExpression(std::string_view text) {
  const std::vector<ExpressionToken> tokens = tokenizeExpression(text);
  size_t pos = 0;
  return evaluateTokens(tokens, pos, 0);
}

// Reads one factor per pass and multiplies it onto the right of the result, so in 'Rx(a)*Ry(b)' a
// column vector is turned by Ry first, then by Rx.
Eigen::Matrix3d parseRotationExpression(std::string_view text) {
  if (text.empty()) {
    throw InvalidExpression("No rotation Rx/Ry/Rz functions found");
  }
  Eigen::Matrix3d accumulator = Eigen::Matrix3d::Identity();
  bool anyFactor = false;
  size_t i = 0;
  for (;;) {
    skipSpace(text, i);
    // Ends the text after trailing white space, and refuses one that is blank throughout.
    if (i == text.size()) {
      if (!anyFactor) {
        throw InvalidExpression("No rotation Rx/Ry/Rz functions found");
      }
      return accumulator;
    }
    if (anyFactor) {
      // Whatever stands before the next '*' is passed over.
      const size_t star = text.find('*', i);
      // Text left over after the last factor is refused here when it holds no '*'.
      if (star == std::string_view::npos) {
        throw InvalidExpression("Rotation expression invalid -- expected '*', found end of string.");
      }
      i = star + 1;
      skipSpace(text, i);
      if (i == text.size()) {
        throw InvalidExpression("Rotation expression invalid -- expected 'R', found end of string.");
      }
    }
    if (text[i] != 'R') {
      throw InvalidExpression(foundMessage("'R'", text[i]));
    }
    if (i + 1 == text.size()) {
      throw InvalidExpression("Rotation expression invalid -- expected 'x', 'y', or 'z', found end of string.");
    }
    Eigen::Vector3d axis;
    switch (text[i + 1]) {
      case 'x': axis = Eigen::Vector3d::UnitX(); break;
      case 'y': axis = Eigen::Vector3d::UnitY(); break;
      case 'z': axis = Eigen::Vector3d::UnitZ(); break;
      default: throw InvalidExpression(foundMessage("'x', 'y', or 'z'", text[i + 1]));
    }
    // The end of the text is read as NUL, so a cut-off 'Rx' and a wrong character take the same
    // refusal.
    const char open = i + 2 < text.size() ? text[i + 2] : '\0';
    if (open != '(') {
      throw InvalidExpression(foundMessage("'('", open));
    }
    const size_t angleStart = i + 3;
    size_t close = angleStart;
    // Counts inner parentheses to find the one that closes the factor: in 'Rx((1+2)/3)' the first
    // ')' only brings nesting back to 0, and the second ends the angle '(1+2)/3'.
    for (size_t nesting = 0; close < text.size(); ++close) {
      if (text[close] == '(') {
        ++nesting;
      } else if (text[close] == ')') {
        if (nesting == 0) {
          break;
        }
        --nesting;
      }
    }
    if (close >= text.size()) {
      throw InvalidExpression("Rotation expression invalid -- could not find closing ')'");
    }
    // The angle is in radians. An empty one, as in 'Rx()', fails in the evaluator.
    const double angle = evaluateExpression(text.substr(angleStart, close - angleStart));
    accumulator = accumulator * Eigen::AngleAxisd(angle, axis).toRotationMatrix();
    anyFactor = true;
    i = close + 1;
    if (i == text.size()) {
      return accumulator;
    }
  }
}

}  // namespace kemo::kinematics::import
