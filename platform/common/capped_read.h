#pragma once
// The read loop behind readRegularFile (file_access.h), the same on every
// target once the file is open. Internal to the platform layer.

#include <cstddef>
#include <string>

#include "platform/file_access.h"

namespace kemo::platform {

// Reads an open file whose size at open was `sizeAtOpen` through
// `readChunk(buffer, capacity)`, which answers the bytes it read, 0 at the
// end of the file, or a negative count on failure. The file may change while
// it is read: it is read to its end, but never past `maxBytes`. `contents`
// receives the bytes on kOk and is left as it was otherwise.
template <class ReadChunk>
FileReadStatus readCapped(long long sizeAtOpen, std::size_t maxBytes, std::string& contents, ReadChunk&& readChunk) {
  if (sizeAtOpen < 0 || static_cast<unsigned long long>(sizeAtOpen) > maxBytes) {
    return FileReadStatus::kTooLarge;
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(sizeAtOpen));
  char chunk[16384];
  for (;;) {
    const long long got = readChunk(chunk, sizeof chunk);
    if (got < 0) {
      return FileReadStatus::kReadError;
    }
    if (got == 0) {
      break;
    }
    if (static_cast<unsigned long long>(got) > maxBytes - bytes.size()) {
      return FileReadStatus::kTooLarge;
    }
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  contents.swap(bytes);
  return FileReadStatus::kOk;
}

}  // namespace kemo::platform
