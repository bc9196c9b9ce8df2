#pragma once

namespace kemo::util {

// Set at load when the environment variable KEMO_DEBUG exists (any value,
// the empty one included). Read only by the load-time step below.
extern bool debugEnabled;

// Reads KEMO_DEBUG once; sets debugEnabled when it is present.
void parseDebugEnvironment();

}  // namespace kemo::util
