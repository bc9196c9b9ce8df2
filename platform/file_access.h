#pragma once

// Whole-file reads and writes behind each target's own file interface. Both
// take regular files only and never wait on a FIFO, pipe or device; reads
// stop at a size cap; writes replace a file whole or not at all and report
// every failure.
// Each target supplies them from its own folder under platform/.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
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
// The same for a path in the system's own form (wide characters on Windows),
// for names the library builds from other paths rather than takes from a
// caller.
FileReadStatus readRegularFile(const std::filesystem::path& path, std::string& contents, std::size_t maxBytes);

// Makes the regular file at `path` hold `bytes`, or creates it, all at once:
// a new file beside it, in the same folder, is written whole and flushed to
// the disk, then takes its place in one rename (or the system's atomic
// replace), with the replaced file's permissions. A reader therefore meets
// the old bytes or the new ones, never an empty or partial file, and a write
// that fails (full disk, size limit, I/O error) leaves the old file as it
// was and nothing beside it. A symbolic link is followed to the file it
// names, and the link stays. A path naming something else (FIFO, pipe,
// device, socket, directory) or a file this process may not write is refused
// at once, untouched and without waiting for a reader. False when refused,
// or when the new file could not be made, written, flushed or put in place.
bool writeWholeFile(const char* path, std::string_view bytes);

// Opens the regular file at `path` for binary reading, without waiting on a
// FIFO, pipe or device, and writes its size at open to `size`. Null for a
// null path, a path that cannot be opened and anything but a regular file.
// The caller closes the stream with std::fclose.
std::FILE* openRegularFileForReading(const char* path, std::uint64_t& size);

// Creates the file at `path` and opens it for binary writing. Null when it
// already exists (nothing that is there is ever truncated) or cannot be
// created. The caller closes the stream with std::fclose.
std::FILE* createNewFile(const char* path);

}  // namespace kemo::platform
