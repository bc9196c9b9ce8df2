#pragma once

#include <mutex>

#include "platform/compiler.h"

namespace kemo::util {

// Locks `mutex`, whose holders keep it only briefly (a copy of a few dozen
// bytes), the way an adaptive mutex does: a few tries while the holder
// finishes before the thread sleeps in the system. Many threads that each
// take the lock now and then rarely meet; when they do, a short spin costs
// far less than a sleep and the wake-up the holder must then pay for.
inline std::unique_lock<std::mutex> lockBriefly(std::mutex& mutex) {
  constexpr int kTries = 64;
  for (int i = 0; i < kTries; ++i) {
    if (mutex.try_lock()) return std::unique_lock<std::mutex>(mutex, std::adopt_lock);
    KEMO_SPIN_PAUSE();
  }
  return std::unique_lock<std::mutex>(mutex);
}

}  // namespace kemo::util
