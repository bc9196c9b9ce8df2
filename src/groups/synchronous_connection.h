#pragma once
// Request/reply link between the host and one module.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "Core.pb.h"
#include "platform/timed_condition.h"
#include "transport/datagram_channel.h"
#include "util/thread_owner.h"

namespace kemo::groups {

using RootMessage = mechabrix::firmware::protos::RootMessage;

// One module's request/reply connection. Plain sends go out and are
// forgotten; a request that must be answered carries a fresh 32-bit echo id
// (four bytes, least significant first, in `Echo` field 100), which the
// module copies into its reply, and the connection's reply thread hands each
// reply to the sender waiting for that id. Every message sent carries the
// group's session id in `sender_id`.
//
// A reply counts only when it comes from the module's own address and port
// (see DatagramChannel::receiveFromPeerWithin), names the module's address
// as its source and the host as its destination, and carries an echo id
// that a sender is still waiting for. Late replies (the sender gave up),
// second replies to the same id and replies nobody asked for are dropped,
// so nothing piles up.
//
// Threading: send, sendAndWait, sendRequest and awaitReply may be called
// from any number of threads at once. The reply thread starts with the
// connection; requestStop tells it to end, which ends its socket wait at
// once, and stop, or the destructor, joins it. Stopping many connections is
// fastest as requestStop on all of them, then stop on each. Once the stop is
// asked for, no answer can arrive any more: every sender still waiting, and
// every later request, fails at once instead of waiting out its time-out.
class SynchronousConnection {
 public:
  using Clock = std::chrono::steady_clock;

  // How long the reply thread waits for the socket in one pass (a stop ends
  // the wait sooner).
  static constexpr int kReplyWaitMs = 1000;

  // Takes the channel (aimed at the module) and starts the reply thread.
  // Null for a missing channel or connection, or when the thread cannot be
  // started.
  static std::unique_ptr<SynchronousConnection> create(std::unique_ptr<transport::DatagramChannel> channel,
                                                       uint64_t sessionId, uint32_t moduleAddress);

  ~SynchronousConnection();
  SynchronousConnection(const SynchronousConnection&) = delete;
  SynchronousConnection& operator=(const SynchronousConnection&) = delete;

  // Stamps the session id into `message` and sends it; true when the whole
  // datagram was handed to the socket.
  bool send(RootMessage& message);

  // Sends `request` with a fresh echo id and waits for the module's answer
  // to it: up to `timeoutMs` milliseconds, or without limit for 0 or less.
  // True with the answer in `reply`; false (reply untouched) when the send
  // failed or no answer came in time.
  bool sendAndWait(RootMessage& request, RootMessage& reply, int32_t timeoutMs);

  // The two halves of sendAndWait, for callers that ask many modules at once
  // and then wait for all of them against one deadline. sendRequest stamps
  // the echo id and the session id into `request` and sends it; it answers
  // the id to wait for, or nothing when the send failed. Every id it answers
  // must be given to awaitReply exactly once.
  std::optional<uint32_t> sendRequest(RootMessage& request);
  // Waits for the answer to `echoId` until `deadline` (none: without limit)
  // or until the connection is told to stop. On failure the id is withdrawn
  // and `reply` is left as it was.
  bool awaitReply(uint32_t echoId, RootMessage& reply, std::optional<Clock::time_point> deadline);

  // Tells the reply thread to end, without waiting for it, and fails every
  // wait for an answer (see above).
  void requestStop();
  // Ends the reply thread and joins it. Idempotent.
  void stop();

  // Test hook, defined by the tests alone: reads the ids still waiting and
  // the answers stored but not yet taken, which no operation shows (a
  // leftover costs only memory), to prove that nothing piles up.
  struct TestHook;

 private:
  SynchronousConnection(std::unique_ptr<transport::DatagramChannel> channel, uint64_t sessionId,
                        uint32_t moduleAddress);

  void replyThread(util::ThreadContext& thread);
  void handleReply(RootMessage& message);

  const uint64_t sessionId_;
  const uint32_t moduleAddress_;

  mutable std::mutex mutex_;
  platform::TimedCondition replyArrived_;
  std::set<uint32_t> pending_;
  std::map<uint32_t, RootMessage> replies_;
  uint32_t nextEchoId_ = 0;
  bool stopping_ = false;  // no answer comes any more

  std::unique_ptr<transport::DatagramChannel> channel_;
  // Last: the reply thread uses everything above.
  util::ThreadOwner replyThread_;
};

}  // namespace kemo::groups
