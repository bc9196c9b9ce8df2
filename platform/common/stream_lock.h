#pragma once
// The C stream lock, which each target spells its own way. Internal to the
// platform layer.

#include <cstdio>

namespace kemo::platform {

// Takes and gives back the lock of `stream`. The lock is recursive: the
// stdio calls made while holding it take it again without waiting.
void lockStream(std::FILE* stream) noexcept;
void unlockStream(std::FILE* stream) noexcept;

}  // namespace kemo::platform
