// Only the Windows build compiles this file.
#if defined(_WIN32)

#include "platform/common/stack_walk.h"

#include <windows.h>

#include <cstdio>

namespace kemo::platform {

int walkStack(void** addresses, int capacity) noexcept {
  const USHORT count = RtlCaptureStackBackTrace(0, static_cast<DWORD>(capacity), addresses, nullptr);
  // Widening the count after the call keeps it from being a tail call, which
  // would leave this frame off the captured stack.
  return static_cast<int>(count);
}

std::string describeFrame(void* address) {
  char text[MAX_PATH + 48];
  HMODULE module = nullptr;
  char path[MAX_PATH] = "";
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCSTR>(address), &module) != 0 &&
      GetModuleFileNameA(module, path, MAX_PATH) != 0) {
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p) {
      if (*p == '\\' || *p == '/') {
        base = p + 1;
      }
    }
    std::snprintf(text, sizeof text, "%s+0x%llx", base,
                  static_cast<unsigned long long>(static_cast<char*>(address) - reinterpret_cast<char*>(module)));
  } else {
    std::snprintf(text, sizeof text, "%p", address);
  }
  return text;
}

}  // namespace kemo::platform

#endif  // _WIN32
