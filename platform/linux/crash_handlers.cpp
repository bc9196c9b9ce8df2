#include "platform/crash_handlers.h"

namespace kemo::platform {

// The Linux signal crash reporter hooks in here; until it exists, KEMO_DEBUG
// only sets the debug flag.
void installCrashHandlers() {}

}  // namespace kemo::platform
