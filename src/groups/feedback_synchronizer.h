#pragma once

#include <cstddef>
#include <functional>
#include <mutex>

#include "groups/group.h"
#include "messages/reported_modules.h"

namespace kemo::groups {

// Turns a stream of single-module feedback records into complete group
// feedbacks: keeps each module's latest record and hands the whole set to
// the callback at the report that completes it (every module has reported
// since the previous hand-over). A module that reports twice before the set
// is complete contributes only its later record. There is no time-out and
// no partial delivery.
//
// Threading: onModuleFeedback belongs to one thread (a feedback
// connection's dispatch thread); setCallback may be called from any thread
// and waits for a hand-over in progress. The callback runs under this
// object's lock (first in the group lock order, group.h).
class GroupFeedbackSynchronizer {
 public:
  using Callback = std::function<void(const GroupFeedback&)>;

  explicit GroupFeedbackSynchronizer(size_t moduleCount);

  // Module index at or above N is ignored.
  void onModuleFeedback(size_t moduleIndex, const Feedback& record);
  void setCallback(Callback callback);

  // Which modules have reported since the last hand-over. The reporting
  // thread only.
  const messages::ReportedModules& reported() const { return received_; }

 private:
  GroupFeedback slots_;
  messages::ReportedModules received_;  // only the reporting thread touches it
  Callback callback_;  // guarded by mutex_
  std::mutex mutex_;
};

}  // namespace kemo::groups
