#pragma once
// Gains files: an XML document with root `group_gains` holding one list per
// gain, one entry per module.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gains/module_gains.h"

namespace kemo::gains {

// The records a gains document describes, one per module (none when it
// lists nothing). Nothing when the document is not well-formed, an entry
// does not convert, or a list's length differs from the first non-empty one.
std::optional<std::vector<ModuleGains>> parseGains(std::string_view document);
std::optional<std::vector<ModuleGains>> readGainsFile(const char* path);

// The document text for the records (one per module, module order).
std::string formatGains(const std::vector<ModuleGains>& modules);

// Writes formatGains to `path`. An empty list writes nothing and succeeds;
// false when the file cannot be created or written completely.
bool writeGainsFile(const std::vector<ModuleGains>& modules, const char* path);

}  // namespace kemo::gains
