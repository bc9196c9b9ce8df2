// Only the Windows build compiles this file.
#if defined(_WIN32)

#include "platform/thread_stack.h"

#include <windows.h>

namespace kemo::platform {

std::optional<uintptr_t> currentThreadStackLowest() noexcept {
  ULONG_PTR lowest = 0;
  ULONG_PTR highest = 0;
  // The whole reserved stack, guard pages included: the caller keeps a margin.
  GetCurrentThreadStackLimits(&lowest, &highest);
  if (lowest == 0 || highest <= lowest) {
    return std::nullopt;
  }
  return static_cast<uintptr_t>(lowest);
}

}  // namespace kemo::platform

#endif  // _WIN32
