#pragma once

#include <cstdint>
#include <optional>

namespace kemo::platform {

// The lowest address of the calling thread's stack (stacks grow down on
// every target), from the thread's own attributes; none when the platform
// cannot tell. Costly on some platforms (the main thread's bounds may be
// read from the process's memory map): callers cache it per thread.
std::optional<uintptr_t> currentThreadStackLowest() noexcept;

}  // namespace kemo::platform
