#pragma once

// Loading of robot description documents (the top-level one and every
// included one) and the format version of a `robot` element.

#include <pugixml.hpp>

#include <cstddef>
#include <string>

#include "kinematics/import/value_parsers.h"

namespace kemo::kinematics::import {

// Robot descriptions are small; a file above this is refused, not loaded.
inline constexpr size_t kMaxDescriptionFileBytes = size_t{16} << 20;

// The XML reader's default options and encoding detection. Files are read
// through the safe loader: regular files only, size-capped, opened without
// blocking. False when the bytes do not load as a document with an element.
bool loadXmlFile(const std::string& path, pugi::xml_document& document);
bool loadXmlBuffer(const void* data, size_t size, pugi::xml_document& document);

// The `version` of a robot element ("1.0.0" when absent); an unknown text is
// refused with the robot element's ParseException.
FormatVersion readFormatVersion(pugi::xml_node robot);

}  // namespace kemo::kinematics::import
