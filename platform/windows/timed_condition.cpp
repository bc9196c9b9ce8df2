// Only the Windows build compiles this file.
#if defined(_WIN32)

#include "platform/timed_condition.h"

#include <windows.h>

#include <cstdint>
#include <exception>
#include <ratio>

#include "platform/thread_local_object.h"

// Windows 10 1803 and later; older MinGW headers do not name it.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace kemo::platform {

namespace timed_condition {

// The calling thread's event and timer, made at its first wait and closed
// when it ends. A thread waits on one condition at a time, so one pair
// serves every condition it waits on; while it waits, it is linked into
// that condition's list.
struct Waiter {
  Waiter() noexcept
      : event(::CreateEventW(nullptr, FALSE, FALSE, nullptr)),
        // A high-resolution timer ends within a fraction of a millisecond
        // without any timer resolution raised. Systems before Windows 10
        // 1803 refuse the flag; their plain timer keeps the system's timer
        // resolution, which the pacing threads raise to 1 ms
        // (FineTimerResolution).
        timer(::CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS)) {
    if (timer == nullptr) timer = ::CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  }
  ~Waiter() {
    if (event != nullptr) ::CloseHandle(event);
    if (timer != nullptr) ::CloseHandle(timer);
  }
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;

  HANDLE event;  // auto-reset: set by a notification, taken by the wait it ends
  HANDLE timer;  // auto-reset: armed for each timed wait
  // The rest is guarded by the condition's waitersMutex_ while linked.
  Waiter* previous = nullptr;
  Waiter* next = nullptr;
  bool notified = false;  // the event was set during this wait
};

}  // namespace timed_condition

namespace {

using timed_condition::Waiter;
using Clock = TimedCondition::Clock;
using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;  // the timer's 100 ns

// The calling thread's waiter, or null when the system gave it none.
Waiter* ownWaiter() noexcept {
  try {
    Waiter& waiter = threadLocalObject<Waiter>();
    return waiter.event != nullptr ? &waiter : nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Whole milliseconds, rounded up, for a wait without a timer.
DWORD millisecondsOf(Clock::duration left) {
  const int64_t ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms >= static_cast<int64_t>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(ms < 0 ? 0 : ms);
}

// Sleeps until `waiter`'s event is set or `deadline` has passed (null: no
// limit). True when the event ended the sleep (and was taken).
bool sleepOn(const Waiter& waiter, const Clock::time_point* deadline) {
  if (deadline == nullptr) return ::WaitForSingleObject(waiter.event, INFINITE) == WAIT_OBJECT_0;
  for (;;) {
    const Clock::duration left = *deadline - Clock::now();
    if (left <= Clock::duration::zero()) return false;
    // Negative: relative, rounded up to whole 100 ns.
    LARGE_INTEGER due;
    due.QuadPart = -std::chrono::ceil<Ticks>(left).count();
    if (waiter.timer == nullptr || !::SetWaitableTimer(waiter.timer, &due, 0, nullptr, nullptr, FALSE)) {
      return ::WaitForSingleObject(waiter.event, millisecondsOf(left)) == WAIT_OBJECT_0;
    }
    const HANDLE handles[2] = {waiter.event, waiter.timer};
    const DWORD woken = ::WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    // The timer may ring a little before the steady clock reaches the
    // deadline (another clock), or be left ringing from a wait that the
    // event ended: then it is armed again for what is left.
    if (woken != WAIT_OBJECT_0 + 1) return woken == WAIT_OBJECT_0;
  }
}

}  // namespace

std::cv_status TimedCondition::wait_until(std::unique_lock<std::mutex>& lock, Clock::time_point deadline) {
  if (Clock::now() >= deadline) return std::cv_status::timeout;
  sleep(lock, &deadline);
  return Clock::now() >= deadline ? std::cv_status::timeout : std::cv_status::no_timeout;
}

void TimedCondition::sleep(std::unique_lock<std::mutex>& lock, const Clock::time_point* deadline) {
  Waiter* const self = ownWaiter();
  if (self == nullptr) {
    // No event to be woken by: look again after a millisecond (callers look
    // at their state after every wait anyway).
    lock.unlock();
    ::Sleep(1);
    lock.lock();
    return;
  }
  {
    // Linked while `lock` is still held: a notification after the caller
    // looked at its state finds this thread in the list.
    const std::lock_guard<std::mutex> guard(waitersMutex_);
    self->previous = nullptr;
    self->next = waiters_;
    self->notified = false;
    if (waiters_ != nullptr) waiters_->previous = self;
    waiters_ = self;
  }
  lock.unlock();
  const bool eventTaken = sleepOn(*self, deadline);
  {
    const std::lock_guard<std::mutex> guard(waitersMutex_);
    if (self->previous != nullptr) {
      self->previous->next = self->next;
    } else {
      waiters_ = self->next;
    }
    if (self->next != nullptr) self->next->previous = self->previous;
    self->previous = self->next = nullptr;
    // A notification that came after the timer ended the sleep left the
    // event set: clear it, or the thread's next wait would end at once.
    if (self->notified && !eventTaken) ::ResetEvent(self->event);
  }
  lock.lock();
}

void TimedCondition::notify_all() noexcept {
  const std::lock_guard<std::mutex> guard(waitersMutex_);
  for (Waiter* waiter = waiters_; waiter != nullptr; waiter = waiter->next) {
    if (!waiter->notified) {
      waiter->notified = true;
      ::SetEvent(waiter->event);
    }
  }
}

}  // namespace kemo::platform

#endif  // _WIN32
