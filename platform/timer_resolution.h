#pragma once

namespace kemo::platform {

// Raises the system timer resolution to 1 ms for as long as the object
// lives, where the platform has a coarse default to raise (Windows); the
// pacing threads hold one so their waits end on time where the system has
// no high-resolution timers (Windows before 10 1803: TimedCondition's
// plain timers follow this resolution). Elsewhere it does nothing.
class FineTimerResolution {
 public:
  FineTimerResolution() noexcept;
  ~FineTimerResolution();
  FineTimerResolution(const FineTimerResolution&) = delete;
  FineTimerResolution& operator=(const FineTimerResolution&) = delete;
};

}  // namespace kemo::platform
