#include "kinematics/import/format_version.h"

namespace kemo::kinematics::import {

FormatVersion readFormatVersion(pugi::xml_node robot) {
  const pugi::xml_attribute version = robot.attribute("version");
  if (!version) {
    return FormatVersion::V1_0_0;
  }
  // The version table has no version bound, so the version passed is moot.
  return static_cast<FormatVersion>(parseEnumAttribute(FormatVersion::V1_0_0, EnumAttribute::FormatVersion,
                                                       robot.name(), {version.name(), version.value()}));
}

}  // namespace kemo::kinematics::import
