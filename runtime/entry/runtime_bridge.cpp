#include "runtime/entry/runtime_bridge.h"

#include <atomic>
#include <mutex>

#include "platform/thread_local_object.h"

namespace kemo::runtime::entry {
namespace {

// Threads may still attach or exit while static destructors run, so the
// mutex is never destroyed.
std::mutex& runtimeMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

// Written under runtimeMutex; read without it by libraryRuntime().
std::atomic<RuntimeInstance> gRuntimeInstance{nullptr};

void detachRuntimeThreadAtExit(RuntimeThreadHandle thread) noexcept {
  if (thread != nullptr) {
    // Nothing can be done about a failed detach at thread exit.
    (void)detachThread(thread);
  }
}

// Constructed on the thread's first request for its handle, destroyed when
// the thread exits. The constructor never throws, so the attachment is
// attempted exactly once per thread.
class RuntimeThreadState {
 public:
  RuntimeThreadState() noexcept { attachRuntimeThread(&handle_); }
  ~RuntimeThreadState() { detachRuntimeThreadAtExit(handle_); }
  RuntimeThreadState(const RuntimeThreadState&) = delete;
  RuntimeThreadState& operator=(const RuntimeThreadState&) = delete;

  RuntimeThreadHandle handle() const noexcept { return handle_; }

 private:
  RuntimeThreadHandle handle_ = nullptr;
};

}  // namespace

void attachRuntimeThread(RuntimeThreadHandle* thread) noexcept {
  *thread = nullptr;
  try {
    std::lock_guard<std::mutex> lock(runtimeMutex());
    RuntimeInstance runtime = gRuntimeInstance.load(std::memory_order_relaxed);
    if (runtime == nullptr) {
      const RuntimeCreateParams params{};
      // A failure leaves the handle null; entry points refuse it later.
      (void)createRuntime(&params, &runtime, thread);
      gRuntimeInstance.store(runtime, std::memory_order_release);
    } else {
      (void)attachThread(runtime, thread);
    }
  } catch (...) {
    // Locking failed: the thread stays without a handle.
    *thread = nullptr;
  }
}

RuntimeThreadHandle currentRuntimeThread() noexcept {
  try {
    return platform::threadLocalObject<RuntimeThreadState>().handle();
  } catch (...) {
    // No memory for the thread's state: no handle, which entry points refuse.
    return nullptr;
  }
}

RuntimeInstance libraryRuntime() noexcept {
  return gRuntimeInstance.load(std::memory_order_acquire);
}

}  // namespace kemo::runtime::entry
