#pragma once

// The element grammar below a `robot` element, per format version: actuators,
// links, brackets, end effectors, rigid bodies, joints, includes, and the
// `output` lists through which rigid bodies and brackets branch the tree.

#include <pugixml.hpp>

#include <cstddef>
#include <filesystem>
#include <vector>

#include "kinematics/elements.h"
#include "kinematics/import/value_parsers.h"
#include "kinematics/import/format_version.h"
#include "kinematics/kinematics.h"
#include "util/safe_file.h"

namespace kemo::kinematics::import {

// Bounds on input-driven recursion: included files nested on one chain, files
// loaded by one import (diamond includes load a file more than once), and
// element lists nested inside each other through outputs and includes.
inline constexpr size_t kMaxIncludeDepth = 32;
inline constexpr size_t kMaxIncludeLoads = 256;
inline constexpr size_t kMaxListNesting = 128;
// No import builds more elements than one description file at the size cap
// can hold (the shortest element, <joint axis="rx"/>, takes 18 bytes): files
// included again and again cannot multiply a file's worth of elements, and
// the model's memory stays in proportion to the bytes a file may have.
inline constexpr size_t kShortestElementBytes = 18;
inline constexpr size_t kMaxImportElements = kemo::util::kMaxInputFileBytes / kShortestElementBytes;

// What one import shares across its element lists and included files.
struct ImportContext {
  explicit ImportContext(kinematics::Kinematics& target) : model(target) {}

  kinematics::Kinematics& model;
  TagSet tags;
  // Canonical paths of the files being read, outermost first; a file already
  // on it may not be included again (that would never end).
  std::vector<std::filesystem::path> includeChain;
  size_t loads = 0;
  size_t nesting = 0;
  size_t maxElements = kMaxImportElements;
};

// Builds and attaches the child elements of `parent` (a robot or output
// element): the first at (parentElement, outputIndex), each next one at
// output 0 of the one before. Returns the list's last element, or
// parentElement when the list is empty.
kinematics::TransformGenerator* parseElementList(FormatVersion version,
                                                           const std::filesystem::path& baseFolder,
                                                           ImportContext& context, pugi::xml_node parent,
                                                           kinematics::TransformGenerator* parentElement,
                                                           size_t outputIndex);

}  // namespace kemo::kinematics::import
