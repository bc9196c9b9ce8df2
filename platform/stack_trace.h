#pragma once

#include <string>
#include <vector>

namespace kemo::platform {

// The calling thread's call stack, innermost frame first, one description a
// frame (function and offset where the symbol is known, otherwise module and
// offset). Leaves out the `skip` innermost frames of the caller itself and
// stops after `maxFrames`. Empty when the platform cannot walk the stack.
// Never throws.
std::vector<std::string> captureStackTrace(int skip, int maxFrames) noexcept;

}  // namespace kemo::platform
