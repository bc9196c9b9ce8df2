/*
 * Wraps stdio's recursive stream lock; the locking thread must unlock once per lock.
 */
#include "platform/common/stream_lock.h"

namespace kemo::platform {

void lockStream(std::FILE* stream) noexcept { flockfile(stream); }

void unlockStream(std::FILE* stream) noexcept { funlockfile(stream); }

}  // namespace kemo::platform
