#pragma once
// Safety-parameter files: an XML document with root `group_safety`
// (version "1.0.0") holding one list per safety value, one entry per module,
// checked against a small schema on reading.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "gains/safety_parameters.h"

namespace kemo::gains {

// What went wrong in a safety document, as the caller will read it.
class XmlParseException : public std::invalid_argument {
 public:
  // "node: '<node>' message: <message>"
  XmlParseException(const std::string& node, const std::string& message);
  explicit XmlParseException(const std::string& message);
};

// One allowed child element and how often it may occur: '1' exactly once,
// '?' at most once, '+' at least once, '0' never.
struct ChildRule {
  const char* name;
  char occurrence;
};

// Checks every child node of `element` (text nodes included, whose name is
// empty) against `rules`; throws XmlParseException naming the first child
// that is not allowed or occurs the wrong number of times. Absent elements
// are no error.
void checkChildren(pugi::xml_node element, const ChildRule* rules, std::size_t ruleCount);

// The records a safety document describes, one per module (none when it
// lists nothing), or nothing with `error` set to why the read failed.
std::optional<std::vector<ModuleSafetyParameters>> parseSafety(std::string_view document, std::string& error);
std::optional<std::vector<ModuleSafetyParameters>> readSafetyFile(const char* path, std::string& error);

// The document text for the records (one per module, module order).
std::string formatSafety(const std::vector<ModuleSafetyParameters>& modules);

// Writes formatSafety to `path`. An empty list writes nothing and succeeds;
// false when the file cannot be created or written completely.
bool writeSafetyFile(const std::vector<ModuleSafetyParameters>& modules, const char* path);

// The text of the last failed safety read on the calling thread (empty until
// one fails); a later successful read leaves it as it is.
std::string& safetyLastError();

}  // namespace kemo::gains
