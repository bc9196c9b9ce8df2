// The macOS build has no crash reporter: KEMO_DEBUG changes nothing there.
// The load-time step still calls this entry when the variable is set; it
// installs nothing, so the program's own signal handlers and the system's
// crash report stay as they are.
#include "platform/crash_handlers.h"

namespace kemo::platform {

void installCrashHandlers(const CrashReportOptions&) {}

}  // namespace kemo::platform
