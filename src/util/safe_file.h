#pragma once
// Whole-file reads and writes for the library's files (gains and
// safety-parameter files, robot descriptions, layout files). Reads and
// writes never hang on a FIFO, pipe or device, reads never allocate more
// than one fixed cap, whatever the path names; writes report a file that
// could not be created or completed.

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/file_access.h"

namespace kemo::util {

// The one cap on every file the library reads. Its files are small: a gains
// or safety file for a thousand modules is well under a megabyte, and a
// module layout must fit one datagram. Robot descriptions are the largest,
// and an import may hold a document per level of include nesting at once,
// each parsed into a tree several times its size; 16 MiB keeps that bounded
// and is still far above any real description.
inline constexpr std::size_t kMaxInputFileBytes = std::size_t{16} << 20;

using platform::FileReadStatus;
using platform::writeWholeFile;

// Reads the whole of the regular file at `path` into `contents` (replaced;
// left empty on any status but kOk). Opening never waits: a FIFO, pipe,
// device or directory gives kNotRegular at once, a file over `maxBytes`
// kTooLarge. The narrow form hands the bytes of the path to the system
// unchanged; the path form opens the system's own form of the name (wide
// characters on Windows).
inline FileReadStatus readRegularFile(const char* path, std::string& contents,
                                      std::size_t maxBytes = kMaxInputFileBytes) {
  return platform::readRegularFile(path, contents, maxBytes);
}
inline FileReadStatus readRegularFile(const std::filesystem::path& path, std::string& contents,
                                      std::size_t maxBytes = kMaxInputFileBytes) {
  return platform::readRegularFile(path, contents, maxBytes);
}

}  // namespace kemo::util
