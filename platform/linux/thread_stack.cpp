/*
 * Gets the lowest address of the calling thread's stack from its pthread attributes, or nullopt
 * when they give none.
 */
#include "platform/thread_stack.h"

#include <pthread.h>

namespace kemo::platform {

std::optional<uintptr_t> currentThreadStackLowest() noexcept {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) {
    return std::nullopt;
  }
  void* lowest = nullptr;
  size_t size = 0;
  const int status = pthread_attr_getstack(&attributes, &lowest, &size);
  // Released before the status check, so that the failure return does not leak the attributes.
  pthread_attr_destroy(&attributes);
  if (status != 0 || lowest == nullptr || size == 0) {
    return std::nullopt;
  }
  return reinterpret_cast<uintptr_t>(lowest);
}

}  // namespace kemo::platform
