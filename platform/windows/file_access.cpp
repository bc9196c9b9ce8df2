// Only the Windows build compiles this file.
#if defined(_WIN32)

#include "platform/file_access.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/common/capped_read.h"
#include "platform/common/scoped_handle.h"

namespace kemo::platform {

namespace {

struct HandleTraits {
  using Handle = HANDLE;
  static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
  static void close(HANDLE handle) { ::CloseHandle(handle); }
};
using FileHandle = ScopedHandle<HandleTraits>;

// Hands the handle to a C stream; the stream owns it from then on.
std::FILE* streamFromHandle(FileHandle& file, int flags, const char* mode) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file.get()), flags);
  if (fd < 0) {
    return nullptr;
  }
  file.release();
  std::FILE* stream = ::_fdopen(fd, mode);
  if (stream == nullptr) {
    ::_close(fd);
  }
  return stream;
}

// The narrow and the wide form of the system calls, so that both kinds of
// path are read by one body.
HANDLE openExistingForReading(const char* path) {
  return ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}
HANDLE openExistingForReading(const wchar_t* path) {
  return ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}
DWORD attributesOf(const char* path) { return ::GetFileAttributesA(path); }
DWORD attributesOf(const wchar_t* path) { return ::GetFileAttributesW(path); }

template <class Char>
FileReadStatus readRegular(const Char* path, std::string& contents, std::size_t maxBytes) {
  contents.clear();
  if (path == nullptr) {
    return FileReadStatus::kCannotOpen;
  }
  const HANDLE handle = openExistingForReading(path);
  if (handle == INVALID_HANDLE_VALUE) {
    // Directories cannot be opened this way; tell them apart from missing files.
    const DWORD attributes = attributesOf(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return FileReadStatus::kNotRegular;
    }
    return FileReadStatus::kCannotOpen;
  }
  FileHandle file(handle);
  // Pipes, consoles and other devices are not read: they could block.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
    return FileReadStatus::kNotRegular;
  }
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file.get(), &size)) {
    return FileReadStatus::kReadError;
  }
  return readCapped(size.QuadPart, maxBytes, contents, [&](char* buffer, std::size_t capacity) -> long long {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer, static_cast<DWORD>(capacity), &got, nullptr)) {
      return -1;
    }
    return got;
  });
}

}  // namespace

FileReadStatus readRegularFile(const char* path, std::string& contents, std::size_t maxBytes) {
  return readRegular(path, contents, maxBytes);
}

FileReadStatus readRegularFile(const std::filesystem::path& path, std::string& contents, std::size_t maxBytes) {
  return readRegular(path.c_str(), contents, maxBytes);
}

bool writeWholeFile(const char* path, std::string_view bytes) {
  if (path == nullptr) {
    return false;
  }
  // Opened without truncating: what the path names is looked at first (on the
  // open handle, so it cannot be swapped in between), and only a file on disk
  // is emptied and written. A pipe with no free instance fails to open at
  // once; one that opens, a console or another device is refused.
  const HANDLE handle =
      ::CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  FileHandle file(handle);
  if (::GetFileType(file.get()) != FILE_TYPE_DISK || !::SetEndOfFile(file.get())) {
    return false;
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    const std::size_t left = bytes.size() - written;
    const DWORD request = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD put = 0;
    if (!::WriteFile(file.get(), bytes.data() + written, request, &put, nullptr) || put == 0) {
      return false;
    }
    written += put;
  }
  return ::CloseHandle(file.release()) != 0;
}

std::FILE* openRegularFileForReading(const char* path, std::uint64_t& size) {
  if (path == nullptr) {
    return nullptr;
  }
  FileHandle file(openExistingForReading(path));
  LARGE_INTEGER length;
  if (file.get() == INVALID_HANDLE_VALUE || ::GetFileType(file.get()) != FILE_TYPE_DISK ||
      !::GetFileSizeEx(file.get(), &length) || length.QuadPart < 0) {
    return nullptr;
  }
  std::FILE* stream = streamFromHandle(file, _O_RDONLY | _O_BINARY, "rb");
  if (stream != nullptr) {
    size = static_cast<std::uint64_t>(length.QuadPart);
  }
  return stream;
}

std::FILE* createNewFile(const char* path) {
  if (path == nullptr) {
    return nullptr;
  }
  FileHandle file(
      ::CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    return nullptr;
  }
  return streamFromHandle(file, _O_WRONLY | _O_BINARY, "wb");
}

}  // namespace kemo::platform

#endif  // _WIN32
