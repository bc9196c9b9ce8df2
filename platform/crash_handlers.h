#pragma once

namespace kemo::platform {

// Installs the platform's crash reporter. Called at load, right after the
// debug environment is read, only when KEMO_DEBUG is set. Each platform layer
// provides its own definition.
void installCrashHandlers();

}  // namespace kemo::platform
