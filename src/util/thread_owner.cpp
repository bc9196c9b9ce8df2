#include "util/thread_owner.h"

namespace kemo::util {

ThreadContext::ThreadContext(std::shared_ptr<thread_owner_detail::State> state) : state_(std::move(state)) {
  const std::lock_guard<std::mutex> lock(state_->mutex);
  seenWakes_ = state_->wakes;
}

bool ThreadContext::takeWake() {
  if (seenWakes_ == state_->wakes) return false;
  seenWakes_ = state_->wakes;
  return true;
}

bool ThreadContext::sleepUntil(Clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  while (!stopRequested() && !takeWake()) {
    if (state_->changed.wait_until(lock, deadline) == std::cv_status::timeout) {
      // A wake or stop that raced the time-out still counts as the deadline:
      // the caller looks at both after each wait anyway.
      return !stopRequested();
    }
  }
  return false;
}

void ThreadContext::sleepUntilWoken() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  while (!stopRequested() && !takeWake()) state_->changed.wait(lock);
}

ThreadOwner::ThreadOwner(std::function<void()> onStopRequest)
    : state_(std::make_shared<thread_owner_detail::State>()), onStopRequest_(std::move(onStopRequest)) {}

ThreadOwner::~ThreadOwner() { join(); }

void ThreadOwner::wake() {
  {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->wakes;
  }
  state_->changed.notify_all();
}

void ThreadOwner::requestStop() {
  if (state_->stop.exchange(true, std::memory_order_acq_rel)) return;
  {
    // Under the mutex, so that a thread between its look at the flag and its
    // wait cannot miss the notification.
    const std::lock_guard<std::mutex> lock(state_->mutex);
  }
  state_->changed.notify_all();
  state_->stopSignal.raise();
  if (onStopRequest_) onStopRequest_();
}

void ThreadOwner::join() {
  requestStop();
  for (std::thread& thread : threads_) {
    if (!thread.joinable()) continue;
    if (thread.get_id() == std::this_thread::get_id()) {
      // A thread cannot wait for itself; it ends on its own once it returns.
      thread.detach();
      continue;
    }
    try {
      thread.join();
    } catch (const std::system_error&) {
      // Nothing more to do for a thread that cannot be joined.
    }
  }
  threads_.clear();
}

}  // namespace kemo::util
