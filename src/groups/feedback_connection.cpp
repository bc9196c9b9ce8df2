#include "groups/feedback_connection.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <utility>

#include "conversions/feedback_from_message.h"
#include "conversions/requests.h"
#include "groups/feedback_clock.h"
#include "messages/presence_bits.h"
#include "platform/stderr_line.h"
#include "platform/timer_resolution.h"
#include "transport/module_address.h"
#include "util/pacer.h"

namespace kemo::groups {

namespace {

using kemo::messages::Feedback;
using kemo::util::Pacer;

constexpr size_t kRequestBufferBytes = 1024;
// The longest a receive thread or the dispatch thread waits in one pass (a
// stop ends the wait sooner).
constexpr int kReceiveWaitMs = 250;
constexpr int32_t kDispatchPopMs = 250;
// The pacer's next deadline lies at least this far ahead of now.
constexpr auto kMinimumLead = std::chrono::microseconds(50);

// Feedback requests carry a counter of the requests the sending thread has
// sent, for every group it sends for.
thread_local uint64_t threadRequestCounter = 0;

// The pacer period of a rate: the single-precision period in whole
// microseconds (at 100 Hz, 9999 us); none while paused or when the period
// is too long to schedule.
std::optional<Pacer::Duration> periodOf(float hz) {
  if (!(hz > 0.0f)) return std::nullopt;
  return Pacer::periodOf<std::chrono::microseconds>(static_cast<double>(1.0f / hz));
}

}  // namespace

// Every request round brings one reply per module at nearly the same moment.
// A ring smaller than two rounds would lose replies of large groups whenever
// the dispatch thread is briefly descheduled, and a lost reply costs a whole
// group feedback (the synchroniser needs every module). Small groups keep
// the standard 24 slots.
size_t GroupFeedbackConnection::ringSlotsFor(size_t moduleCount) {
  return std::max(DatagramRingBuffer::kDefaultSlots, 2 * moduleCount);
}

std::unique_ptr<GroupFeedbackConnection> GroupFeedbackConnection::create(std::vector<ModuleEndpoint> modules,
                                                                         uint64_t sessionId, uint32_t localAddress,
                                                                         FeedbackLogSink* logSink) {
  if (modules.empty()) {
    return nullptr;
  }
  auto connection =
      std::make_unique<GroupFeedbackConnection>(std::move(modules), sessionId, localAddress, logSink);
  if (!connection->start()) {
    return nullptr;
  }
  return connection;
}

GroupFeedbackConnection::GroupFeedbackConnection(std::vector<ModuleEndpoint> modules, uint64_t sessionId,
                                                 uint32_t localAddress, FeedbackLogSink* logSink)
    : modules_(std::move(modules)),
      sessionId_(sessionId),
      localAddress_(localAddress),
      logSink_(logSink),
      ring_(ringSlotsFor(modules_.size())),
      synchronizer_(modules_.size()),
      request_(kemo::conversions::feedbackRequest()),
      requestBuffer_(kRequestBufferBytes) {}

GroupFeedbackConnection::~GroupFeedbackConnection() {
  stop();
  std::lock_guard<std::mutex> lock(socketMutex_);
  sockets_.clear();
}

bool GroupFeedbackConnection::start() {
  bool started = pacer_.start([this](util::ThreadContext& thread) { requestThread(thread); });
  for (size_t i = 0; started && i < modules_.size(); ++i) {
    started = receivers_.start([this, i](util::ThreadContext& thread) { receiveThread(thread, i); });
  }
  started = started && receivers_.start([this](util::ThreadContext& thread) { dispatchThread(thread); });
  if (!started) stop();
  return started;
}

void GroupFeedbackConnection::requestStop() {
  pacer_.requestStop();
  receivers_.requestStop();
}

void GroupFeedbackConnection::stop() {
  requestStop();
  pacer_.join();
  receivers_.join();
}

bool GroupFeedbackConnection::setFrequency(float hz) {
  if (std::isnan(hz) || hz < 0.0f || hz > kMaxFrequencyHz) {
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(frequencyMutex_);
    frequency_ = hz == 0.0f ? 0.0f : hz;
    changed_ = true;
  }
  pacer_.wake();
  return true;
}

float GroupFeedbackConnection::getFrequency() const { return frequency(); }

float GroupFeedbackConnection::frequency() const {
  std::lock_guard<std::mutex> lock(frequencyMutex_);
  return frequency_;
}

bool GroupFeedbackConnection::rateChanged() const {
  std::lock_guard<std::mutex> lock(frequencyMutex_);
  return changed_;
}

bool GroupFeedbackConnection::takeRateChange() {
  std::lock_guard<std::mutex> lock(frequencyMutex_);
  const bool changed = changed_;
  changed_ = false;
  return changed;
}

void GroupFeedbackConnection::setFeedbackCallback(GroupFeedbackSynchronizer::Callback callback) {
  synchronizer_.setCallback(std::move(callback));
}

void GroupFeedbackConnection::requestFeedback() { sendFeedbackRequest(); }

FeedbackConnectionStats GroupFeedbackConnection::stats() const {
  FeedbackConnectionStats stats;
  stats.requestsSent = requestsSent_.load();
  stats.datagramsReceived = datagramsReceived_.load();
  stats.ringOverwrites = ring_.overwrites();
  stats.datagramsDropped = datagramsDropped_.load();
  stats.feedbackRecords = feedbackRecords_.load();
  return stats;
}

// Opens one socket per module, once; a module whose socket cannot be made
// leaves the list short, which stops the whole feedback path (a group
// feedback needs every module).
bool GroupFeedbackConnection::openSocketsLocked() {
  if (sockets_.empty()) {
    for (const ModuleEndpoint& module : modules_) {
      std::unique_ptr<kemo::platform::Connection> socket = kemo::platform::createUdpConnection(module.ipv4, kemo::transport::kModulePort, true);
      if (socket) {
        sockets_.push_back(std::move(socket));
      }
    }
  }
  return sockets_.size() == modules_.size();
}

bool GroupFeedbackConnection::socketsReady() {
  std::lock_guard<std::mutex> lock(socketMutex_);
  return openSocketsLocked();
}

bool GroupFeedbackConnection::sendFeedbackRequest() {
  std::lock_guard<std::mutex> requestLock(requestMutex_);
  if (!socketsReady()) {
    return false;
  }
  request_.set_sender_id(sessionId_);
  auto* echo = request_.mutable_echo();
  echo->set_request_time_us(feedbackClockMicroseconds());
  echo->set_request_counter(threadRequestCounter++);

  bool allSent = true;
  size_t length = 0;
  for (size_t i = 0; i < modules_.size(); ++i) {
    const uint32_t address = modules_[i].moduleAddress;
    if (i == 0 || address != modules_[i - 1].moduleAddress) {
      length = transcoder_.encode(request_, localAddress_, address, requestBuffer_.data(), requestBuffer_.size());
      if (length == 0) {
        kemo::platform::writeStderrLine("Serialized message is too large to fit in output buffer");
        return false;
      }
    }
    // The list only grows once and lives until destruction: safe to use
    // outside the socket lock.
    if (!sockets_[i]->send(requestBuffer_.data(), static_cast<int>(length))) {
      allSent = false;
    }
  }
  requestsSent_.fetch_add(1, std::memory_order_relaxed);
  return allSent;
}

void GroupFeedbackConnection::requestThread(util::ThreadContext& thread) {
  const platform::FineTimerResolution fineTimer;
  Pacer pacer(kMinimumLead);
  pacer.restart();
  while (!thread.stopRequested()) {
    const float hz = frequency();
    if (hz > 0.0f) {
      sendFeedbackRequest();
    }
    // Next deadline on the chain (missed periods are skipped rather than
    // sent in a burst); none while paused.
    const std::optional<Pacer::Duration> period = periodOf(hz);
    const std::optional<Pacer::Clock::time_point> deadline =
        period ? std::optional(pacer.advance(*period)) : std::nullopt;
    while (!thread.stopRequested() && !rateChanged()) {
      if (deadline) {
        if (thread.sleepUntil(*deadline)) break;
      } else {
        thread.sleepUntilWoken();
      }
    }
    if (takeRateChange()) {
      // A new rate takes effect at once, with one immediate request.
      pacer.restart();
    }
  }
}

void GroupFeedbackConnection::receiveThread(util::ThreadContext& thread, size_t moduleIndex) {
  // One byte more than a ring slot holds, so an oversized datagram is seen
  // as such instead of arriving cut to size.
  std::vector<uint8_t> buffer(DatagramRingBuffer::kSlotBytes + 1);
  kemo::platform::Connection* socket = nullptr;
  while (!thread.stopRequested()) {
    if (socket == nullptr) {
      std::lock_guard<std::mutex> lock(socketMutex_);
      if (!openSocketsLocked()) {
        return;
      }
      socket = sockets_[moduleIndex].get();
    }
    if (!socket->waitReadable(kReceiveWaitMs, &thread.stopSignal())) {
      continue;
    }
    // One datagram per wake-up: the common case costs one wait and one read,
    // and a stop is seen between any two datagrams of a flood.
    uint32_t sender = 0;
    bool fromModule = false;
    const int received =
        socket->receiveNotingPeer(buffer.data(), static_cast<int>(buffer.size()), &sender, &fromModule);
    if (received <= 0) {
      continue;
    }
    if (!fromModule) {
      // Only the module this socket asks may answer on it: anyone else who
      // learns the port could otherwise feed the group made-up feedback.
      datagramsDropped_.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    const uint64_t receiveTime = feedbackClockMicroseconds();
    if (ring_.push(static_cast<int32_t>(moduleIndex), receiveTime, buffer.data(), static_cast<size_t>(received))) {
      datagramsReceived_.fetch_add(1, std::memory_order_relaxed);
    } else {
      datagramsDropped_.fetch_add(1, std::memory_order_relaxed);  // larger than any feedback reply
    }
  }
}

void GroupFeedbackConnection::dispatchThread(util::ThreadContext& thread) {
  mechabrix::firmware::protos::RootMessage message;
  Feedback record;
  std::vector<uint64_t> sequence(modules_.size(), 0);
  std::vector<uint8_t> buffer(DatagramRingBuffer::kSlotBytes);
  while (!thread.stopRequested()) {
    int32_t moduleIndex = -1;
    uint64_t receiveTime = 0;
    const size_t length = ring_.pop(&moduleIndex, &receiveTime, buffer.data(), buffer.size(), kDispatchPopMs);
    if (length == 0) {
      continue;
    }
    uint32_t source = 0;
    uint32_t destination = 0;
    const bool usable = moduleIndex >= 0 && static_cast<size_t>(moduleIndex) < modules_.size() &&
                        transcoder_.decode(buffer.data(), length, &message, &source, &destination) &&
                        source == modules_[moduleIndex].moduleAddress && destination == localAddress_ &&
                        kemo::conversions::feedbackFromMessage(record, message);
    if (!usable) {
      // Only this datagram is lost; the module's later ones are read as usual.
      datagramsDropped_.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    const auto index = static_cast<size_t>(moduleIndex);
    record.uint64_fields[KemoFeedbackUInt64SequenceNumber] = sequence[index]++;
    kemo::messages::markPresent(record, KemoFieldKindUInt64, KemoFeedbackUInt64SequenceNumber);
    record.uint64_fields[KemoFeedbackUInt64ReceiveTimeUs] = receiveTime;
    kemo::messages::markPresent(record, KemoFieldKindUInt64, KemoFeedbackUInt64ReceiveTimeUs);
    feedbackRecords_.fetch_add(1, std::memory_order_relaxed);

    synchronizer_.onModuleFeedback(index, record);
    if (logSink_ != nullptr) {
      logSink_->writeFeedback(index, message, receiveTime);
    }
    kemo::messages::clearPresence(record);
  }
}

}  // namespace kemo::groups
