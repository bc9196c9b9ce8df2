#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/thread_alt_stack.h"
#include "platform/timed_condition.h"
#include "platform/wake_signal.h"

namespace kemo::util {

namespace thread_owner_detail {

// What an owner shares with the threads it started.
struct State {
  std::atomic<bool> stop{false};
  std::mutex mutex;
  platform::TimedCondition changed;  // a wake or the stop
  uint64_t wakes = 0;               // guarded by mutex
  platform::WakeSignal stopSignal;  // raised by the stop, for socket waits
};

}  // namespace thread_owner_detail

// What a thread started by a ThreadOwner sees of its owner: whether it is
// told to stop, and waits that the owner's stop ends at once. Every wait of
// such a thread goes through here (or watches stopSignal()), so that a stop
// is never held up by a time-out.
//
// Threading: belongs to its thread.
class ThreadContext {
 public:
  using Clock = std::chrono::steady_clock;

  bool stopRequested() const noexcept { return state_->stop.load(std::memory_order_acquire); }

  // Sleeps until `deadline` on the monotonic clock, to the precision the
  // system's timed waits give (no rounding to milliseconds). Ends early when
  // the owner is told to stop or has woken its threads since this thread's
  // previous wait. True when the deadline was reached.
  bool sleepUntil(Clock::time_point deadline);
  // Sleeps until the owner wakes its threads or is told to stop (returns at
  // once when a wake came since this thread's previous wait).
  void sleepUntilWoken();

  // Raised when the owner is told to stop; socket waits watch it beside
  // their socket (platform::Connection::waitReadable).
  const platform::WakeSignal& stopSignal() const noexcept { return state_->stopSignal; }

 private:
  friend class ThreadOwner;
  explicit ThreadContext(std::shared_ptr<thread_owner_detail::State> state);

  // True (and the wake taken) when a wake came since the last one taken;
  // the caller holds the state's mutex.
  bool takeWake();

  std::shared_ptr<thread_owner_detail::State> state_;
  uint64_t seenWakes_;
};

// The one owner of the threads it starts: it starts them, tells them to stop
// (waking every wait they are in), wakes them, and joins them. Every thread
// of the library is started by one, which also gives it an alternate signal
// stack while the crash reporter is installed (platform::ThreadAltStack).
//
// An owner may start several threads that stop together (the discovery
// threads of one lookup, the receive threads of one feedback connection).
// Stopping many owners is fastest as requestStop on all of them, then join
// on each.
//
// A thread body is a callable taking ThreadContext&. Waits the owner cannot
// see (a queue's own condition variable) are ended by the `onStopRequest`
// hook given at construction, which requestStop calls after setting the
// stop.
//
// Threading: wake and requestStop from any thread, also from the owned
// threads. start and join from one thread at a time: the thread that owns
// the owner, or one of the owned threads once nothing else starts or joins.
// Once told to stop, an owner starts nothing more. The destructor stops and
// joins: keep the owner after (below) every member its threads use, so that
// it goes first.
class ThreadOwner {
 public:
  explicit ThreadOwner(std::function<void()> onStopRequest = {});
  ~ThreadOwner();
  ThreadOwner(const ThreadOwner&) = delete;
  ThreadOwner& operator=(const ThreadOwner&) = delete;

  // Starts one more thread running `body(context)`. False, with nothing
  // started, when the system refuses the thread or the owner was told to
  // stop.
  template <typename Body>
  bool start(Body body) {
    if (state_->stop.load(std::memory_order_acquire)) return false;
    try {
      threads_.emplace_back([state = state_, body = std::move(body)]() mutable {
        const platform::ThreadAltStack alternateStack;
        ThreadContext context(std::move(state));
        body(context);
      });
    } catch (const std::system_error&) {
      return false;
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  // Ends the current sleep of every thread (or their next one, when they are
  // not sleeping): a thread that waits for a change of its settings calls
  // sleepUntilWoken or sleepUntil, and whoever changes them calls wake.
  // Socket waits are not ended by it.
  void wake();
  // Tells every thread to stop and ends all their waits, without waiting
  // for them. Idempotent.
  void requestStop();
  // requestStop, then waits for every thread to end. A thread that calls it
  // on its own owner is not waited for (it is detached instead).
  void join();

  bool stopRequested() const noexcept { return state_->stop.load(std::memory_order_acquire); }

 private:
  const std::shared_ptr<thread_owner_detail::State> state_;
  const std::function<void()> onStopRequest_;
  std::vector<std::thread> threads_;
};

}  // namespace kemo::util
