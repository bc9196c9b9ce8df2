/*
 * Gives the POSIX path separator and converts times through localtime_r, leaving the output
 * untouched on failure.
 */
#include "platform/host.h"

#include <time.h>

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

}  // namespace kemo::platform
