#include "platform/file_access.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/common/capped_read.h"
#include "platform/common/scoped_handle.h"

namespace kemo::platform {

namespace {

struct DescriptorTraits {
  using Handle = int;
  static int invalid() { return -1; }
  static void close(int fd) { ::close(fd); }
};
using FileDescriptor = ScopedHandle<DescriptorTraits>;

int openRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

FileReadStatus readRegularFile(const char* path, std::string& contents, std::size_t maxBytes) {
  contents.clear();
  if (path == nullptr) {
    return FileReadStatus::kCannotOpen;
  }
  // O_NONBLOCK: opening a FIFO with no writer (or a device) must not wait.
  const int fd = openRetrying(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return FileReadStatus::kCannotOpen;
  }
  FileDescriptor file(fd);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) {
    return FileReadStatus::kReadError;
  }
  if (!S_ISREG(status.st_mode)) {
    return FileReadStatus::kNotRegular;
  }
  return readCapped(status.st_size, maxBytes, contents, [&](char* buffer, std::size_t capacity) -> long long {
    ssize_t got;
    do {
      got = ::read(file.get(), buffer, capacity);
    } while (got < 0 && errno == EINTR);
    return got;
  });
}

FileReadStatus readRegularFile(const std::filesystem::path& path, std::string& contents, std::size_t maxBytes) {
  return readRegularFile(path.c_str(), contents, maxBytes);
}

bool writeWholeFile(const char* path, std::string_view bytes) {
  if (path == nullptr) {
    return false;
  }
  // O_NONBLOCK: opening a FIFO that nobody reads fails at once instead of
  // waiting for a reader. No O_TRUNC: what the path names is looked at first
  // (on the open descriptor, so it cannot be swapped in between), and only a
  // regular file is truncated and written.
  const int fd = openRetrying(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    return false;
  }
  FileDescriptor file(fd);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return false;
  }
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return false;
  }
  int truncated;
  do {
    truncated = ::ftruncate(file.get(), 0);
  } while (truncated != 0 && errno == EINTR);
  if (truncated != 0) {
    return false;
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t put = ::write(file.get(), bytes.data() + written, bytes.size() - written);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      return false;
    }
    written += static_cast<std::size_t>(put);
  }
  return ::close(file.release()) == 0;
}

std::FILE* openRegularFileForReading(const char* path, std::uint64_t& size) {
  if (path == nullptr) {
    return nullptr;
  }
  FileDescriptor file(openRetrying(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat status {};
  if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) {
    return nullptr;
  }
  std::FILE* stream = ::fdopen(file.get(), "rb");
  if (stream != nullptr) {
    file.release();
    size = static_cast<std::uint64_t>(status.st_size);
  }
  return stream;
}

std::FILE* createNewFile(const char* path) {
  if (path == nullptr) {
    return nullptr;
  }
  FileDescriptor file(openRetrying(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
  if (file.get() < 0) {
    return nullptr;
  }
  std::FILE* stream = ::fdopen(file.get(), "wb");
  if (stream != nullptr) {
    file.release();
  }
  return stream;
}

}  // namespace kemo::platform
