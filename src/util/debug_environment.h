#pragma once

namespace kemo::util {

// Set at load when the environment variable KEMO_DEBUG exists (any value,
// the empty one included). Read only by the load-time step.
extern bool debugEnabled;

// Set at load when KEMO_DEBUG holds the token "debugger" (see
// debugValueAsksForDebugger): a crash report then stops the process so that
// a debugger can attach.
extern bool waitForDebugger;

// Reads KEMO_DEBUG once; sets debugEnabled when it is present and
// waitForDebugger when its value asks for it.
void parseDebugEnvironment();

// The value's tokens are the texts ended by ';' (the text after the last ';'
// is not a token). True when one of them is exactly "debugger"; "verbose" and
// "net" are accepted and change nothing; anything else is ignored.
bool debugValueAsksForDebugger(const char* value);

}  // namespace kemo::util
