#pragma once

// Whole-file reads and writes behind each target's own file interface. Reads
// take regular files only, never wait on a FIFO, pipe or device, and stop at
// a size cap; writes report every failure, the final close included. Each
// target supplies them from its own folder under platform/.

#include <cstddef>
#include <string>
#include <string_view>

namespace kemo::platform {

enum class FileReadStatus {
  kOk,
  kCannotOpen,  // the path could not be opened (missing, no permission, ...)
  kNotRegular,  // a directory, FIFO, pipe, socket or device
  kTooLarge,    // more than the cap
  kReadError,   // opened, but reading failed part way
};

// Reads the whole of the regular file at `path` into `contents` (replaced;
// left empty on any status but kOk).
FileReadStatus readRegularFile(const char* path, std::string& contents, std::size_t maxBytes);

// Creates or truncates the file at `path` and writes `bytes` to it; false
// when the file cannot be created or not every byte reached it.
bool writeWholeFile(const char* path, std::string_view bytes);

}  // namespace kemo::platform
