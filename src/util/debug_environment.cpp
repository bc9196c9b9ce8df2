#include "util/debug_environment.h"

#include <cstdlib>

#include "platform/crash_handlers.h"

namespace kemo::util {

bool debugEnabled = false;

void parseDebugEnvironment() {
  if (std::getenv("KEMO_DEBUG") != nullptr) {
    debugEnabled = true;
  }
}

namespace {
// The library's load-time step: nothing else runs before the first call.
struct DebugEnvironmentAtLoad {
  DebugEnvironmentAtLoad() {
    parseDebugEnvironment();
    if (debugEnabled) {
      platform::installCrashHandlers();
    }
  }
};
const DebugEnvironmentAtLoad atLoad;
}  // namespace

}  // namespace kemo::util
