/*
 * Parses XML bytes into a caller's document, the file path going through the buffer one so both
 * share its parse options, and reads a robot element's version.
 */
#include "kinematics/import/xml_document.h"

#include "util/safe_file.h"

namespace kemo::kinematics::import {

bool loadXmlFile(const std::string& path, pugi::xml_document& document) {
  std::string bytes;
  if (util::readRegularFile(path.c_str(), bytes, kMaxDescriptionFileBytes) != util::FileReadStatus::kOk) {
    return false;
  }
  // load_buffer copies the bytes, so the document outlives this local string.
  return loadXmlBuffer(bytes.data(), bytes.size(), document);
}

bool loadXmlBuffer(const void* data, size_t size, pugi::xml_document& document) {
  if (data == nullptr) {
    return false;
  }
  // A failed parse can leave a partial tree in the document.
  return static_cast<bool>(document.load_buffer(data, size, pugi::parse_default, pugi::encoding_auto));
}

FormatVersion readFormatVersion(pugi::xml_node robot) {
  const pugi::xml_attribute version = robot.attribute("version");
  // A null robot node also ends here; an empty but present version does not.
  if (!version) {
    return FormatVersion::V1_0_0;
  }
  // The version table has no version bound, so the version passed is moot.
  return static_cast<FormatVersion>(parseEnumAttribute(FormatVersion::V1_0_0, EnumAttribute::FormatVersion,
                                                       robot.name(), {version.name(), version.value()}));
}

}  // namespace kemo::kinematics::import
