#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kemo::groups {

// Fixed ring of received datagrams between a feedback connection's receive
// threads (push) and its dispatch thread (pop). Storage is allocated with
// the object; nothing is allocated per datagram. When full, a push
// overwrites the oldest datagram (counted in overwrites()) rather than
// blocking the receivers.
class DatagramRingBuffer {
 public:
  static constexpr size_t kDefaultSlots = 24;
  static constexpr size_t kSlotBytes = 2048;

  // At least one slot.
  explicit DatagramRingBuffer(size_t slots = kDefaultSlots);
  size_t capacity() const { return slots_.size(); }

  // False (nothing stored) for a length above kSlotBytes or null bytes with
  // a non-zero length.
  bool push(int32_t moduleIndex, uint64_t receiveTimeUs, const uint8_t* bytes, size_t length);

  // Takes the oldest datagram: copies min(capacity, length) bytes into
  // `buffer` and returns the stored length; 0 when nothing arrived within
  // `timeoutMs` (negative: no limit; 0: no wait) or the ring was woken by
  // wake(). An empty datagram is never stored.
  size_t pop(int32_t* moduleIndex, uint64_t* receiveTimeUs, uint8_t* buffer, size_t capacity, int32_t timeoutMs);

  // Ends every pop wait in progress and every later one, so that a stopping
  // consumer is not held by a time-out.
  void wake();

  size_t count() const;
  // Datagrams lost to overwriting since construction.
  uint64_t overwrites() const;

 private:
  struct Slot {
    std::array<uint8_t, kSlotBytes> bytes;
    size_t length = 0;
    uint64_t receiveTimeUs = 0;
    int32_t moduleIndex = 0;
  };

  mutable std::mutex mutex_;
  std::condition_variable pushed_;
  std::vector<Slot> slots_;
  size_t writeIndex_ = 0;
  size_t count_ = 0;
  uint64_t overwrites_ = 0;
  bool woken_ = false;
};

}  // namespace kemo::groups
