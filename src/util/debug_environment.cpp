#include "util/debug_environment.h"

#include <cstdlib>
#include <cstring>

#include "platform/crash_handlers.h"

namespace kemo::util {

bool debugEnabled = false;
bool waitForDebugger = false;

bool debugValueAsksForDebugger(const char* value) {
  if (value == nullptr) {
    return false;
  }
  bool asks = false;
  const char* token = value;
  // Only tokens closed by ';' count: a value still being typed into a shell
  // ("verbose;deb") must not stop a process by accident.
  for (const char* end = std::strchr(token, ';'); end != nullptr; end = std::strchr(token, ';')) {
    const size_t length = static_cast<size_t>(end - token);
    static constexpr char kDebugger[] = "debugger";
    if (length == sizeof kDebugger - 1 && std::memcmp(token, kDebugger, length) == 0) {
      asks = true;
    }
    token = end + 1;
  }
  return asks;
}

void parseDebugEnvironment() {
  const char* value = std::getenv("KEMO_DEBUG");
  if (value != nullptr) {
    debugEnabled = true;
    waitForDebugger = debugValueAsksForDebugger(value);
  }
}

namespace {
// The library's load-time step: nothing else runs before the first call.
struct DebugEnvironmentAtLoad {
  DebugEnvironmentAtLoad() {
    parseDebugEnvironment();
    if (debugEnabled) {
      platform::CrashReportOptions options;
      options.waitForDebugger = waitForDebugger;
      platform::installCrashHandlers(options);
    }
  }
};
const DebugEnvironmentAtLoad atLoad;
}  // namespace

}  // namespace kemo::util
