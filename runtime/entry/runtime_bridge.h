#pragma once
// How the runtime component is created and threads attached to it: each
// calling thread obtains its runtime handle through currentRuntimeThread()
// (declared in runtime/entry_points.h). The first request of any thread
// creates the runtime; later threads attach to it. A thread is detached
// automatically when it exits.

#include "runtime/entry/runtime_thread.h"
#include "runtime/entry_points.h"

namespace kemo::runtime::entry {


// The runtime the library created for its own use; null before the first
// currentRuntimeThread() of any thread.
RuntimeInstance libraryRuntime() noexcept;

// Sets `thread` to the calling thread's new attachment (null on failure):
// creates the runtime when there is none yet, attaches to it otherwise.
void attachRuntimeThread(RuntimeThreadHandle* thread) noexcept;

}  // namespace kemo::runtime::entry
