#pragma once

// The group core: what every kind of group (physical modules on the
// network, or an imitation of them) has in common.
//
// LOCK ORDER (the one place it is written down for the group code)
//
//   synchroniser lock  ->  group feedback lock            (storing a group feedback)
//   synchroniser lock  ->  group handler lock -> group feedback lock   (calling handlers)
//   ring lock, frequency lock, thread owner lock, socket lock: taken alone
//   (a feedback request, a receive thread or a stop opens or interrupts the
//   sockets under the socket lock alone; requests are sent with no lock)
//   log sink lock (the log writer's own): taken alone, after all of the above
//                                          are released
//   group log lock -> anything a derived log hook takes (a physical group's
//                     info requests during a log start)
//
// Never the reverse: nothing holding the feedback lock takes the handler
// lock, and nothing holding either takes the synchroniser lock. The dispatch
// thread of a feedback connection therefore goes: ring lock (released) ->
// synchroniser lock -> feedback lock (released) -> handler lock -> feedback
// lock (released) -> handler lock released -> synchroniser lock released ->
// log sink lock. Handlers run with the handler lock (and, on a physical
// group, the synchroniser lock) held, so a handler must not register or
// clear handlers or release its own group.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "conversions/layout_values.h"
#include "kemo.h"
#include "messages/command.h"
#include "messages/feedback.h"
#include "messages/group_message.h"
#include "messages/info.h"
#include "platform/timed_condition.h"
#include "util/handle_cast.h"

namespace kemo::groups {

using kemo::messages::Command;
using kemo::messages::Feedback;
using kemo::messages::GroupMessage;
using kemo::messages::Info;
using kemo::conversions::LayoutValues;

using GroupCommand = GroupMessage<Command>;
using GroupFeedback = GroupMessage<Feedback>;
using GroupInfo = GroupMessage<Info>;

// A caller's feedback handler: called with the group's handler buffer (valid
// during the call only) and the user data given at registration.
using FeedbackHandler = void (*)(KemoGroupFeedbackPtr, void*);

// The range of command lifetimes a group accepts, in milliseconds (-1 asks
// the module to keep a command without limit).
constexpr int32_t kMinCommandLifetimeMs = -1;
constexpr int32_t kMaxCommandLifetimeMs = 5000;
constexpr int32_t kDefaultCommandLifetimeMs = 250;

// N modules seen as one unit. Abstract: a physical group (real modules) and
// an imitation group derive from it and supply the operations that need the
// modules themselves.
//
// Threading: every public operation may be called from any thread. The
// handler, feedback and log locks are separate (order at the top of this
// file). Feedback is delivered (stored, then handed to handlers) by one
// thread of the derived class at a time.
class Group {
 public:
  explicit Group(size_t moduleCount);
  virtual ~Group();
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;

  // ---- feedback delivery -------------------------------------------------

  // Copies the latest group feedback into the handler buffer and calls every
  // handler in registration order, all under the handler lock. Called from
  // within one of this group's handlers on the delivering thread, it does
  // nothing: that delivery is still in progress.
  void callHandlers();
  // Marks a new group feedback and wakes getNextFeedback waiters. The caller
  // holds the feedback lock.
  void signalFeedback();
  // Clears the new-feedback mark (called under the feedback lock when a
  // waiter takes the feedback).
  virtual void clearFeedbackSignal();

  // Waits up to `timeoutMs` (<= 0: no wait) for a group feedback that has not
  // been handed out yet and copies it into `out`. False on a time-out or when
  // `out` does not hold N records.
  bool getNextFeedback(GroupFeedback& out, int32_t timeoutMs);

  void registerFeedbackHandler(FeedbackHandler handler, void* userData);
  void clearFeedbackHandlers();

  // ---- operations a derived class supplies -------------------------------

