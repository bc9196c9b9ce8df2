// Only the Windows build compiles this file.
#if defined(_WIN32)

#include "platform/timer_resolution.h"

#include <windows.h>
#include <timeapi.h>

namespace kemo::platform {

FineTimerResolution::FineTimerResolution() noexcept { ::timeBeginPeriod(1); }
FineTimerResolution::~FineTimerResolution() { ::timeEndPeriod(1); }

}  // namespace kemo::platform

#endif  // _WIN32
