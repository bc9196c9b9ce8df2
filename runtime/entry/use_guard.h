#pragma once
// Refuses a second use of an object behind a handle while one is running
// (another thread, or a callback re-entering its own object): the object's
// arrays would be changed under the running use.

#include <atomic>

#include "runtime/entry/runtime_error.h"

namespace kemo::runtime::entry {

class UseGuard {
 public:
  // Raises `refusal` when the object is in use already.
  UseGuard(std::atomic<bool>& inUse, const char* refusal) : inUse_(inUse) {
    if (inUse_.exchange(true, std::memory_order_acquire)) {
      throw RuntimeError(refusal);
    }
  }
  ~UseGuard() { inUse_.store(false, std::memory_order_release); }
  UseGuard(const UseGuard&) = delete;
  UseGuard& operator=(const UseGuard&) = delete;

 private:
  std::atomic<bool>& inUse_;
};

}  // namespace kemo::runtime::entry
