#pragma once

// The format version of a robot description's `robot` element, which picks
// the grammar its element list is parsed with (the top-level document and
// every included one).

#include <pugixml.hpp>

#include "kinematics/import/value_parsers.h"

namespace kemo::kinematics::import {

// The `version` of a robot element ("1.0.0" when absent); an unknown text is
// refused with the robot element's ParseException.
FormatVersion readFormatVersion(pugi::xml_node robot);

}  // namespace kemo::kinematics::import
