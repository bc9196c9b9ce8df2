#include "platform/thread_stack.h"

#include <pthread.h>

namespace kemo::platform {

std::optional<uintptr_t> currentThreadStackLowest() noexcept {
  pthread_t self = pthread_self();
  // The stack address is its top; the stack grows down from there.
  const auto top = reinterpret_cast<uintptr_t>(pthread_get_stackaddr_np(self));
  const size_t size = pthread_get_stacksize_np(self);
  if (top == 0 || size == 0 || size > top) {
    return std::nullopt;
  }
  return top - size;
}

}  // namespace kemo::platform
