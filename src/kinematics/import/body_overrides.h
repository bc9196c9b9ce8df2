#pragma once

// Corrections of a catalogue element's mass properties written on the element
// itself (mass_offset, com_trans, ixx, ...), read while its attributes are
// walked and applied after the factory has built it.

#include <Eigen/Core>

#include <array>
#include <optional>
#include <string_view>

#include "kinematics/elements.h"
#include "kinematics/import/value_parsers.h"

namespace kemo::kinematics::import {

struct BodyOverrides {
  std::optional<double> massOffset;
  std::optional<Eigen::Vector3d> comTranslationOffset;
  std::optional<double> mass;
  std::optional<Eigen::Matrix3d> comRotation;
  std::optional<Eigen::Vector3d> comTranslation;
  std::array<std::optional<double>, 6> inertia;  // xx, yy, zz, xy, xz, yz
};

// Stores the attribute when it is a body override (true); false when its name
// is not one. Refuses a mass with a mass offset and a translation with a
// translation offset, naming the attribute met first.
bool parseBodyOverrideAttribute(FormatVersion version, BodyOverrides& overrides, std::string_view element,
                                const AttributeText& attribute);

// Offsets first, then replacements; fields not given keep the factory's values.
void applyBodyOverrides(const BodyOverrides& overrides, kinematics::TransformGenerator& element);

}  // namespace kemo::kinematics::import
