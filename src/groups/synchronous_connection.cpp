/*
 * Matches replies to requests on one module's channel by a 32-bit echo id. sendRequest records the
 * id in pending_ and sends; the reply thread stores a matching answer in replies_ and wakes the
 * waiters; awaitReply takes it out. mutex_ guards both containers, the id counter and stopping_.
 * Each id that sendRequest returns needs an awaitReply, which is what removes it from pending_.
 */
#include "groups/synchronous_connection.h"

#include <string>
#include <utility>

#include "transport/module_address.h"

namespace kemo::groups {

namespace {

constexpr size_t kEchoIdBytes = 4;

// Lowest byte first on any host: id 0x01020304 becomes the bytes 04 03 02 01.
std::string echoIdBytes(uint32_t id) {
  const char bytes[kEchoIdBytes] = {static_cast<char>(id & 0xff), static_cast<char>((id >> 8) & 0xff),
                                    static_cast<char>((id >> 16) & 0xff), static_cast<char>((id >> 24) & 0xff)};
  return std::string(bytes, kEchoIdBytes);
}

// The echo id a reply answers; nothing unless its payload is exactly four
// bytes.
std::optional<uint32_t> echoIdOf(const RootMessage& message) {
  if (!message.has_echo() || !message.echo().has_payload()) return std::nullopt;
  const std::string& payload = message.echo().payload();
  if (payload.size() != kEchoIdBytes) return std::nullopt;
  uint32_t id = 0;
  // Runs from the last byte down to undo that order. The cast keeps a byte of 0x80 or more from
  // being sign-extended over the higher bits.
  for (size_t i = kEchoIdBytes; i-- > 0;) id = (id << 8) | static_cast<uint8_t>(payload[i]);
  return id;
}

}  // namespace

std::unique_ptr<SynchronousConnection> SynchronousConnection::create(
    std::unique_ptr<transport::DatagramChannel> channel, uint64_t sessionId, uint32_t moduleAddress) {
  if (!channel || !channel->connected()) return nullptr;
  std::unique_ptr<SynchronousConnection> connection(
      new SynchronousConnection(std::move(channel), sessionId, moduleAddress));
  SynchronousConnection* raw = connection.get();
  if (!connection->replyThread_.start([raw](util::ThreadContext& thread) { raw->replyThread(thread); })) {
    return nullptr;
  }
  return connection;
}

SynchronousConnection::SynchronousConnection(std::unique_ptr<transport::DatagramChannel> channel,
                                             uint64_t sessionId, uint32_t moduleAddress)
    : sessionId_(sessionId), moduleAddress_(moduleAddress), channel_(std::move(channel)) {}

SynchronousConnection::~SynchronousConnection() { stop(); }

void SynchronousConnection::requestStop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, or a waiter that has just tested its condition could miss the notify and
    // sleep on.
    stopping_ = true;
  }
  replyArrived_.notify_all();
  replyThread_.requestStop();
}

void SynchronousConnection::stop() {
  requestStop();
  replyThread_.join();
}

bool SynchronousConnection::send(RootMessage& message) {
  message.set_sender_id(sessionId_);
  return channel_->send(message, transport::kHostAddress, moduleAddress_);
}

std::optional<uint32_t> SynchronousConnection::sendRequest(RootMessage& request) {
  uint32_t id = 0;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return std::nullopt;
    id = nextEchoId_++;
    // Registered before the send, because the answer may arrive before send returns and
    // handleReply drops ids that are not pending.
    pending_.insert(id);
  }
  request.mutable_echo()->set_payload(echoIdBytes(id));
  if (send(request)) return id;
  const std::lock_guard<std::mutex> lock(mutex_);
  pending_.erase(id);
  return std::nullopt;
}

bool SynchronousConnection::awaitReply(uint32_t echoId, RootMessage& reply, std::optional<Clock::time_point> deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto answered = [&] { return replies_.count(echoId) != 0 || stopping_; };
  if (deadline) {
    replyArrived_.wait_until(lock, *deadline, answered);
  } else {
    replyArrived_.wait(lock, answered);
  }
  const auto stored = replies_.find(echoId);
  // Also done after a time-out, so a late answer is dropped instead of staying in replies_. An
  // answer stored before a stop is still handed out below.
  pending_.erase(echoId);
  if (stored == replies_.end()) return false;
  reply.Clear();
  reply.Swap(&stored->second);
  replies_.erase(stored);
  return true;
}

bool SynchronousConnection::sendAndWait(RootMessage& request, RootMessage& reply, int32_t timeoutMs) {
  const std::optional<uint32_t> id = sendRequest(request);
  if (!id) return false;
  std::optional<Clock::time_point> deadline;
  if (timeoutMs > 0) deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  return awaitReply(*id, reply, deadline);
}

void SynchronousConnection::replyThread(util::ThreadContext& thread) {
  RootMessage message;
  while (!thread.stopRequested()) {
    uint32_t source = 0;
    uint32_t destination = 0;
    if (!channel_->receiveFromPeerWithin(&message, &source, &destination, kReplyWaitMs, &thread.stopSignal())) {
      continue;
    }
    if (source != moduleAddress_ || destination != transport::kHostAddress) continue;
    handleReply(message);
  }
}

void SynchronousConnection::handleReply(RootMessage& message) {
  const std::optional<uint32_t> id = echoIdOf(message);
  if (!id) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  // Drops answers nobody waits for and repeats: the first copy is kept until it is taken, and
  // after that the id is no longer pending.
  if (pending_.count(*id) == 0 || replies_.count(*id) != 0) return;
  replies_[*id].Swap(&message);
  // Waiters for different ids share this condition variable, so waking just one could pick the
  // wrong one.
  replyArrived_.notify_all();
}

}  // namespace kemo::groups
