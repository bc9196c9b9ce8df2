#pragma once
// The two target-specific halves of captureStackTrace (stack_trace.h).
// Internal to the platform layer.

#include <string>

namespace kemo::platform {

// Writes up to `capacity` return addresses of the calling thread's stack to
// `addresses`, innermost first; the first is walkStack's own frame, the
// second its caller's (a sanitizer may add one of its own in between).
// Answers how many it wrote (0 when the stack cannot be walked).
int walkStack(void** addresses, int capacity) noexcept;

// One frame's description: function and offset where the symbol is known,
// otherwise module and offset, otherwise the bare address. May throw
// std::bad_alloc.
std::string describeFrame(void* address);

}  // namespace kemo::platform
