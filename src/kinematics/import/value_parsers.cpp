/*
 * Converts attribute texts into numbers, vectors, rotations, enumeration values and tags, under
 * the rules of the format version passed in. Values that break the rules leave as import
 * exceptions carrying the element and attribute names, and failures of the expression evaluators
 * are caught here and never passed on. The version must be a valid FormatVersion, because it
 * indexes the enumeration bounds directly. Apart from the fixed bounds tables, the only state
 * touched is the caller's tag set and the thread's warning list.
 */
#include "kinematics/import/value_parsers.h"

#include <array>
#include <climits>
#include <vector>

#include "kinematics/import/exceptions.h"
#include "kinematics/import/expression.h"
#include "kinematics/import/import_state.h"
#include "kinematics/rotation_matrix.h"
#include "kinematics/value_tables.h"
#include "util/text.h"

namespace kemo::kinematics::import {

namespace {

using kinematics::NameTable;

constexpr int kUnsupported = -1;
constexpr int kUnbounded = INT_MAX;

// Ties a name table to its limits, one entry per FormatVersion in order. Adding a version means
// extending each row below.
struct EnumBounds {
  const NameTable* names;
  // Highest value accepted per format version, or kUnsupported.
  std::array<int, kFormatVersionCount> highest;
};

const EnumBounds& boundsOf(EnumAttribute kind) {
  namespace tables = kemo::kinematics;
  constexpr int U = kUnsupported;
  constexpr int A = kUnbounded;
  // Read by version index: 1.2.0 is index 2, so actuator values up to 8 are accepted there, and up
  // to 20 in 1.6.0.
  static const EnumBounds actuator{&tables::actuatorTypeNames, {5, 5, 8, 8, 14, 14, 20}};
  static const EnumBounds bracket{&tables::bracketTypeNames, {5, 5, 11, 11, 11, 11, 17}};
  // The first two formats do not know this attribute at all, which is reported differently from a
  // bad value.
  static const EnumBounds endEffector{&tables::endEffectorTypeNames, {U, U, 2, 2, 2, 2, 2}};
  static const EnumBounds linkInput{&tables::linkInputTypeNames, {U, U, 1, 1, 1, 1, 1}};
  static const EnumBounds linkOutput{&tables::linkOutputTypeNames, {U, U, 1, 1, 1, 1, 1}};
  static const EnumBounds link{&tables::linkTypeNames, {0, 0, 1, 1, 1, 1, 3}};
  static const EnumBounds axis{&tables::jointAxisNames, {A, A, A, A, A, A, A}};
  static const EnumBounds version{&tables::formatVersionNames, {A, A, A, A, A, A, A}};
  switch (kind) {
    case EnumAttribute::ActuatorType: return actuator;
    case EnumAttribute::BracketType: return bracket;
    case EnumAttribute::EndEffectorType: return endEffector;
    case EnumAttribute::LinkInputType: return linkInput;
    case EnumAttribute::LinkOutputType: return linkOutput;
    case EnumAttribute::LinkType: return link;
    case EnumAttribute::JointAxis: return axis;
    // Leaves the switch for the return below, so the function has a result on every path.
    case EnumAttribute::FormatVersion: break;
  }
  return version;
}

// Marked noreturn so that parsers can end a path with it and need no dummy result. The whole raw
// value becomes the detail.
[[noreturn]] void refuse(std::string_view element, const AttributeText& attribute) {
  throw ParseException(std::string(element), std::string(attribute.name), std::string(attribute.value));
}

// Items of a list value: 1.0.0 separates by spaces only, later versions by
// any XML white space.
std::vector<std::string> listItems(FormatVersion version, std::string_view value) {
  return util::splitAny(value, version == FormatVersion::V1_0_0 ? std::string_view(" ") : std::string_view(" \t\r\n"));
}

}  // namespace

int parseEnumAttribute(FormatVersion version, EnumAttribute kind, std::string_view element,
                       const AttributeText& attribute) {
  const EnumBounds& bounds = boundsOf(kind);
  const int highest = bounds.highest[static_cast<size_t>(version)];
  if (highest == kUnsupported) {
    throw UnsupportedAttributeException(std::string(element), std::string(attribute.name));
  }
  const auto exact = bounds.names->find(attribute.value);
  // A name that exists but is too new for the version is not accepted here. It goes through the
  // loop, which applies the same limit, and normally ends in the refusal: a bracket value of 12
  // fails in 1.2.0, where the limit is 11.
  if (exact != bounds.names->end() && exact->second <= highest) {
    return exact->second;
  }
  // Runs only after the exact lookup failed, so correctly written names raise no warning. The
  // first match in table order wins.
  for (const auto& [name, value] : *bounds.names) {
    if (value <= highest && util::equalsIgnoreCase(name, attribute.value)) {
      addImportWarning("Attribute of type " + std::string(attribute.name) + " on element of type " +
                       std::string(element) + " has non-matching case.");
      return value;
    }
  }
  refuse(element, attribute);
}

double parseScalarAttribute(FormatVersion version, std::string_view element, const AttributeText& attribute) {
  if (version == FormatVersion::V1_0_0) {
    // The first format reads the leading number and ignores the rest.
    return util::parseDoubleC(attribute.value);
  }
  try {
    // From 1.1.0 on the whole text must be an expression: '2 m' is refused here, and so is an
    // empty value.
    return evaluateExpression(attribute.value);
  } catch (const std::exception&) {
    refuse(element, attribute);
  }
}

Eigen::Vector3d parseVector3Attribute(FormatVersion version, std::string_view element,
                                      const AttributeText& attribute) {
  const std::vector<std::string> items = listItems(version, attribute.value);
  // The items are read as plain numbers in every version; expressions such as 'pi/2' are not
  // evaluated inside a list.
  if (items.size() != 3) {
    refuse(element, attribute);
  }
  return Eigen::Vector3d(util::parseDoubleC(items[0]), util::parseDoubleC(items[1]), util::parseDoubleC(items[2]));
}

Eigen::Matrix3d parseRotationMatrixAttribute(FormatVersion version, std::string_view element,
                                             const AttributeText& attribute) {
  const std::vector<std::string> items = listItems(version, attribute.value);
  if (items.size() != 9) {
    refuse(element, attribute);
  }
  Eigen::Matrix3d rotation;
  for (int i = 0; i < 9; ++i) {
    // Fills row by row: item 5, the sixth number, lands in row 1, column 2.
    rotation(i / 3, i % 3) = util::parseDoubleC(items[static_cast<size_t>(i)]);
  }
  // Checked only once all nine entries are in place. A matrix that fails is refused, not adjusted
  // to the nearest rotation.
  if (!kinematics::isRotationMatrix(rotation)) {
    refuse(element, attribute);
  }
  return rotation;
}

Eigen::Matrix3d parseRotationAttribute(FormatVersion version, std::string_view element,
                                       const AttributeText& attribute) {
  if (version != FormatVersion::V1_0_0) {
    try {
      // Nine plain numbers do not start with 'R', so they fail at once and reach the matrix form.
      // A faulty expression such as 'Rx(' takes the same way, and its error then names the
      // attribute with its full text instead of the evaluator's message.
      return parseRotationExpression(attribute.value);
    } catch (const std::exception&) {
      // Not an expression: the nine-number form decides.
    }
  }
  return parseRotationMatrixAttribute(version, element, attribute);
}

std::string parseTagAttribute(TagSet& tags, std::string_view element, const AttributeText& attribute) {
  // The set compares views directly, so no string is built for the lookup. Letter case counts, and
  // an empty tag is treated like any other, so a second one is refused.
  if (tags.find(attribute.value) != tags.end()) {
    throw ParseException(std::string(element), std::string(attribute.name),
                         "duplicate value found: " + std::string(attribute.value));
  }
  // The tag is recorded before its element is finished, and the caller gets its own copy of the
  // stored text.
  return *tags.emplace(attribute.value).first;
}

}  // namespace kemo::kinematics::import
