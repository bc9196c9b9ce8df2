/*
 * Gathers mass, centre-of-mass and inertia corrections from XML attributes, then writes them into
 * the body of the finished element. Parsing fills a BodyOverrides one attribute at a time and
 * checks each new value against those already stored. Applying runs later on the same record and
 * can rely on those checks.
 */
#include "kinematics/import/body_overrides.h"

#include <string>

#include "kinematics/import/exceptions.h"

namespace kemo::kinematics::import {

namespace {

// A name's position here is its index in BodyOverrides::inertia, so the order must stay xx, yy,
// zz, xy, xz, yz.
constexpr std::string_view kInertiaNames[6] = {"ixx", "iyy", "izz", "ixy", "ixz", "iyz"};

// The exclusion check runs before the value is read.
template <typename T>
void refuseWith(const std::optional<T>& earlier, std::string_view element, std::string_view attribute,
                const char* earlierName) {
  if (earlier) {
    throw InvalidAttributeCombinationException::exclusion(std::string(element), std::string(attribute),
                                                          earlierName);
  }
}

}  // namespace

bool parseBodyOverrideAttribute(FormatVersion version, BodyOverrides& overrides, std::string_view element,
                                const AttributeText& attribute) {
  const std::string_view name = attribute.name;
  if (name == "mass_offset") {
    // Each attribute of an exclusive pair checks for the other, so the conflict is caught
    // whichever is written first.
    refuseWith(overrides.mass, element, name, "mass");
    overrides.massOffset = parseScalarAttribute(version, element, attribute);
  } else if (name == "com_trans_offset") {
    refuseWith(overrides.comTranslation, element, name, "com_trans");
    overrides.comTranslationOffset = parseVector3Attribute(version, element, attribute);
  } else if (name == "mass") {
    refuseWith(overrides.massOffset, element, name, "mass_offset");
    overrides.mass = parseScalarAttribute(version, element, attribute);
  } else if (name == "com_trans") {
    refuseWith(overrides.comTranslationOffset, element, name, "com_trans_offset");
    overrides.comTranslation = parseVector3Attribute(version, element, attribute);
  } else if (name == "com_rot") {
    overrides.comRotation = parseRotationAttribute(version, element, attribute);
  } else {
    for (size_t i = 0; i < 6; ++i) {
      if (name == kInertiaNames[i]) {
        overrides.inertia[i] = parseScalarAttribute(version, element, attribute);
        return true;
      }
    }
    return false;
  }
  return true;
}

void applyBodyOverrides(const BodyOverrides& overrides, kinematics::TransformGenerator& element) {
  kinematics::BaseBody* body = element.asBody();
  // Overrides on an element that has no body are dropped without an error.
  if (body == nullptr) {
    return;
  }
  if (overrides.massOffset) {
    // A factory mass of 2.0 with an offset of 0.5 becomes 2.5.
    body->mass += *overrides.massOffset;
  }
  if (overrides.comTranslationOffset) {
    // In the element's own frame: the offset is not turned by com_rot.
    body->comFrame.topRightCorner<3, 1>() += *overrides.comTranslationOffset;
  }
  if (overrides.mass) {
    body->mass = *overrides.mass;
  }
  if (overrides.comRotation) {
    body->comFrame.topLeftCorner<3, 3>() = *overrides.comRotation;
  }
  if (overrides.comTranslation) {
    body->comFrame.topRightCorner<3, 1>() = *overrides.comTranslation;
  }
  for (size_t i = 0; i < 6; ++i) {
    // Entries are replaced singly: giving only ixx leaves the other five as they were.
    if (overrides.inertia[i]) {
      body->inertia[i] = *overrides.inertia[i];
    }
  }
}

}  // namespace kemo::kinematics::import
