#pragma once

namespace kemo::platform {

// What the debug environment asks of a crash report beyond the report itself.
struct CrashReportOptions {
  // Stop the process (SIGSTOP) after the report so that a debugger can attach
  // before it exits. Platforms without such a stop ignore it.
  bool waitForDebugger = false;
};

// Installs the platform's crash reporter. Called at load, right after the
// debug environment is read, only when KEMO_DEBUG is set. Each platform layer
// provides its own definition.
void installCrashHandlers(const CrashReportOptions& options);

}  // namespace kemo::platform
