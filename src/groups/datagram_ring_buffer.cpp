#include "groups/datagram_ring_buffer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "util/brief_lock.h"

namespace kemo::groups {

DatagramRingBuffer::DatagramRingBuffer(size_t slots) : DatagramRingBuffer(slots, HandOver{}) {}

DatagramRingBuffer::DatagramRingBuffer(size_t slots, HandOver handOver)
    : slots_(std::max<size_t>(1, slots)),
      batch_(std::max<size_t>(1, handOver.batch)),
      linger_(std::max(std::chrono::microseconds(0), handOver.linger)),
      reported_(handOver.modules) {}

bool DatagramRingBuffer::push(int32_t moduleIndex, uint64_t receiveTimeUs, const uint8_t* bytes, size_t length) {
  if (length > kSlotBytes || length == 0 || bytes == nullptr) {
    return false;
  }
  bool wakePopper = false;
  {
    const std::unique_lock<std::mutex> lock = util::lockBriefly(mutex_);
    const Clock::time_point now = Clock::now();
    if (count_ == 0) pendingSince_ = now;
    Datagram& slot = slots_[writeIndex_];
    std::memcpy(slot.bytes.data(), bytes, length);
    slot.length = length;
    slot.receiveTimeUs = receiveTimeUs;
    slot.moduleIndex = moduleIndex;
    writeIndex_ = (writeIndex_ + 1) % slots_.size();
    if (count_ < slots_.size()) {
      ++count_;
    } else {
      ++overwrites_;
    }
    ++pushes_;
    if (completesSet(moduleIndex)) {
      setCompleted_ = true;
      lastSetCompleted_ = now;
    }
    // A popper asleep on an empty ring is also woken by the first datagram
    // when no set has completed lately, only so that its sleep becomes
    // bounded by the datagram's linger: a datagram that completes no set (a
    // module is silent, or a lone request was answered in part) then waits
    // for its linger, not for the popper's time-out. While sets complete at
    // short intervals the next completion, batch or push after the linger
    // hands it over, and the first datagram of each round costs no wake-up.
    const bool streaming = now - lastSetCompleted_ <= kStreamingGapPerLinger * linger_;
    wakePopper = popperSleeps_ && (handOverDue(now) || (count_ == 1 && !streaming));
  }
  // The popper tells its state under the lock before it sleeps, and looks
  // at the ring first: a push while it works needs no wake-up (and no
  // system call), it finds the datagram on its next look.
  if (wakePopper) {
    pushed_.notify_all();
  }
  return true;
}

bool DatagramRingBuffer::completesSet(int32_t moduleIndex) {
  return moduleIndex >= 0 && static_cast<size_t>(moduleIndex) < reported_.size() &&
         reported_.markReported(static_cast<size_t>(moduleIndex));
}

// The pushes alone would count a datagram that the consumer then threw away
// (or that a full ring overwrote) as a report: the ring's count would run
// one report ahead of the consumer's for good, take a set as complete at the
// push before the one that really completes it, and let that one wait in a
// sleeping ring. So the count starts again from the consumer's at each take.
void DatagramRingBuffer::adoptReported(const messages::ReportedModules& reported) {
  if (reported.size() != reported_.size()) return;
  reported_.assign(reported);
  bool completed = false;
  for (size_t waiting = count_; waiting > 0; --waiting) {
    const Datagram& slot = slots_[(writeIndex_ + slots_.size() - waiting) % slots_.size()];
    completed = completesSet(slot.moduleIndex) || completed;
  }
  if (completed && !setCompleted_) lastSetCompleted_ = Clock::now();
  setCompleted_ = completed;
}

bool DatagramRingBuffer::handOverDue(Clock::time_point now) const {
  return woken_ || count_ >= batch_ || setCompleted_ || (count_ > 0 && now - pendingSince_ >= linger_);
}

bool DatagramRingBuffer::waitForData(std::unique_lock<std::mutex>& lock, int32_t timeoutMs) {
  // Most calls find a batch or nothing to wait for: no clock reading then.
  if (timeoutMs == 0 || woken_ || count_ >= batch_ || setCompleted_) {
    return count_ > 0;
  }
  Clock::time_point now = Clock::now();
  const Clock::time_point deadline = now + std::chrono::milliseconds(std::max<int32_t>(0, timeoutMs));
  while (!handOverDue(now)) {
    // With datagrams waiting, sleep no longer than their linger.
    const bool bounded = timeoutMs > 0 || count_ > 0;
    Clock::time_point until = deadline;
    if (count_ > 0 && (timeoutMs < 0 || pendingSince_ + linger_ < until)) until = pendingSince_ + linger_;
    popperSleeps_ = true;
    if (bounded) {
      pushed_.wait_until(lock, until);
    } else {
      pushed_.wait(lock);
    }
    popperSleeps_ = false;
    now = Clock::now();
    if (bounded && now >= until) break;
  }
  return count_ > 0;
}

const DatagramRingBuffer::Datagram& DatagramRingBuffer::takeOldest() {
  const Datagram& slot = slots_[(writeIndex_ + slots_.size() - count_) % slots_.size()];
  --count_;
  // A completed set is handed over once everything before it is taken.
  if (count_ == 0) setCompleted_ = false;
  return slot;
}

size_t DatagramRingBuffer::pop(int32_t* moduleIndex, uint64_t* receiveTimeUs, uint8_t* buffer, size_t capacity,
                               int32_t timeoutMs) {
  std::unique_lock<std::mutex> lock = util::lockBriefly(mutex_);
  if (!waitForData(lock, timeoutMs)) {
    return 0;
  }
  const Datagram& slot = takeOldest();
  if (buffer != nullptr) {
    std::memcpy(buffer, slot.bytes.data(), std::min(capacity, slot.length));
  }
  if (moduleIndex != nullptr) {
    *moduleIndex = slot.moduleIndex;
  }
  if (receiveTimeUs != nullptr) {
    *receiveTimeUs = slot.receiveTimeUs;
  }
  return slot.length;
}

size_t DatagramRingBuffer::popMany(Datagram* out, size_t max, int32_t timeoutMs,
                                   const messages::ReportedModules* reported) {
  if (out == nullptr || max == 0) {
    return 0;
  }
  std::unique_lock<std::mutex> lock = util::lockBriefly(mutex_);
  if (reported != nullptr) adoptReported(*reported);
  if (!waitForData(lock, timeoutMs)) {
    return 0;
  }
  size_t taken = 0;
  while (taken < max && count_ > 0) {
    const Datagram& slot = takeOldest();
    Datagram& copy = out[taken++];
    std::memcpy(copy.bytes.data(), slot.bytes.data(), slot.length);
    copy.length = slot.length;
    copy.receiveTimeUs = slot.receiveTimeUs;
    copy.moduleIndex = slot.moduleIndex;
  }
  return taken;
}

void DatagramRingBuffer::wake() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
  }
  pushed_.notify_all();
}

size_t DatagramRingBuffer::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

uint64_t DatagramRingBuffer::overwrites() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return overwrites_;
}

bool DatagramRingBuffer::popperSleeps() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return popperSleeps_;
}

uint64_t DatagramRingBuffer::pushes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pushes_;
}

}  // namespace kemo::groups
