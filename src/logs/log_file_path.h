#pragma once
// Where a log goes when the caller names no file: a default name stamped with
// the local date and time to the millisecond, unique within the process.

#include <cstdint>
#include <string>

namespace kemo::logs {

// The wall clock in 100-nanosecond ticks since 1970-01-01 UTC, never in the
// same whole millisecond as the previous call in this process: a call that
// lands in the same millisecond sleeps 1 ms and reads the clock again.
// Serialised by one process-wide mutex of its own.
int64_t uniqueLogTimestamp();

// "log_file_YYYY-MM-DD_hh-mm-ss.mmm.kemolog" for `ticks` (as returned by
// uniqueLogTimestamp), in local time.
std::string defaultLogFileName(int64_t ticks);

// `directory` ("." when null or empty), the target's path separator, then
// `fileName` unchanged, or a fresh default name when `fileName` is null.
// Nothing is checked or created.
std::string makeLogFilePath(const char* directory, const char* fileName);

}  // namespace kemo::logs
