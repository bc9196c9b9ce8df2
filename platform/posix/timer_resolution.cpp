#include "platform/timer_resolution.h"

namespace kemo::platform {

// POSIX waits are already as fine as the scheduler allows.
FineTimerResolution::FineTimerResolution() noexcept = default;
FineTimerResolution::~FineTimerResolution() = default;

}  // namespace kemo::platform
