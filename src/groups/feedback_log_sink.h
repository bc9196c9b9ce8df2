#pragma once

#include <cstddef>
#include <cstdint>

#include "Core.pb.h"

namespace kemo::groups {

// Where the feedback path records each module datagram that produced
// feedback while a log is open. The group's log writer implements it (a
// physical group wires its writer in); the feedback connection only calls
// it, from its dispatch thread, after every group lock is released.
// Implementations serialise with their own lock and ignore records while
// no log is open.
class FeedbackLogSink {
 public:
  virtual ~FeedbackLogSink() = default;
  // `message`: the module's decoded reply; `receiveTimeUs`: when its
  // datagram arrived (microseconds of the feedback clock).
  virtual void writeFeedback(size_t moduleIndex, const mechabrix::firmware::protos::RootMessage& message,
                             uint64_t receiveTimeUs) = 0;
};

}  // namespace kemo::groups
