#pragma once
// How the rest of the library reaches the runtime component: each calling
// thread obtains its runtime handle here. The first request of any thread
// creates the runtime; later threads attach to it. A thread is detached
// automatically when it exits.

#include "runtime_thread.h"

namespace kemo::runtime {

// The calling thread's runtime handle. The first call on a thread creates the
// runtime (first thread of the process) or attaches the thread, under one
// process-wide mutex; it is attempted once per thread, and a failed attempt
// leaves the handle null for the rest of the thread's life (entry points then
// refuse the null handle). Thread-safe; never throws.
RuntimeThreadHandle currentRuntimeThread() noexcept;

// The runtime the library created for its own use; null before the first
// currentRuntimeThread() of any thread.
RuntimeInstance libraryRuntime() noexcept;

// Sets `thread` to the calling thread's new attachment (null on failure):
// creates the runtime when there is none yet, attaches to it otherwise.
void attachRuntimeThread(RuntimeThreadHandle* thread) noexcept;

}  // namespace kemo::runtime
