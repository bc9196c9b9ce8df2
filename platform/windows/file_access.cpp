// Only the Windows build compiles this file.
#if defined(_WIN32)

#include "platform/file_access.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/common/capped_read.h"
#include "platform/common/replacement_name.h"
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

// The wide form of a narrow path, in the code page that the narrow file
// calls read it in.
bool widen(const char* path, std::wstring& wide) {
  const UINT codePage = ::AreFileApisANSI() ? CP_ACP : CP_OEMCP;
  const int length = ::MultiByteToWideChar(codePage, 0, path, -1, nullptr, 0);
  if (length <= 0) {
    return false;
  }
  wide.assign(static_cast<std::size_t>(length), L'\0');
  if (::MultiByteToWideChar(codePage, 0, path, -1, &wide[0], length) != length) {
    return false;
  }
  wide.resize(static_cast<std::size_t>(length) - 1);
  return true;
}

enum class WriteTarget {
  kMissing,   // nothing there yet: the file is created
  kExisting,  // a file on disk the process may write: it is replaced
  kRefused,   // anything else
};

// What a whole-file write would replace, and the full name that holds it
// (links followed) in `target`. Opened for its attributes only: a pipe with
// no free instance fails at once; one that opens, a console or another
// device, a directory and a read-only file are refused.
WriteTarget lookAtTarget(const char* path, std::wstring& target) {
  if (path == nullptr || *path == '\0') {
    return WriteTarget::kRefused;
  }
  FileHandle file(::CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    return ::GetLastError() == ERROR_FILE_NOT_FOUND && widen(path, target) ? WriteTarget::kMissing
                                                                            : WriteTarget::kRefused;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (::GetFileType(file.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file.get(), &information) ||
      (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    return WriteTarget::kRefused;
  }
  const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  const DWORD needed = ::GetFinalPathNameByHandleW(file.get(), nullptr, 0, flags);
  if (needed > 0) {
    target.assign(needed, L'\0');
    const DWORD length = ::GetFinalPathNameByHandleW(file.get(), &target[0], needed, flags);
    if (length > 0 && length < needed) {
      target.resize(length);
      return WriteTarget::kExisting;
    }
  }
  // No final name to be had: the name as given, which the replace follows.
  return widen(path, target) ? WriteTarget::kExisting : WriteTarget::kRefused;
}

// Creates a new file beside `name` in `directory` (empty for the current
// folder) and writes its path to `path`; INVALID_HANDLE_VALUE when none can
// be made.
HANDLE createReplacement(const std::wstring& directory, const std::wstring& name, std::wstring& path) {
  const std::wstring stem = directory + L"." + name.substr(0, kReplacementBaseLength);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string ending = replacementNameEnding(::GetCurrentProcessId());
    path = stem + std::wstring(ending.begin(), ending.end());
    const HANDLE handle =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) {
      return handle;
    }
  }
  return INVALID_HANDLE_VALUE;
}

bool writeAll(HANDLE file, std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const std::size_t left = bytes.size() - written;
    const DWORD request = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD put = 0;
    if (!::WriteFile(file, bytes.data() + written, request, &put, nullptr) || put == 0) {
      return false;
    }
    written += put;
  }
  return true;
}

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
  std::wstring target;
  const WriteTarget found = lookAtTarget(path, target);
  if (found == WriteTarget::kRefused) {
    return false;
  }
  const std::size_t nameStart = target.find_last_of(L"\\/:") + 1;  // 0 for a bare name
  const std::wstring directory = target.substr(0, nameStart);
  const std::wstring name = target.substr(nameStart);
  if (name.empty()) {
    return false;
  }
  std::wstring replacement;
  FileHandle file(createReplacement(directory, name, replacement));
  if (file.get() == INVALID_HANDLE_VALUE) {
    return false;
  }
  // The new file is complete and on the disk before it takes the old one's
  // place, in one step that NTFS makes atomic: a reader meets the old bytes
  // or the new ones. Replacing keeps the old file's attributes and security.
  bool complete = writeAll(file.get(), bytes) && ::FlushFileBuffers(file.get()) != 0;
  complete = ::CloseHandle(file.release()) != 0 && complete;
  if (complete) {
    complete = found == WriteTarget::kExisting
                   ? ::ReplaceFileW(target.c_str(), replacement.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                    nullptr, nullptr) != 0
                   : ::MoveFileExW(replacement.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
  }
  if (!complete) {
    ::DeleteFileW(replacement.c_str());
  }
  return complete;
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
