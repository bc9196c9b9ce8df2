#pragma once

#include <cstdio>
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

// Creates `path` and opens it for binary writing, failing (null) when the
// file already exists, so nothing that is there is ever truncated. The
// caller closes the stream with std::fclose.
std::FILE* createNewFile(const char* path) noexcept;

}  // namespace kemo::platform
