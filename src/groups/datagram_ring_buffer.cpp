#include "groups/datagram_ring_buffer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace kemo::groups {

DatagramRingBuffer::DatagramRingBuffer(size_t slots) : slots_(std::max<size_t>(1, slots)) {}

bool DatagramRingBuffer::push(int32_t moduleIndex, uint64_t receiveTimeUs, const uint8_t* bytes, size_t length) {
  if (length > kSlotBytes || length == 0 || bytes == nullptr) {
    return false;
  }
  bool wasEmpty = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wasEmpty = count_ == 0;
    Slot& slot = slots_[writeIndex_];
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
  }
  // A popper sleeps only while the ring is empty (it tests under the lock
  // before it waits), so only the push that ends an empty spell needs to
  // wake anyone. A burst of replies then costs one wake-up of the dispatch
  // thread instead of one futex call and one wake-up per datagram.
  if (wasEmpty) {
    pushed_.notify_all();
  }
  return true;
}

size_t DatagramRingBuffer::pop(int32_t* moduleIndex, uint64_t* receiveTimeUs, uint8_t* buffer, size_t capacity,
                               int32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto ready = [this] { return count_ > 0 || woken_; };
  if (timeoutMs < 0) {
    pushed_.wait(lock, ready);
  } else if (timeoutMs > 0) {
    pushed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
  }
  if (count_ == 0) {
    return 0;
  }
  const Slot& slot = slots_[(writeIndex_ + slots_.size() - count_) % slots_.size()];
  if (buffer != nullptr) {
    std::memcpy(buffer, slot.bytes.data(), std::min(capacity, slot.length));
  }
  if (moduleIndex != nullptr) {
    *moduleIndex = slot.moduleIndex;
  }
  if (receiveTimeUs != nullptr) {
    *receiveTimeUs = slot.receiveTimeUs;
  }
  --count_;
  return slot.length;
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

}  // namespace kemo::groups
