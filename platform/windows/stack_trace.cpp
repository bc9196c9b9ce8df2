// Only the Windows build compiles this file.
#if defined(_WIN32)

#include "platform/stack_trace.h"

#include <windows.h>

#include <cstdio>
#include <memory>

namespace kemo::platform {
namespace {

// Turns the calling thread's stack into text, innermost frame first: raw return addresses are
// captured, then each becomes its module's file name plus an offset, or a bare pointer when the
// module or its name cannot be had.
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
    // The offset does not depend on where the module was loaded: 0x7ff612341a20 in a module at
    // 0x7ff612340000 gives +0x1a20.
    std::snprintf(text, sizeof text, "%s+0x%llx", base,
                  static_cast<unsigned long long>(static_cast<char*>(address) - reinterpret_cast<char*>(module)));
  } else {
    std::snprintf(text, sizeof text, "%p", address);
  }
  return text;
}

}  // namespace

std::vector<std::string> captureStackTrace(int skip, int maxFrames) noexcept {
  std::vector<std::string> frames;
  if (maxFrames <= 0 || skip < 0) {
    return frames;
  }
  // An exception leaving this noexcept function would end the process, so a failed allocation is
  // caught and the frames described so far are returned.
  try {
    std::unique_ptr<void*[]> addresses(new void*[static_cast<size_t>(maxFrames)]);
    // One more for this function's own frame.
    const USHORT count = RtlCaptureStackBackTrace(static_cast<DWORD>(skip + 1), static_cast<DWORD>(maxFrames),
                                                  addresses.get(), nullptr);
    for (USHORT i = 0; i < count; ++i) {
      frames.push_back(describeFrame(addresses[i]));
    }
  } catch (...) {
    // A report without frames is still a report.
  }
  return frames;
}

}  // namespace kemo::platform

#endif  // _WIN32
