#include "runtime/entry/stack_guard.h"

#include "platform/thread_stack.h"
#include "runtime/entry/reported_errors.h"

namespace kemo::runtime::entry {
namespace {

// An address just below the caller's frame: this function's own frame
// address (not a local's, which a sanitizer may move to the heap).
[[gnu::noinline]] uintptr_t callerFrame() noexcept {
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

uintptr_t limitForCurrentThread() noexcept {
  if (const auto lowest = platform::currentThreadStackLowest()) {
    return *lowest + StackGuard::kMargin;
  }
  const uintptr_t here = callerFrame();
  return here > StackGuard::kAssumedStackWithoutBounds ? here - StackGuard::kAssumedStackWithoutBounds : here;
}

}  // namespace

const StackGuard& StackGuard::forCurrentThread() noexcept {
  static thread_local const StackGuard guard(limitForCurrentThread());
  return guard;
}

size_t StackGuard::remaining() const noexcept {
  const uintptr_t frame = callerFrame();
  return frame > limit_ ? static_cast<size_t>(frame - limit_) : 0;
}

void StackGuard::check() const {
  if (remaining() == 0) {
    throw StackOverflowError();
  }
}

}  // namespace kemo::runtime::entry
