#pragma once

// One object per thread, made on the thread's first use and destroyed when
// the thread ends, later-made objects first: what a function-local
// thread_local gives. Use it instead of thread_local for any per-thread
// object with a destructor.
//
// Why not thread_local itself: MinGW-w64's runtime (GCC's emulated TLS on
// winpthreads) frees a thread's thread_local storage at thread exit before it
// runs the destructors of the objects in it, so those destructors read freed
// memory. That crashes when another thread has reused the block meanwhile,
// and it loses whatever the destructor was to do. On Windows the objects
// therefore live on the heap, in a per-thread table kept under one thread
// key, and that table destroys them; elsewhere this is plain thread_local.
//
// Tag tells apart two uses of the same type; each (T, Tag) is its own object.

#include <cstddef>
#include <memory>

namespace kemo::platform {

#if defined(_WIN32)
namespace thread_objects {

using Destroy = void (*)(void*) noexcept;

// A process-wide slot number for one kind of per-thread object.
size_t newSlot() noexcept;
// The calling thread's object in the slot, or null before its first use.
void* find(size_t slot);
// Hands the calling thread's new object for the slot to the table, which
// destroys it when the thread ends. Throws (and takes nothing) on failure.
void adopt(size_t slot, void* object, Destroy destroy);

}  // namespace thread_objects
#endif

template <typename T, typename Tag = T>
T& threadLocalObject() {
#if defined(_WIN32)
  static const size_t slot = thread_objects::newSlot();
  if (void* existing = thread_objects::find(slot)) {
    return *static_cast<T*>(existing);
  }
  auto made = std::make_unique<T>();
  thread_objects::adopt(slot, made.get(), [](void* object) noexcept { delete static_cast<T*>(object); });
  return *made.release();
#else
  thread_local T object;
  return object;
#endif
}

}  // namespace kemo::platform
