#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace kemo::messages {

// IO pin labels of a command or info record, keyed by (bank 0-5, pin 1-8).
// Pins are 1-based here, unlike the 0-based cells of the IO pin array. Labels
// have no presence bit: a label exists or it does not.
using IoLabelKey = std::pair<int32_t, uint64_t>;
using IoLabelMap = std::map<IoLabelKey, std::string>;

}  // namespace kemo::messages
