#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Core.pb.h"
#include "discovery/lookup_entry.h"
#include "platform/timed_condition.h"

namespace kemo::discovery {

// Whole seconds of a clock that never jumps; entries are stamped with it.
// Tests hand a clock of their own to watch entries go stale.
using SecondsClock = std::function<int64_t()>;
int64_t steadySeconds();

// The table of the modules discovery has heard: filled from discovery
// replies, read by entry-list snapshots and by group selection, which
// retries its selection whenever the table changes. Its lock and condition
// stay inside: readers get the entries only within a call that holds the
// lock for them.
//
// Bounded: anyone on the network may answer, and every new sender id would
// otherwise add an entry for good. At most kMaxEntries modules are kept.
// A new module that finds the table full first makes every stale entry
// (kStaleAfterSeconds) leave; when none is stale, the new module is not
// recorded and its reply is counted in droppedReplies(). Modules that keep
// answering are never pushed out, and memory and the time a snapshot holds
// the lock stay bounded whatever arrives.
//
// Threading: every call from any thread. The lock is held for one reply's
// update, one read or one selection attempt, never while waiting for the
// network; replies wait while a reader holds it.
class LookupEntryTable {
 public:
  using Clock = std::chrono::steady_clock;

  // Far more modules than one host drives; with names and families as long
  // as a reply can carry, the table stays within some ten megabytes. The
  // public header and the README name this number.
  static constexpr size_t kMaxEntries = 4096;

  explicit LookupEntryTable(SecondsClock clock = {});

  // Records one discovery reply from `senderIpv4` (network byte order) whose
  // header named `source` as its module address. Replies without sender_id
  // or without ethernet_info.mac_address are ignored. A known module keeps
  // its MAC and module address; its name, family, address text, neighbours
  // and last-seen time are refreshed. A new module is recorded if there is
  // room, or room is made by forgetting the stale modules; otherwise its
  // reply is dropped and counted.
  void handleLookupReply(const mechabrix::firmware::protos::RootMessage& reply, uint32_t senderIpv4,
                         uint32_t source);

  // Returns `read(entries)`, called with the entries locked. The entries are
  // in the order modules were first heard; an entry leaves only to make room
  // in a full table, and only when stale.
  template <typename Read>
  auto withEntriesLocked(Read&& read) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return read(static_cast<const std::vector<LookupEntry>&>(entries_));
  }

  // Calls `settled(entries)` with the entries locked, at once and again after
  // every change of the table (a new module, or a known module's new name,
  // family or neighbours), until it answers true or `deadline` has passed
  // (none: without limit; a deadline already passed: one call). True when a
  // call answered true.
  bool awaitEntries(std::optional<Clock::time_point> deadline,
                    const std::function<bool(const std::vector<LookupEntry>&)>& settled) const;

  // The table clock's current reading.
  int64_t nowSeconds() const { return clock_(); }

  // Replies from new modules that found the table full of modules still
  // heard, and so were not recorded.
  uint64_t droppedReplies() const;

 private:
  // With the lock held: whether a new module fits, once the stale ones have
  // left a full table.
  bool makeRoom(int64_t now);

  const SecondsClock clock_;
  mutable std::mutex mutex_;
  mutable platform::TimedCondition changed_;
  std::vector<LookupEntry> entries_;                // guarded by mutex_
  std::unordered_map<uint64_t, size_t> positions_;  // module id -> index in entries_, guarded by mutex_
  // No entry was last heard before this, so no entry can be stale before it
  // is; a full table of modules still heard is thus told apart without a
  // look at every entry. Guarded by mutex_.
  int64_t heardNoEarlierThan_ = std::numeric_limits<int64_t>::max();
  uint64_t droppedReplies_ = 0;  // guarded by mutex_
};

}  // namespace kemo::discovery
