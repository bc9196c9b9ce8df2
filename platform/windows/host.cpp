#include "platform/host.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <time.h>

namespace kemo::platform {

char pathSeparator() noexcept { return '\\'; }

bool localCalendarTime(std::time_t seconds, std::tm& out) noexcept {
  std::tm result{};
  if (::localtime_s(&result, &seconds) != 0) {
    return false;
  }
  out = result;
  return true;
}

std::FILE* createNewFile(const char* path) noexcept {
  // _O_EXCL rather than fopen's "x", which older C runtimes do not know.
  const int fd = ::_open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    return nullptr;
  }
  std::FILE* file = ::_fdopen(fd, "wb");
  if (file == nullptr) {
    ::_close(fd);
  }
  return file;
}

}  // namespace kemo::platform
