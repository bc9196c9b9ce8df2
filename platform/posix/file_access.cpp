#include "platform/file_access.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/common/capped_read.h"
#include "platform/common/replacement_name.h"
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

// Links followed from one name before giving up, as the system itself does.
constexpr int kMaxLinkHops = 40;
// The longest link text read.
constexpr std::size_t kMaxLinkLength = 1 << 16;

// Follows symbolic links from `path` to the name that holds the file, or
// will hold it when it does not exist yet (`exists` false), and looks at
// that name without following it (`status`). False when a link cannot be
// read, the chain is too long or goes round, or the name cannot be looked at.
bool followLinks(std::string& path, struct stat& status, bool& exists) {
  for (int hops = 0;; ++hops) {
    if (::lstat(path.c_str(), &status) != 0) {
      exists = false;
      return errno == ENOENT;
    }
    exists = true;
    if (!S_ISLNK(status.st_mode)) {
      return true;
    }
    if (hops == kMaxLinkHops) {
      return false;
    }
    std::string link(256, '\0');
    ssize_t length;
    while ((length = ::readlink(path.c_str(), &link[0], link.size())) >= 0 &&
           static_cast<std::size_t>(length) == link.size()) {
      if (link.size() >= kMaxLinkLength) {
        return false;
      }
      link.resize(link.size() * 2);  // the text may have filled the buffer: read it again, whole
    }
    if (length <= 0) {
      return false;
    }
    link.resize(static_cast<std::size_t>(length));
    // A relative link names a path from the folder that holds the link.
    path = link[0] == '/' ? link : path.substr(0, path.rfind('/') + 1) + link;
  }
}

// Creates a new file beside `name` in `directory` ("" for the current one)
// and writes its path to `path`; -1 when none can be made. Mode 0666 less
// the process's umask, as any new file.
int createReplacement(const std::string& directory, const std::string& name, std::string& path) {
  const std::string stem = directory + "." + name.substr(0, kReplacementBaseLength);
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = stem + replacementNameEnding(static_cast<unsigned long long>(::getpid()));
    const int fd = openRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0 || errno != EEXIST) {
      return fd;
    }
  }
  return -1;
}

// The replacement takes the replaced file's permissions, and its owner and
// group where the system lets this process give them.
bool keepOwnerAndMode(int fd, const struct stat& replaced) {
  if (::fchown(fd, replaced.st_uid, replaced.st_gid) != 0) {
    // Not allowed for another user's file; the group alone may still be.
    (void)::fchown(fd, static_cast<uid_t>(-1), replaced.st_gid);
  }
  return ::fchmod(fd, replaced.st_mode & 07777) == 0;
}

bool writeAll(int fd, std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      return false;
    }
    written += static_cast<std::size_t>(put);
  }
  return true;
}

bool syncRetrying(int fd) {
  int synced;
  do {
    synced = ::fsync(fd);
  } while (synced != 0 && errno == EINTR);
  return synced == 0;
}

// Puts the rename itself on the disk. The file is already in place for
// every reader, so a folder that cannot be synced fails nothing.
void syncDirectory(const std::string& directory) {
  FileDescriptor folder(openRetrying(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_CLOEXEC));
  if (folder.get() >= 0) {
    syncRetrying(folder.get());
  }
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
  std::string target = path;
  struct stat status {};
  bool exists = false;
  if (!followLinks(target, status, exists)) {
    return false;
  }
  // What the name holds is looked at without opening it, so a FIFO or device
  // is neither waited on nor written; only a regular file is replaced, and
  // only one this process may write.
  if (exists && (!S_ISREG(status.st_mode) || ::access(target.c_str(), W_OK) != 0)) {
    return false;
  }
  const std::size_t nameStart = target.rfind('/') + 1;  // 0 for a bare name
  const std::string directory = target.substr(0, nameStart);
  const std::string name = target.substr(nameStart);
  if (name.empty()) {
    return false;
  }
  std::string replacement;
  FileDescriptor file(createReplacement(directory, name, replacement));
  if (file.get() < 0) {
    return false;
  }
  // The new file is complete and on the disk before it takes the old one's
  // place; until the rename the target holds its old bytes, and after it the
  // new ones, so a reader never meets an empty or partial file.
  bool complete = (!exists || keepOwnerAndMode(file.get(), status)) && writeAll(file.get(), bytes) &&
                  syncRetrying(file.get());
  complete = ::close(file.release()) == 0 && complete;
  if (!complete || ::rename(replacement.c_str(), target.c_str()) != 0) {
    ::unlink(replacement.c_str());
    return false;
  }
  syncDirectory(directory);
  return true;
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
