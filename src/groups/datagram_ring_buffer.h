#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "messages/reported_modules.h"
#include "platform/timed_condition.h"

namespace kemo::groups {

// Fixed ring of received datagrams between a feedback connection's receive
// threads (push) and its dispatch thread (pop). Storage is allocated with
// the object; nothing is allocated per datagram. When full, a push
// overwrites the oldest datagram (counted in overwrites()) rather than
// blocking the receivers.
//
// Threading: any number of pushing threads, one popping thread. A push
// wakes the popping thread only when it sleeps, and the popper may take
// several datagrams per hand-over (popMany). With a HandOver that gathers
// batches, a burst of replies costs one wake-up and one lock hand-over per
// batch rather than per datagram.
class DatagramRingBuffer {
 public:
  static constexpr size_t kDefaultSlots = 24;
  static constexpr size_t kSlotBytes = 2048;

  // When the popper takes what waits. By default at the first datagram.
  // Otherwise once `batch` datagrams wait, or a push completes the set of
  // `modules` (every module index below `modules` reported since the last
  // set was completed, the rule of the feedback synchroniser), or the oldest
  // waiting datagram has waited `linger`: a datagram that completes a group
  // feedback is handed over at once, the others in batches. Which modules
  // have reported is the consumer's own record, given to popMany, plus the
  // datagrams pushed since it took its last batch; so a datagram it threw
  // away, or one the ring lost, does not count. Pushes wake a
  // sleeping popper only then, and for the first datagram into an empty
  // ring when no set completed in the last two lingers, after which the
  // popper sleeps no longer than that datagram's linger. So a datagram waits
  // at most its linger, or a little longer while sets keep completing; only
  // a partial round right after a stream of complete ones, with no traffic
  // after it, waits for the popper's own time-out.
  struct HandOver {
    size_t modules = 0;  // 0: no sets
    size_t batch = 1;
    std::chrono::microseconds linger{0};
  };

  // One stored datagram; also what popMany fills.
  struct Datagram {
    std::array<uint8_t, kSlotBytes> bytes;
    size_t length = 0;
    uint64_t receiveTimeUs = 0;
    int32_t moduleIndex = 0;
  };

  // At least one slot.
  explicit DatagramRingBuffer(size_t slots = kDefaultSlots);
  DatagramRingBuffer(size_t slots, HandOver handOver);
  size_t capacity() const { return slots_.size(); }

  // False (nothing stored) for a length above kSlotBytes or null bytes with
  // a non-zero length.
  bool push(int32_t moduleIndex, uint64_t receiveTimeUs, const uint8_t* bytes, size_t length);

  // Takes the oldest datagram: copies min(capacity, length) bytes into
  // `buffer` and returns the stored length; 0 when nothing arrived within
  // `timeoutMs` (negative: no limit; 0: no wait) or the ring was woken by
  // wake(). An empty datagram is never stored.
  size_t pop(int32_t* moduleIndex, uint64_t* receiveTimeUs, uint8_t* buffer, size_t capacity, int32_t timeoutMs);

  // Takes up to `max` of the oldest datagrams at once, oldest first, into
  // `out` (each one's bytes up to its length); waits as pop does (for a
  // batch, as HandOver describes). Returns how many were taken (0 as pop
  // returns 0). `reported` (null: the ring's own count of pushes) is the
  // consumer's record of which modules have reported, after every datagram
  // it took before; it must have HandOver's `modules` entries.
  size_t popMany(Datagram* out, size_t max, int32_t timeoutMs,
                 const messages::ReportedModules* reported = nullptr);

  // Ends every pop wait in progress and every later one, so that a stopping
  // consumer is not held by a time-out.
  void wake();

  size_t count() const;
  // Datagrams lost to overwriting since construction.
  uint64_t overwrites() const;
  // Datagrams stored since construction (overwritten ones included).
  uint64_t pushes() const;
  // Whether the popping thread sleeps in a pop now.
  bool popperSleeps() const;

 private:
  using Clock = std::chrono::steady_clock;

  // Waits as pop describes; true when a datagram is there. Holds `lock`.
  bool waitForData(std::unique_lock<std::mutex>& lock, int32_t timeoutMs);
  // Whether what waits is to be handed over now (HandOver). Lock held.
  bool handOverDue(Clock::time_point now) const;
  // Marks a pushed datagram's module in the record of the set; true when it
  // completes the set. Lock held.
  bool completesSet(int32_t moduleIndex);
  // Takes the consumer's record and counts what waits on top of it. Lock
  // held.
  void adoptReported(const messages::ReportedModules& reported);
  // The oldest slot, taken out of the count. Caller holds the lock; the
  // ring is not empty.
  const Datagram& takeOldest();

  mutable std::mutex mutex_;
  platform::TimedCondition pushed_;
  std::vector<Datagram> slots_;
  size_t writeIndex_ = 0;
  size_t count_ = 0;
  uint64_t overwrites_ = 0;
  uint64_t pushes_ = 0;
  bool woken_ = false;
  const size_t batch_;
  const std::chrono::microseconds linger_;
  messages::ReportedModules reported_;  // the consumer's record and the pushes since
  bool setCompleted_ = false;           // a waiting datagram completes the set
  Clock::time_point pendingSince_;      // when the oldest waiting datagram came (count_ > 0)
  Clock::time_point lastSetCompleted_{};  // when a push last completed the set
  // Sets completing within this many lingers of each other are a stream.
  static constexpr int kStreamingGapPerLinger = 2;
  bool popperSleeps_ = false;           // the popper waits on pushed_
};

}  // namespace kemo::groups
