#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace kemo::platform {

// A switch that socket waits watch beside their socket
// (Connection::waitReadable): once raised it stays raised, and every wait
// that watches it ends at once, the one in progress and every later one. A
// thread owner raises it to stop threads that wait on sockets, so that a
// stop never waits out a socket time-out.
//
// The system object behind it (an eventfd, a pipe, or on Windows a loopback
// socket) is made by the first wait that watches the signal: threads that
// never wait on a socket cost no descriptor. When the system refuses one,
// watching waits end only on data or at their time-out (callers keep their
// waits bounded for that reason).
//
// Threading: raise and raised from any thread; any number of waits may
// watch it at once.
class WakeSignal {
 public:
  WakeSignal() noexcept = default;
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  void raise() noexcept {
    if (raised_.exchange(true, std::memory_order_acq_rel)) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (watched_.load(std::memory_order_relaxed) != kNotOpened) signal();
  }
  bool raised() const noexcept { return raised_.load(std::memory_order_acquire); }

  // For the platform layer's waits: the descriptor (POSIX) or socket
  // (Windows) that becomes readable when the signal is raised, made on first
  // use; -1 when none could be made. After the first call it takes no lock,
  // so many threads may watch one signal at a high rate.
  intptr_t watchHandle() const noexcept {
    const intptr_t handle = watched_.load(std::memory_order_acquire);
    if (handle != kNotOpened) return handle;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (watched_.load(std::memory_order_relaxed) == kNotOpened) {
      const intptr_t made = open();
      if (raised()) signal();
      watched_.store(made, std::memory_order_release);
    }
    return watched_.load(std::memory_order_relaxed);
  }

 private:
  static constexpr intptr_t kNotOpened = -2;

  // The platform's part. open makes the system object and answers the handle
  // to watch (-1 when none could be made); signal makes that handle
  // readable; both run with mutex_ held. close runs in the destructor.
  intptr_t open() const noexcept;
  void signal() const noexcept;
  void close() noexcept;

  std::atomic<bool> raised_{false};
  mutable std::mutex mutex_;
  mutable std::atomic<intptr_t> watched_{kNotOpened};  // written once, under mutex_
  mutable intptr_t signalled_ = -1;                    // guarded by mutex_; the end signal writes to
};

}  // namespace kemo::platform
