/*
 * Keeps one entry per module id in a vector in first-heard order, with a map from id to vector
 * index beside it. A reply adds or refreshes its entry under the mutex; waiters are woken after
 * the mutex is released, and only if something they may select on has changed. A full table is
 * compacted only when the lower bound on last-heard times says that an entry may be stale.
 */
#include "discovery/lookup_entry_table.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "discovery/mac_address.h"

namespace kemo::discovery {

namespace {

std::string dottedText(uint32_t ipv4NetworkOrder) {
  // The bytes are read in memory order, which is already the order of the text, so no swap is
  // needed on any host.
  const auto* b = reinterpret_cast<const uint8_t*>(&ipv4NetworkOrder);
  char text[16];
  std::snprintf(text, sizeof(text), "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}

}  // namespace

int64_t steadySeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// An empty std::function throws when called, so a missing clock is replaced by the steady one
// here.
LookupEntryTable::LookupEntryTable(SecondsClock clock)
    : clock_(clock ? std::move(clock) : SecondsClock(steadySeconds)) {}

void LookupEntryTable::handleLookupReply(const mechabrix::firmware::protos::RootMessage& reply, uint32_t senderIpv4,
                                         uint32_t source) {
  if (!reply.has_sender_id() || !reply.has_ethernet_info() || !reply.ethernet_info().has_mac_address()) return;
  const uint64_t id = reply.sender_id();
  const std::string address = dottedText(senderIpv4);
  const int64_t now = clock_();
  bool changed = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    auto found = positions_.find(id);
    if (found == positions_.end()) {
      if (!makeRoom(now)) {
        ++droppedReplies_;
        return;
      }
      LookupEntry entry;
      entry.id = id;
      entry.mac = macFromUInt64(reply.ethernet_info().mac_address());
      entry.moduleAddress = static_cast<int>(source);
      entry.ipAddress = address;
      entry.ipv4 = senderIpv4;
      // The index is taken before push_back, so it is the one the new entry is about to get.
      found = positions_.emplace(id, entries_.size()).first;
      entries_.push_back(std::move(entry));
      changed = true;
    }
    LookupEntry& entry = entries_[found->second];
    entry.lastSeenSeconds = now;
    // Lowers the bound from its initial maximum, and also covers a time read before the lock that
    // is stored after a later one.
    heardNoEarlierThan_ = std::min(heardNoEarlierThan_, now);
    if (reply.has_settings() && reply.settings().has_name()) {
      const auto& name = reply.settings().name();
      if (name.has_name() && name.name() != entry.name) {
        entry.name = name.name();
        changed = true;
      }
      if (name.has_family() && name.family() != entry.family) {
        entry.family = name.family();
        changed = true;
      }
    }
    // A new address alone leaves `changed` false and wakes no waiter.
    if (entry.ipAddress != address) {
      entry.ipAddress = address;
      entry.ipv4 = senderIpv4;
    }
    const auto& ethernet = reply.ethernet_info();
    // An id of 0 counts as not given, so a neighbour learned earlier stays.
    if (ethernet.has_upstream_id() && ethernet.upstream_id() != 0 &&
        (!entry.upstreamKnown || entry.upstreamId != ethernet.upstream_id())) {
      entry.upstreamKnown = true;
      entry.upstreamId = ethernet.upstream_id();
      changed = true;
    }
    if (ethernet.has_downstream_id() && ethernet.downstream_id() != 0 &&
        (!entry.downstreamKnown || entry.downstreamId != ethernet.downstream_id())) {
      entry.downstreamKnown = true;
      entry.downstreamId = ethernet.downstream_id();
      changed = true;
    }
  }
  // Waiting group creations try again on a new module and also when a known
  // one got the name, family or neighbours they may be waiting for.
  if (changed) changed_.notify_all();
}

// The bound may lag behind the true oldest time, because refreshing an entry does not raise it.
// With a bound of 100, a reply at 105 is refused without a scan (5 is not more than 5); at 106 the
// entries are scanned and the bound becomes exact again, even if none leaves.
bool LookupEntryTable::makeRoom(int64_t now) {
  if (entries_.size() < kMaxEntries) return true;
  if (!isStale(heardNoEarlierThan_, now)) return false;
  // One pass takes every stale entry out, keeping the others in order; the
  // next pass comes only once another entry may have gone stale, so a flood
  // of new ids costs one look at the bound per reply.
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [now](const LookupEntry& e) { return isStale(e.lastSeenSeconds, now); }),
                 entries_.end());
  // Removing entries shifted the later ones, so all stored indices are rebuilt.
  positions_.clear();
  heardNoEarlierThan_ = now;
  for (size_t i = 0; i < entries_.size(); ++i) {
    positions_.emplace(entries_[i].id, i);
    heardNoEarlierThan_ = std::min(heardNoEarlierThan_, entries_[i].lastSeenSeconds);
  }
  return entries_.size() < kMaxEntries;
}

uint64_t LookupEntryTable::droppedReplies() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return droppedReplies_;
}

bool LookupEntryTable::awaitEntries(std::optional<Clock::time_point> deadline,
                                    const std::function<bool(const std::vector<LookupEntry>&)>& settled) const {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    // Tested before the deadline, so a deadline already passed still gets its one call, and a
    // spurious wake-up costs just another call.
    if (settled(entries_)) return true;
    if (!deadline) {
      changed_.wait(lock);
    } else if (Clock::now() >= *deadline || changed_.wait_until(lock, *deadline) == std::cv_status::timeout) {
      return false;
    }
  }
}

}  // namespace kemo::discovery
