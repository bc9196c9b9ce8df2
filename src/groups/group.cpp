/*
 * Passes group feedback to two kinds of consumer. deliverFeedback stores a complete set as the
 * latest one and signals it, then callHandlers copies it into a separate buffer and runs the
 * registered handlers on the calling thread. Waiters in getNextFeedback copy the latest set and
 * clear the new-feedback mark, which callHandlers leaves alone, so both kinds can see the same
 * set. Log calls run the derived hooks under a lock of their own.
 */
#include "groups/group.h"

#include <chrono>

#include "messages/handles.h"
#include "util/safe_file.h"

namespace kemo::groups {

Group::Group(size_t moduleCount) : moduleCount_(moduleCount), handlerBuffer_(moduleCount), latest_(moduleCount) {}

Group::~Group() = default;

namespace {

// The deliveries running on this thread, innermost first: a handler of one
// group may deliver another group's feedback (asking an imitation group for
// feedback calls its handlers on the asking thread).
struct Delivery {
  const Group* group;
  const Delivery* outer;
};
thread_local const Delivery* deliveriesOnThisThread = nullptr;

// Searches the whole chain, not just its head: when a handler of A delivers B and a handler of B
// asks for A again, the chain reads B, A, and A must still be found.
bool deliveringOnThisThread(const Group* group) {
  for (const Delivery* delivery = deliveriesOnThisThread; delivery != nullptr; delivery = delivery->outer) {
    if (delivery->group == group) return true;
  }
  return false;
}

}  // namespace

void Group::callHandlers() {
  // Asked for from within one of this group's own handlers: that delivery
  // is in progress on this very thread (its handler lock held), so this one
  // is skipped rather than waiting for itself for ever.
  if (deliveringOnThisThread(this)) return;
  std::lock_guard<std::mutex> handlerLock(handlerMutex_);
  const Delivery delivery{this, deliveriesOnThisThread};
  deliveriesOnThisThread = &delivery;
  // Unlinks the stack-allocated entry on every way out, exceptions included, before handlerLock is
  // released; otherwise the thread's chain would point into a dead frame.
  struct Leave {
    const Delivery* outer;
    ~Leave() { deliveriesOnThisThread = outer; }
  } leave{delivery.outer};
  {
    // Held for the copy only, so a slow handler does not block storeFeedback, and a handler may
    // itself call getNextFeedback.
    std::lock_guard<std::mutex> feedbackLock(feedbackMutex_);
    handlerBuffer_.copyFrom(latest_);
  }
  KemoGroupFeedbackPtr buffer = kemo::messages::toHandle(&handlerBuffer_);
  for (const auto& [handler, userData] : handlers_) {
    handler(buffer, userData);
  }
}

void Group::signalFeedback() {
  newFeedback_.store(true);
  feedbackArrived_.notify_all();
}

void Group::clearFeedbackSignal() { newFeedback_.store(false); }

bool Group::getNextFeedback(GroupFeedback& out, int32_t timeoutMs) {
  if (out.size() != moduleCount_) {
    return false;
  }
  // Needs the feedback lock: copy and clear happen together, so one waiter takes the set although
  // the signal wakes them all.
  auto takeIfNew = [&] {
    if (!newFeedback_.load()) {
      return false;
    }
    out.copyFrom(latest_);
    clearFeedbackSignal();
    return true;
  };
  std::unique_lock<std::mutex> lock(feedbackMutex_);
  if (takeIfNew()) {
    return true;
  }
  if (timeoutMs <= 0) {
    return false;
  }
  // Fixed once, so a spurious wake-up or a set lost to another waiter does not restart the
  // time-out.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (feedbackArrived_.wait_until(lock, deadline) != std::cv_status::timeout) {
    if (takeIfNew()) {
      return true;
    }
  }
  // A feedback stored in the very last moment still counts.
  return takeIfNew();
}

void Group::registerFeedbackHandler(FeedbackHandler handler, void* userData) {
  std::lock_guard<std::mutex> lock(handlerMutex_);
  handlers_.emplace_back(handler, userData);
}

void Group::clearFeedbackHandlers() {
  std::lock_guard<std::mutex> lock(handlerMutex_);
  handlers_.clear();
}

bool Group::sendLayout(const char* path, int32_t mode, const LayoutValues& values, int32_t timeoutMs) {
  std::string layout;
  if (util::readRegularFile(path, layout) != util::FileReadStatus::kOk) {
    return false;
  }
  return sendLayoutBuffer(layout, mode, values, timeoutMs);
}

bool Group::startLog(const char* directory, const char* fileName, std::string* outName) {
  std::lock_guard<std::mutex> lock(logMutex_);
  if (startLogImpl(directory, fileName, logFileName_)) {
    if (outName != nullptr) {
      *outName = logFileName_;
    }
    return true;
  }
  logFileName_.clear();
  return false;
}

bool Group::logUserState(const KemoLogUserState& state) {
  std::lock_guard<std::mutex> lock(logMutex_);
  return logUserStateImpl(state);
}

bool Group::stopLog(std::string* outName) {
  std::lock_guard<std::mutex> lock(logMutex_);
  const bool stopped = stopLogImpl();
  if (outName != nullptr) {
    if (stopped) {
      *outName = logFileName_;
    } else {
      outName->clear();
    }
  }
  logFileName_.clear();
  return stopped;
}

bool Group::setCommandLifetime(int32_t milliseconds) {
  if (milliseconds < kMinCommandLifetimeMs || milliseconds > kMaxCommandLifetimeMs) {
    return false;
  }
  commandLifetimeMs_.store(milliseconds, std::memory_order_relaxed);
  return true;
}

bool Group::storeFeedback(const GroupFeedback& feedback) {
  std::lock_guard<std::mutex> lock(feedbackMutex_);
  // A size mismatch returns before the signal, so no waiter wakes for a set that was not stored.
  if (!latest_.copyFrom(feedback)) {
    return false;
  }
  signalFeedback();
  return true;
}

void Group::deliverFeedback(const GroupFeedback& feedback) {
  if (storeFeedback(feedback)) {
    callHandlers();
  }
}

void releaseGroup(Group* group) {
  if (group == nullptr) {
    return;
  }
  // Has to run while the derived object is still whole, since its threads may call its virtual
  // methods until they stop.
  group->preRelease();
  delete group;
}

}  // namespace kemo::groups
