// Only the Windows build compiles this file.
#if defined(_WIN32)

#include "platform/file_access.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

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

// What a whole-file write would replace: the full name that holds it
// (links followed), and what the replacement takes over from it.
struct WriteTarget {
  std::wstring path;
  bool exists = false;
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;  // those a replacement carries on
};

// The attributes of a replaced file that its replacement is made with.
constexpr DWORD kCarriedAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Looks at what `path` names, opened for its attributes only: a pipe with no
// free instance fails at once; one that opens, a console or another device,
// a directory and a read-only file are refused (false), as is a name that
// cannot be looked at. Nothing there yet is no refusal: it is created.
bool lookAtTarget(const char* path, WriteTarget& target) {
  if (path == nullptr || *path == '\0') {
    return false;
  }
  FileHandle file(::CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    return ::GetLastError() == ERROR_FILE_NOT_FOUND && widen(path, target.path);
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (::GetFileType(file.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file.get(), &information) ||
      (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    return false;
  }
  target.exists = true;
  if ((information.dwFileAttributes & kCarriedAttributes) != 0) {
    target.attributes = information.dwFileAttributes & kCarriedAttributes;
  }
  const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  const DWORD needed = ::GetFinalPathNameByHandleW(file.get(), nullptr, 0, flags);
  if (needed > 0) {
    target.path.assign(needed, L'\0');
    const DWORD length = ::GetFinalPathNameByHandleW(file.get(), &target.path[0], needed, flags);
    if (length > 0 && length < needed) {
      target.path.resize(length);
      return true;
    }
  }
  // No final name to be had: the name as given.
  return widen(path, target.path);
}

// Creates a new file beside `name` in `directory` (empty for the current
// folder), with `attributes`, and writes its path to `path`;
// INVALID_HANDLE_VALUE when none can be made.
HANDLE createReplacement(const std::wstring& directory, const std::wstring& name, DWORD attributes,
                         std::wstring& path) {
  const std::wstring stem = directory + L"." + name.substr(0, kReplacementBaseLength);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string ending = replacementNameEnding(::GetCurrentProcessId());
    path = stem + std::wstring(ending.begin(), ending.end());
    const HANDLE handle =
        ::CreateFileW(path.c_str(), GENERIC_WRITE | WRITE_DAC, 0, nullptr, CREATE_NEW, attributes, nullptr);
    if (handle != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) {
      return handle;
    }
  }
  return INVALID_HANDLE_VALUE;
}

// Gives the replacement the replaced file's access list: its own entries,
// and whether it inherits those of its folder. Where the list cannot be read
// or set the replacement keeps what its folder gives every new file, which
// is what most files have anyway.
void carryAccessList(const std::wstring& replaced, HANDLE replacement) {
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(replaced.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list,
                              nullptr, &descriptor) != ERROR_SUCCESS) {
    return;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (list != nullptr && ::GetSecurityDescriptorControl(descriptor, &control, &revision)) {
    const SECURITY_INFORMATION inheritance =
        (control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION;
    ::SetSecurityInfo(replacement, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | inheritance, nullptr, nullptr, list,
                      nullptr);
  }
  ::LocalFree(descriptor);
}

// Puts the replacement in the target's place in one rename, which NTFS makes
// atomic. A reader that holds the old file open at that moment makes the
// rename fail; readers hold a file only while they read it, so the rename
// is tried again a few times before the save gives up (with the old file
// kept).
bool moveIntoPlace(const std::wstring& replacement, const std::wstring& target) {
  constexpr int kTries = 40;
  constexpr DWORD kPauseMs = 10;
  for (int attempt = 1;; ++attempt) {
    if (::MoveFileExW(replacement.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    const DWORD error = ::GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == kTries) {
      return false;
    }
    ::Sleep(kPauseMs);
  }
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
  WriteTarget target;
  if (!lookAtTarget(path, target)) {
    return false;
  }
  const std::size_t nameStart = target.path.find_last_of(L"\\/:") + 1;  // 0 for a bare name
  const std::wstring directory = target.path.substr(0, nameStart);
  const std::wstring name = target.path.substr(nameStart);
  if (name.empty()) {
    return false;
  }
  std::wstring replacement;
  FileHandle file(createReplacement(directory, name, target.attributes, replacement));
  if (file.get() == INVALID_HANDLE_VALUE) {
    return false;
  }
  if (target.exists) {
    carryAccessList(target.path, file.get());
  }
  // The new file is complete and on the disk before it takes the old one's
  // place: a reader meets the old bytes or the new ones.
  bool complete = writeAll(file.get(), bytes) && ::FlushFileBuffers(file.get()) != 0;
  complete = ::CloseHandle(file.release()) != 0 && complete;
  if (!complete || !moveIntoPlace(replacement, target.path)) {
    ::DeleteFileW(replacement.c_str());
    return false;
  }
  return true;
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
