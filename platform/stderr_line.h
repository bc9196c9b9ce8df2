#pragma once

#include <string_view>

namespace kemo::platform {

// Writes `text` and the platform's line separator to standard error while
// holding the stream's lock, so lines written by concurrent threads never
// interleave. Never throws.
void writeStderrLine(std::string_view text) noexcept;

// Writes `text` (whole lines, each ended by a line feed, which a text-mode
// stream turns into the platform's line separator) to standard output or
// standard error under the stream's lock, then flushes. Never throws.
void writeStdoutText(std::string_view text) noexcept;
void writeStderrText(std::string_view text) noexcept;

}  // namespace kemo::platform
