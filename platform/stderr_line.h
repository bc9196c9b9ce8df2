#pragma once

#include <string_view>

namespace kemo::platform {

// Writes `text` and the platform's line separator to standard error while
// holding the stream's lock, so lines written by concurrent threads never
// interleave. Never throws.
void writeStderrLine(std::string_view text) noexcept;

}  // namespace kemo::platform
