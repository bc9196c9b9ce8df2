#include "util/debug_environment.h"

namespace kemo::util {

// The Linux signal crash reporter hooks in here; until it exists, KEMO_DEBUG
// only sets the debug flag.
void installCrashHandlers() {}

}  // namespace kemo::util
