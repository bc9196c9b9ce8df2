#pragma once
// Whole-file reads and writes for the library's file formats (gains and
// safety-parameter files, robot descriptions). Reads never hang on a FIFO,
// pipe or device and never allocate more than a fixed cap, whatever the path
// names; writes report a file that could not be created or completed.

#include <cstddef>

#include "platform/file_access.h"

namespace kemo::util {

// Files the library reads are small XML documents; anything larger than this
// is refused rather than loaded.
inline constexpr std::size_t kMaxInputFileBytes = std::size_t{64} << 20;

using platform::FileReadStatus;
using platform::writeWholeFile;

// Reads the whole of the regular file at `path` into `contents` (replaced;
// left empty on any status but kOk). Opening never waits: a FIFO, pipe,
// device or directory gives kNotRegular at once, a file over `maxBytes`
// kTooLarge.
inline FileReadStatus readRegularFile(const char* path, std::string& contents,
                                      std::size_t maxBytes = kMaxInputFileBytes) {
  return platform::readRegularFile(path, contents, maxBytes);
}

}  // namespace kemo::util
