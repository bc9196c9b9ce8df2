#pragma once

namespace kemo::platform {

// Raises the system timer resolution to 1 ms for as long as the object
// lives, where the platform has a coarse default to raise (Windows); the
// feedback pacer holds one so its waits end on time. Elsewhere it does
// nothing.
class FineTimerResolution {
 public:
  FineTimerResolution() noexcept;
  ~FineTimerResolution();
  FineTimerResolution(const FineTimerResolution&) = delete;
  FineTimerResolution& operator=(const FineTimerResolution&) = delete;
};

}  // namespace kemo::platform
