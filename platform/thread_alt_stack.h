#pragma once

#include <cstddef>

namespace kemo::platform {

// An alternate signal stack for the calling thread while the object lives,
// made only while the crash reporter is installed: a stack overflow leaves
// the thread no stack of its own to run the report on, so without one the
// process would die unreported. The library's thread owner holds one in
// every thread it starts; the stack is freed when the thread ends.
//
// An alternate stack the thread already had (a sanitizer's, say) is put back
// when the object goes. Does nothing when no reporter is installed, or on
// platforms whose reporter needs none (Windows) or that have no reporter
// (macOS).
class ThreadAltStack {
 public:
  ThreadAltStack() noexcept;
  ~ThreadAltStack();
  ThreadAltStack(const ThreadAltStack&) = delete;
  ThreadAltStack& operator=(const ThreadAltStack&) = delete;

 private:
  // Used only by the targets whose reporter runs on an alternate stack.
  [[maybe_unused]] void* stack_ = nullptr;  // ours to free, or null
  [[maybe_unused]] size_t size_ = 0;
  // The alternate stack the thread had before.
  [[maybe_unused]] void* previousStack_ = nullptr;
  [[maybe_unused]] size_t previousSize_ = 0;
  [[maybe_unused]] bool previousDisabled_ = true;
};

}  // namespace kemo::platform