  virtual bool sendCommand(const GroupCommand& command) = 0;
  virtual bool sendCommandWithAcknowledgement(const GroupCommand& command, int32_t timeoutMs) = 0;
  virtual bool sendFlagRequestWithAck(int32_t timeoutMs) = 0;
  virtual bool sendBootloaderRequest(bool flag, int32_t timeoutMs) = 0;
  virtual bool sendFeedbackRequest() = 0;
  virtual bool requestInfo(GroupInfo& info, int32_t timeoutMs) = 0;
  virtual bool requestInfoExtra(GroupInfo& info, uint64_t extraFlags, int32_t timeoutMs) = 0;
  // Reads the file whole and hands it to sendLayoutBuffer; false (nothing
  // sent) when it cannot be read. Only regular files are read, up to the
  // library's file cap (util/safe_file.h): a FIFO or device fails at once.
  bool sendLayout(const char* path, int32_t mode, const LayoutValues& values, int32_t timeoutMs);
  virtual bool sendLayoutBuffer(const std::string& layout, int32_t mode, const LayoutValues& values,
                                int32_t timeoutMs) = 0;
  virtual bool setFeedbackFrequencyHz(float hz) = 0;
  virtual float getFeedbackFrequencyHz() = 0;
  virtual bool isPhysical() const = 0;
  // Stops every thread of the group; afterwards no feedback arrives and no
  // handler is called. Called once, before destruction.
  virtual void preRelease() = 0;

  // ---- log hooks (serialised by the log lock) ----------------------------

  // `directory` and `fileName` may be null (defaults of the log writer).
  // On success `*outName` (may be null) gets the log's path.
  bool startLog(const char* directory, const char* fileName, std::string* outName);
  bool logUserState(const KemoLogUserState& state);
  // On success `*outName` (may be null) gets the path of the closed log,
  // otherwise it is emptied.
  bool stopLog(std::string* outName);

  // ---- plain state --------------------------------------------------------

  size_t size() const { return moduleCount_; }
  // Accepts -1 to 5000 ms; false (unchanged) otherwise.
  bool setCommandLifetime(int32_t milliseconds);
  int32_t getCommandLifetime() const { return commandLifetimeMs_.load(std::memory_order_relaxed); }

 protected:
  // The derived log hooks, run under the log lock. startLogImpl sets
  // `logFileName` to the path it opened (or leaves it to be emptied).
  virtual bool startLogImpl(const char* directory, const char* fileName, std::string& logFileName) = 0;
  virtual bool logUserStateImpl(const KemoLogUserState& state) = 0;
  virtual bool stopLogImpl() = 0;

  // Copies a complete group feedback into the latest feedback and signals
  // it, under the feedback lock. False (nothing stored) when `feedback` does
  // not hold N records.
  bool storeFeedback(const GroupFeedback& feedback);
  // storeFeedback, then callHandlers: the delivery of one group feedback, as
  // a feedback connection's callback runs it.
  void deliverFeedback(const GroupFeedback& feedback);

  // Runs `edit(latest)` on the latest group feedback under the feedback
  // lock (e.g. to seed or update imitated values). The editor may call
  // signalFeedback.
  template <typename Edit>
  void editLatestFeedback(Edit&& edit) {
    std::lock_guard<std::mutex> lock(feedbackMutex_);
    edit(latest_);
  }

  std::atomic<bool> newFeedback_{false};

 private:
  const size_t moduleCount_;
  std::atomic<int32_t> commandLifetimeMs_{kDefaultCommandLifetimeMs};

  std::mutex handlerMutex_;
  std::vector<std::pair<FeedbackHandler, void*>> handlers_;  // guarded by handlerMutex_
  GroupFeedback handlerBuffer_;                              // guarded by handlerMutex_

  mutable std::mutex logMutex_;
  std::string logFileName_;  // guarded by logMutex_

  std::mutex feedbackMutex_;
  platform::TimedCondition feedbackArrived_;
  GroupFeedback latest_;  // guarded by feedbackMutex_
};

KEMO_HANDLE_CASTS(KemoGroupPtr, Group)

// Release of a group handle: preRelease, then destruction. Null does nothing.
void releaseGroup(Group* group);

}  // namespace kemo::groups
