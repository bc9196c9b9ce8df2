// Only the Windows build compiles this file.
#if defined(_WIN32)

#include "platform/host.h"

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

}  // namespace kemo::platform

#endif  // _WIN32
