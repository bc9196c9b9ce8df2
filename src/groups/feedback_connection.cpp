#include "groups/feedback_connection.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <utility>

#include "conversions/feedback_from_message.h"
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

// The longest a receive thread or the dispatch thread waits in one pass (a
// stop ends the wait sooner).
constexpr int kReceiveWaitMs = 250;
constexpr int32_t kDispatchPopMs = 250;
// Datagrams the dispatch thread takes from the ring per hand-over (at
// most), and how many it lets gather before it is woken (at most, and no
// more than half the ring): a wake-up costs the receive thread that makes
// it and the dispatch thread several microseconds each, far more than
// decoding a reply, and a group feedback waits for its last reply anyway.
// The bigger the batch, the more replies may still wait when the last one
// of a group feedback comes (each takes about a microsecond).
constexpr size_t kDispatchBatch = 32;
constexpr size_t kDispatchGather = 32;
// The longest a reply that completes no group feedback waits for others
// to gather (a silent module's group still gets its records logged and
// numbered promptly).
constexpr auto kDispatchLinger = std::chrono::milliseconds(1);
// The pacer's next deadline lies at least this far ahead of now.
constexpr auto kMinimumLead = std::chrono::microseconds(50);
// A request the pacer sent this recently (or within the new period, when
// that is shorter) still has replies on their way when the rate changes:
// it counts as the new rate's first, and no other goes out on top of it.
constexpr auto kRepliesPending = std::chrono::milliseconds(10);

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

