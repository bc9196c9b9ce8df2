#pragma once

// Attribute values of robot descriptions, per format version: numbers (from
// 1.1.0 on arithmetic expressions), 3-vectors, rotations (from 1.1.0 on also
// rotation expressions), enumerated names with their version bounds, tags.
// Every refusal is an import exception naming the element and attribute.

#include <Eigen/Core>

#include <set>
#include <string>
#include <string_view>

namespace kemo::kinematics::import {

// Index into the format-version name table: "1.0.0" is 0 ... "1.6.0" is 6.
enum class FormatVersion : int { V1_0_0 = 0, V1_1_0, V1_2_0, V1_3_0, V1_4_0, V1_5_0, V1_6_0 };
inline constexpr int kFormatVersionCount = 7;

inline bool atLeast(FormatVersion version, FormatVersion minimum) {
  return static_cast<int>(version) >= static_cast<int>(minimum);
}

enum class EnumAttribute {
  ActuatorType,     // `type` of `actuator`
  BracketType,      // `type` of `bracket`
  EndEffectorType,  // `type` of `end-effector`
  LinkInputType,    // `input` of `link`
  LinkOutputType,   // `output` of `link`
  LinkType,         // `type` of `link`
  JointAxis,        // `axis` of `joint`, no version bound
  FormatVersion,    // `version` of `robot`, no version bound
};

// One attribute as the document holds it (after the XML reader's expansion).
struct AttributeText {
  std::string_view name;
  std::string_view value;
};

// Tags met so far in one import, the included files' too.
using TagSet = std::set<std::string, std::less<>>;

// The enumeration's value. A name that matches only when ASCII letter case is
// ignored is accepted with a warning on the calling thread.
int parseEnumAttribute(FormatVersion version, EnumAttribute kind, std::string_view element,
                       const AttributeText& attribute);
double parseScalarAttribute(FormatVersion version, std::string_view element, const AttributeText& attribute);
Eigen::Vector3d parseVector3Attribute(FormatVersion version, std::string_view element,
                                      const AttributeText& attribute);
// Nine numbers, row by row, that must form a rotation.
Eigen::Matrix3d parseRotationMatrixAttribute(FormatVersion version, std::string_view element,
                                             const AttributeText& attribute);
// A rotation expression (from 1.1.0 on), else nine numbers.
Eigen::Matrix3d parseRotationAttribute(FormatVersion version, std::string_view element,
                                       const AttributeText& attribute);
// The tag, refused when this import already met it.
std::string parseTagAttribute(TagSet& tags, std::string_view element, const AttributeText& attribute);

}  // namespace kemo::kinematics::import
