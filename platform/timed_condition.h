#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kemo::platform {

#if defined(_WIN32)
namespace timed_condition {
// A waiting thread's entry in a condition's list (Windows).
struct Waiter;
}  // namespace timed_condition
#endif

// A condition variable whose timed waits end at their deadline on the
// monotonic clock, to the precision of the system's timers, on every
// platform. It is the part of std::condition_variable the library uses, with
// the same meaning: wait with `lock` held on the mutex that guards the state
// waited for; a wait may end without a notification (look at the state after
// each); notify from any thread, holding that mutex or not, after changing
// the state under it.
//
// Why not std::condition_variable everywhere: with MinGW it waits in
// winpthreads, whose timed waits go on until the Windows tick count reaches
// their deadline, and that count moves in steps of 1/64 s on Windows
// whatever timer resolution a program asks for. A 1 ms wait lasts up to
// 15.6 ms there, so a 1 kHz schedule would run at 64 Hz. On Windows a
// waiting thread therefore sleeps on an event of its own together with a
// high-resolution waitable timer armed with the time left on the steady
// clock, and a notification sets the events of the threads waiting at that
// moment. Elsewhere this is std::condition_variable itself.
class TimedCondition {
 public:
  using Clock = std::chrono::steady_clock;

  TimedCondition() = default;
  TimedCondition(const TimedCondition&) = delete;
  TimedCondition& operator=(const TimedCondition&) = delete;

#if defined(_WIN32)
  void wait(std::unique_lock<std::mutex>& lock) { sleep(lock, nullptr); }
  std::cv_status wait_until(std::unique_lock<std::mutex>& lock, Clock::time_point deadline);
  void notify_all() noexcept;
#else
  void wait(std::unique_lock<std::mutex>& lock) { condition_.wait(lock); }
  std::cv_status wait_until(std::unique_lock<std::mutex>& lock, Clock::time_point deadline) {
    return condition_.wait_until(lock, deadline);
  }
  void notify_all() noexcept { condition_.notify_all(); }
#endif

  template <typename Predicate>
  void wait(std::unique_lock<std::mutex>& lock, Predicate done) {
    while (!done()) wait(lock);
  }
  // True when `done` holds at the end (also when it came true at the
  // deadline).
  template <typename Predicate>
  bool wait_until(std::unique_lock<std::mutex>& lock, Clock::time_point deadline, Predicate done) {
    while (!done()) {
      if (wait_until(lock, deadline) == std::cv_status::timeout) return done();
    }
    return true;
  }

 private:
#if defined(_WIN32)
  // Unlocks `lock`, sleeps until notified or until `deadline` (null: no
  // limit), and locks it again.
  void sleep(std::unique_lock<std::mutex>& lock, const Clock::time_point* deadline);

  std::mutex waitersMutex_;
  timed_condition::Waiter* waiters_ = nullptr;  // the threads in a wait; guarded by waitersMutex_
#else
  std::condition_variable condition_;
#endif
};

}  // namespace kemo::platform