// The reply that completes a group feedback wakes the dispatch thread at
// once; the others gather in batches.
DatagramRingBuffer::HandOver GroupFeedbackConnection::ringHandOverFor(size_t moduleCount) {
  DatagramRingBuffer::HandOver handOver;
  handOver.modules = moduleCount;
  handOver.batch = std::min(kDispatchGather, ringSlotsFor(moduleCount) / 2);
  handOver.linger = kDispatchLinger;
  return handOver;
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
      ring_(ringSlotsFor(modules_.size()), ringHandOverFor(modules_.size())),
      synchronizer_(modules_.size()) {}

GroupFeedbackConnection::~GroupFeedbackConnection() {
  stop();
  std::lock_guard<std::mutex> lock(socketMutex_);
  sockets_.clear();
}

bool GroupFeedbackConnection::start() {
  // Every socket is opened before any thread starts: a connection that
  // cannot have them all (the process is out of descriptors) could never
  // deliver a group feedback, so it does not start, and the descriptors it
  // got go back at once.
  {
    std::lock_guard<std::mutex> lock(socketMutex_);
    if (!openSocketsLocked()) {
      sockets_.clear();
      return false;
    }
  }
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

void GroupFeedbackConnection::requestFeedback() {
  // A fresh request of the caller's own: it shares nothing with the pacer's.
  FeedbackRequestFrames frames;
  sendFeedbackRequest(frames);
}

FeedbackConnectionStats GroupFeedbackConnection::stats() const {
  FeedbackConnectionStats stats;
  stats.requestsSent = requestsSent_.load();
  stats.datagramsReceived = ring_.pushes();
  stats.ringOverwrites = ring_.overwrites();
  stats.datagramsDropped = datagramsDropped_.load();
  stats.feedbackRecords = feedbackRecords_.load();
  return stats;
}

// Opens one socket per module; each socket hears its module alone. A group
// feedback needs every module, so a list left short is no use: start()
// refuses to run then.
bool GroupFeedbackConnection::openSocketsLocked() {
  if (sockets_.empty()) {
    for (const ModuleEndpoint& module : modules_) {
      std::unique_ptr<kemo::platform::Connection> socket = kemo::platform::createUdpConnection(
          module.ipv4, kemo::transport::kModulePort, true, kemo::platform::UdpSenders::DestinationOnly);
      if (!socket) break;
      // Opened after the stop: its receives end at once too.
      if (receivesInterrupted_) socket->interruptReceives();
      sockets_.push_back(std::move(socket));
    }
    socketsComplete_.store(sockets_.size() == modules_.size(), std::memory_order_release);
  }
  return sockets_.size() == modules_.size();
}

void GroupFeedbackConnection::interruptReceives() {
  std::lock_guard<std::mutex> lock(socketMutex_);
  receivesInterrupted_ = true;
  for (const auto& socket : sockets_) socket->interruptReceives();
}

bool GroupFeedbackConnection::sendFeedbackRequest(FeedbackRequestFrames& frames) {
  // Before a successful start there are no sockets to send on.
  if (!socketsComplete_.load(std::memory_order_acquire)) {
    return false;
  }
  const bool stamped = frames.stamp(sessionId_, feedbackClockMicroseconds(), threadRequestCounter++);
  bool allSent = true;
  for (size_t i = 0; i < modules_.size(); ++i) {
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    if (!stamped || !frames.frameFor(localAddress_, modules_[i].moduleAddress, &bytes, &length)) {
      kemo::platform::writeStderrLine("Serialized message is too large to fit in output buffer");
      return false;
    }
    // The list is complete and unchanged until destruction: safe to use
    // outside the socket lock.
    if (!sockets_[i]->send(bytes, static_cast<int>(length))) {
      allSent = false;
    }
  }
  requestsSent_.fetch_add(1, std::memory_order_relaxed);
  return allSent;
}

void GroupFeedbackConnection::requestThread(util::ThreadContext& thread) {
  const platform::FineTimerResolution fineTimer;
  // The pacer's own request, made once.
  FeedbackRequestFrames frames;
  Pacer pacer(kMinimumLead);
  pacer.restart();
  std::optional<Pacer::Clock::time_point> lastSent;  // the pacer's latest request
  bool sendNow = true;  // the current beat's request has not gone out yet
  while (!thread.stopRequested()) {
    const float hz = frequency();
    if (sendNow && hz > 0.0f) {
      lastSent = Pacer::Clock::now();
      sendFeedbackRequest(frames);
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
    sendNow = true;
    if (takeRateChange()) {
      // A new rate takes effect at once: its schedule starts now, with one
      // request, or from a request whose replies are still on their way.
      // Two requests a moment apart would bring each module's two replies
      // interleaved with the others' (A1 A2 B1 B2), and the group feedback
      // would pair a module that answers a little later with the other
      // modules' next round for good.
      const Pacer::Clock::time_point now = Pacer::Clock::now();
      const std::optional<Pacer::Duration> newPeriod = periodOf(frequency());
      const Pacer::Duration pending =
          newPeriod ? std::min<Pacer::Duration>(*newPeriod, kRepliesPending) : kRepliesPending;
      sendNow = !lastSent || now - *lastSent >= pending;
      pacer.restart(sendNow ? now : *lastSent);
    }
  }
}

void GroupFeedbackConnection::receiveThread(util::ThreadContext& thread, size_t moduleIndex) {
  // One byte more than a ring slot holds, so an oversized datagram is seen
  // as such instead of arriving cut to size.
  std::vector<uint8_t> buffer(DatagramRingBuffer::kSlotBytes + 1);
  // start() opened every socket before this thread.
  kemo::platform::Connection* const socket = sockets_[moduleIndex].get();
  while (!thread.stopRequested()) {
    // One datagram per pass: the read waits by itself where it can (the
    // stop interrupts it, or raises the signal it watches), and a stop is
    // seen between any two datagrams of a flood.
    uint32_t sender = 0;
    bool fromModule = false;
    const int received = socket->receiveWithin(buffer.data(), static_cast<int>(buffer.size()), kReceiveWaitMs,
                                               &thread.stopSignal(), &sender, &fromModule);
    if (received <= 0) {
      continue;
    }
    if (!fromModule) {
      // Only the module this socket asks may answer on it: anyone else who
      // learns the port could otherwise feed the group made-up feedback.
      // (Where the socket is connected the system drops them already.)
      datagramsDropped_.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    const uint64_t receiveTime = feedbackClockMicroseconds();
    if (!ring_.push(static_cast<int32_t>(moduleIndex), receiveTime, buffer.data(), static_cast<size_t>(received))) {
      datagramsDropped_.fetch_add(1, std::memory_order_relaxed);  // larger than any feedback reply
    }
  }
}

void GroupFeedbackConnection::dispatchThread(util::ThreadContext& thread) {
  mechabrix::firmware::protos::RootMessage message;
  Feedback record;
  std::vector<uint64_t> sequence(modules_.size(), 0);
  // Taken from the ring a batch at a time: one lock hand-over for a burst.
  std::vector<DatagramRingBuffer::Datagram> batch(kDispatchBatch);
  while (!thread.stopRequested()) {
    // The ring counts reports from what the synchroniser really holds.
    const size_t taken = ring_.popMany(batch.data(), batch.size(), kDispatchPopMs, &synchronizer_.reported());
    for (size_t i = 0; i < taken; ++i) {
      dispatch(batch[i], message, record, sequence);
    }
  }
}

void GroupFeedbackConnection::dispatch(const DatagramRingBuffer::Datagram& datagram,
                                       mechabrix::firmware::protos::RootMessage& message, Feedback& record,
                                       std::vector<uint64_t>& sequence) {
  const int32_t moduleIndex = datagram.moduleIndex;
  uint32_t source = 0;
  uint32_t destination = 0;
  const bool usable = moduleIndex >= 0 && static_cast<size_t>(moduleIndex) < modules_.size() &&
                      transcoder_.decode(datagram.bytes.data(), datagram.length, &message, &source, &destination) &&
                      source == modules_[moduleIndex].moduleAddress && destination == localAddress_ &&
                      kemo::conversions::feedbackFromMessage(record, message);
  if (!usable) {
    // Only this datagram is lost; the module's later ones are read as usual.
    datagramsDropped_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  const auto index = static_cast<size_t>(moduleIndex);
  record.uint64_fields[KemoFeedbackUInt64SequenceNumber] = sequence[index]++;
  kemo::messages::markPresent(record, KemoFieldKindUInt64, KemoFeedbackUInt64SequenceNumber);
  record.uint64_fields[KemoFeedbackUInt64ReceiveTimeUs] = datagram.receiveTimeUs;
  kemo::messages::markPresent(record, KemoFieldKindUInt64, KemoFeedbackUInt64ReceiveTimeUs);
  feedbackRecords_.fetch_add(1, std::memory_order_relaxed);

  synchronizer_.onModuleFeedback(index, record);
  if (logSink_ != nullptr) {
    logSink_->writeFeedback(index, message, datagram.receiveTimeUs);
  }
  kemo::messages::clearPresence(record);
}

}  // namespace kemo::groups
