#pragma once
// The runtime component's own thread interface: a runtime instance and the
// attachments of threads to it. Every runtime entry point takes the calling
// thread's attachment as its first argument.

#include <cstdint>

#include "runtime/entry_points.h"

// The runtime that attachments belong to.
typedef struct RuntimeInstance_* RuntimeInstance;

namespace kemo::runtime::entry {

// Creation parameters of a runtime. Every field 0 selects the defaults.
struct RuntimeCreateParams {
  int32_t version;  // layout of this record; 0 is the current one
};

// Result codes of the thread interface.
enum RuntimeResult : int {
  kRuntimeSuccess = 0,
  kRuntimeUnsupportedParams = 1,  // a creation parameter that no runtime knows
  kRuntimeNullArgument = 2,
  kRuntimeNotAttached = 3,        // the handle is not an attachment of the calling thread
  kRuntimeOutOfMemory = 4,
};

// Creates a runtime and attaches the calling thread to it.
int createRuntime(const RuntimeCreateParams* params, RuntimeInstance* runtime, RuntimeThreadHandle* thread) noexcept;

// Attaches the calling thread to `runtime`. A thread already attached to it
// gets its existing attachment back.
int attachThread(RuntimeInstance runtime, RuntimeThreadHandle* thread) noexcept;

// Detaches the calling thread's attachment `thread` and frees it. A handle
// that is not one of the calling thread's attachments is refused (and never
// dereferenced), so a stale handle cannot touch freed memory.
int detachThread(RuntimeThreadHandle thread) noexcept;

// True when `thread` is a live attachment of the calling thread. Entry points
// check their first argument with this before using it.
bool isCallingThreadAttachment(RuntimeThreadHandle thread) noexcept;

// The runtime of a live attachment of the calling thread; null otherwise.
RuntimeInstance runtimeOfThread(RuntimeThreadHandle thread) noexcept;

// Number of threads attached to `runtime` right now.
int attachedThreadCount(RuntimeInstance runtime) noexcept;

// Number of runtimes created in this process so far.
int runtimeCreationCount() noexcept;

}  // namespace kemo::runtime::entry
