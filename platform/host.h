#pragma once

#include <ctime>

namespace kemo::platform {

// The character the target puts between a directory and a file name in the
// paths the library builds ('/' on POSIX systems, '\\' on Windows).
char pathSeparator() noexcept;

// Breaks `seconds` since 1970 down into the local calendar time without the
// shared static buffer of std::localtime, so concurrent callers never see each
// other's results. False (and `out` untouched) when the time has no local
// representation.
bool localCalendarTime(std::time_t seconds, std::tm& out) noexcept;

}  // namespace kemo::platform
