#include "platform/host.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace kemo::platform {

char pathSeparator() noexcept { return '/'; }

bool localCalendarTime(std::time_t seconds, std::tm& out) noexcept {
  std::tm result{};
  if (::localtime_r(&seconds, &result) == nullptr) {
    return false;
  }
  out = result;
  return true;
}

std::FILE* createNewFile(const char* path) noexcept {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    ::close(fd);
  }
  return file;
}

}  // namespace kemo::platform
