#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Core.pb.h"
#include "groups/datagram_ring_buffer.h"
#include "groups/feedback_log_sink.h"
#include "groups/feedback_request_frames.h"
#include "groups/feedback_synchronizer.h"
#include "groups/module_endpoint.h"
#include "platform/connection.h"
#include "transport/fixed_delimited_transcoder.h"
#include "util/thread_owner.h"

namespace kemo::groups {

// Counters of one feedback connection, for tests and benchmarks.
struct FeedbackConnectionStats {
  uint64_t requestsSent = 0;        // feedback request rounds the pacer or a caller sent
  uint64_t datagramsReceived = 0;   // datagrams the receive threads pushed
  uint64_t ringOverwrites = 0;      // datagrams lost to a full ring
  uint64_t datagramsDropped = 0;    // not from the module asked, not decoded, misaddressed or without feedback
  uint64_t feedbackRecords = 0;     // records handed to the synchroniser
};

// The feedback path of a physical group: a pacer thread that sends one
// feedback request to every module at the feedback rate, one receive thread
// per module that pushes its replies into a 24-slot ring, and a dispatch
// thread that decodes them into feedback records (stamped with receive time
// and a per-module sequence number), hands them to the synchroniser (which
// calls the group callback once every module has reported) and then writes
// them to the log sink. Uses UDP sockets of its own, one per module, opened
// by start.
//
// Per datagram the path is kept to a few system calls: the pacer serialises
// each round's request once and only frames it per module, and sends with no
// lock held; each socket is connected to its module, so the system drops
// other senders and keeps the route; a receive thread's one blocking read
// both waits and reads; a push wakes the dispatch thread only when it
// sleeps, and the dispatch thread takes the ring's datagrams in batches.
//
// Threading: every public operation may be called from any thread; the
// callback runs on the dispatch thread (lock order in group.h). The pacer
// has one thread owner, the receive threads and the dispatch thread another
// (they stop together); a stop ends every wait of them at once (the receive
// threads' blocking reads are interrupted on each socket).
class GroupFeedbackConnection {
 public:
  static constexpr float kDefaultFrequencyHz = 100.0f;
  static constexpr float kMaxFrequencyHz = 1000.0f;

  // Null for an empty module list or when a socket or a thread cannot be
  // made.
  // `logSink` (may be null) is not owned and must outlive the connection.
  static std::unique_ptr<GroupFeedbackConnection> create(std::vector<ModuleEndpoint> modules, uint64_t sessionId,
                                                         uint32_t localAddress, FeedbackLogSink* logSink);

  GroupFeedbackConnection(std::vector<ModuleEndpoint> modules, uint64_t sessionId, uint32_t localAddress,
                          FeedbackLogSink* logSink);
  // Stops and joins the threads, then closes the sockets.
  virtual ~GroupFeedbackConnection();
  GroupFeedbackConnection(const GroupFeedbackConnection&) = delete;
  GroupFeedbackConnection& operator=(const GroupFeedbackConnection&) = delete;

  // Opens a socket per module, then starts the pacer, the receive threads
  // and the dispatch thread, once; false (no socket left open, nothing left
  // running) when a socket or a thread cannot be made.
  bool start();
  // Tells every thread to stop, without waiting for them.
  void requestStop();
  // Stops and joins every thread; returns promptly at any rate. Idempotent.
  void stop();

  // 0 to 1000 Hz (0 pauses; -0 counts as 0); false for anything else (NaN
  // included), unchanged. An accepted change restarts the schedule at once:
  // one request goes out now, unless the pacer sent one less than 10 ms (or
  // the new period, when shorter) ago, which then counts as the new rate's
  // first.
  bool setFrequency(float hz);
  float getFrequency() const;

  // Installs the group callback (called with each complete group feedback on
  // the dispatch thread). Waits for a hand-over in progress.
  void setFeedbackCallback(GroupFeedbackSynchronizer::Callback callback);

  // Sends one feedback request to every module now, on the calling thread.
  void requestFeedback();

  size_t moduleCount() const { return modules_.size(); }
  // Slots of the datagram ring for a group of `moduleCount` modules: 24, or
  // two request rounds of replies for groups above 12 modules.
  static size_t ringSlotsFor(size_t moduleCount);
  // When the ring wakes the dispatch thread (DatagramRingBuffer::HandOver).
  static DatagramRingBuffer::HandOver ringHandOverFor(size_t moduleCount);
  FeedbackConnectionStats stats() const;

 private:
  bool openSocketsLocked();
  // Ends every receive wait on the sockets, now and for good (the receive
  // owner's stop).
  void interruptReceives();
  // Sends one request round through `frames` (the calling thread's own).
  bool sendFeedbackRequest(FeedbackRequestFrames& frames);
  // The pacer's view of the rate: the current rate, and whether it changed
  // since the pacer last took a change.
  float frequency() const;
  bool rateChanged() const;
  bool takeRateChange();
  void requestThread(util::ThreadContext& thread);
  void receiveThread(util::ThreadContext& thread, size_t moduleIndex);
  void dispatchThread(util::ThreadContext& thread);
  // Decodes, converts and delivers one datagram (dispatch thread).
  void dispatch(const DatagramRingBuffer::Datagram& datagram, mechabrix::firmware::protos::RootMessage& message,
                Feedback& record, std::vector<uint64_t>& sequence);

  const std::vector<ModuleEndpoint> modules_;
  const uint64_t sessionId_;
  const uint32_t localAddress_;
  FeedbackLogSink* const logSink_;
  const kemo::transport::FixedDelimitedTranscoder transcoder_;

  DatagramRingBuffer ring_;
  GroupFeedbackSynchronizer synchronizer_;

  mutable std::mutex frequencyMutex_;
  float frequency_ = kDefaultFrequencyHz;  // guarded by frequencyMutex_
  bool changed_ = false;                   // guarded by frequencyMutex_

  std::mutex socketMutex_;
  std::vector<std::unique_ptr<kemo::platform::Connection>> sockets_;  // filled by start(), guarded by socketMutex_
  bool receivesInterrupted_ = false;                                  // guarded by socketMutex_
  // Set once the list holds every socket: from then on it never changes
  // until destruction, and senders use it without the lock.
  std::atomic<bool> socketsComplete_{false};

  std::atomic<uint64_t> requestsSent_{0};
  std::atomic<uint64_t> datagramsDropped_{0};
  std::atomic<uint64_t> feedbackRecords_{0};

  // Last: their threads use everything above. The receive owner's stop also
  // ends the dispatch thread's wait on the ring.
  util::ThreadOwner pacer_;
  util::ThreadOwner receivers_{[this] {
    ring_.wake();
    interruptReceives();
  }};
};

}  // namespace kemo::groups
