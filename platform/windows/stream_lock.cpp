// Only the Windows build compiles this file.
#if defined(_WIN32)

#include "platform/common/stream_lock.h"

namespace kemo::platform {

void lockStream(std::FILE* stream) noexcept { _lock_file(stream); }

void unlockStream(std::FILE* stream) noexcept { _unlock_file(stream); }

}  // namespace kemo::platform

#endif  // _WIN32
