#pragma once
// Whole-file reads and writes for the library's file formats (gains and
// safety-parameter files, robot descriptions). Reads never hang on a FIFO or
// a device and never allocate more than a fixed cap, whatever the path names.

#include <cstddef>
#include <string>
#include <string_view>

namespace kemo::util {

// Files the library reads are small XML documents; anything larger than this
// is refused rather than loaded.
inline constexpr std::size_t kMaxInputFileBytes = std::size_t{64} << 20;

enum class FileReadStatus {
  kOk,
  kCannotOpen,   // the path could not be opened (missing, no permission, ...)
  kNotRegular,   // a directory, FIFO, socket or device
  kTooLarge,     // more than the cap
  kReadError,    // opened, but reading failed part way
};

// Reads the whole of the regular file at `path` into `contents` (replaced).
// The file is opened non-blocking, so a FIFO or device never waits for a
// writer; only regular files are read. On any status but kOk, `contents` is
// left empty.
FileReadStatus readRegularFile(const char* path, std::string& contents,
                               std::size_t maxBytes = kMaxInputFileBytes);

// Creates or truncates the file at `path` and writes `bytes` to it. False
// when the file cannot be created or not every byte reached it (a failing
// close counts as a failed write).
bool writeWholeFile(const char* path, std::string_view bytes);

}  // namespace kemo::util
