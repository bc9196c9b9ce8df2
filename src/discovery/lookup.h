#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Core.pb.h"
#include "discovery/lookup_entry.h"
#include "groups/group_registry.h"
#include "kemo.h"
#include "platform/connection.h"

namespace kemo::discovery {

// Whole seconds of a clock that never jumps; entries are stamped with it.
// Tests hand a clock of their own to watch entries go stale.
using SecondsClock = std::function<int64_t()>;
int64_t steadySeconds();

// One discovery target as it was opened.
struct LookupTarget {
  std::string address;
  bool broadcast = false;
};

// Finds the modules on the host's networks: one UDP socket and one thread
// per target sends the lookup request once per period and records every
// module that answers in the entry table.
//
// Threading: every public call may come from any thread. The entry table
// is guarded by entryMutex(); group selection holds it for each attempt and
// waits on entryCondition(), which is notified when a module is added or a
// known module's name, family or neighbours change.
class Lookup {
 public:
  static constexpr double kDefaultFrequencyHz = 5.0;
  static constexpr double kMaxFrequencyHz = 1000.0;

  // Scans the interfaces (for the host MAC, and for the targets when
  // `addresses` is empty) and starts discovery on every target: the scanned
  // broadcast targets, or each of `addresses` (with broadcast sending
  // exactly for those equal to a scanned target). Null, after the warning
  // "Warning: No network interfaces found", when the scan finds nothing.
  static std::unique_ptr<Lookup> create(const std::set<std::string>& addresses, SecondsClock clock = {});

  // Stops and joins every discovery thread.
  virtual ~Lookup();
  Lookup(const Lookup&) = delete;
  Lookup& operator=(const Lookup&) = delete;

  // NaN, infinite and negative rates are ignored; -0 is 0, which pauses
  // discovery after the current period; rates above 1000 Hz are stored as
  // 1000. A new rate applies from the next period.
  void setLookupFrequency(double hz);
  double getLookupFrequency() const;

  // Records one discovery reply (called by the discovery threads; public
  // so that tests can feed replies directly). Replies without sender_id or
  // without ethernet_info.mac_address are ignored.
  void handleLookupReply(const mechabrix::firmware::protos::RootMessage& reply, uint32_t senderIpv4,
                         uint32_t source);

  // The entry table, in the order modules were first heard. Read it only
  // while holding entryMutex(); entries are never removed, so indices stay.
  std::mutex& entryMutex() const { return entryMutex_; }
  std::condition_variable& entryCondition() const { return entryCondition_; }
  const std::vector<LookupEntry>& entries() const { return entries_; }

  const KemoMacAddress& hostMac() const { return hostMac_; }
  int64_t nowSeconds() const { return clock_(); }
  const std::vector<LookupTarget>& targets() const { return targets_; }
  // The groups made from this discovery; each of them shares it, so it
  // outlives the Lookup while any of them lives.
  const std::shared_ptr<groups::Register>& registry() const { return registry_; }

  // Ends discovery: sets the stop flag, wakes paused threads and joins
  // every thread. Called by the destructor; calling it twice is harmless.
  void stop();

 private:
  explicit Lookup(SecondsClock clock);
  bool init(const std::set<std::string>& addresses);
  void lookupThread(std::unique_ptr<platform::Connection> connection);

  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
  std::vector<LookupTarget> targets_;
  KemoMacAddress hostMac_{};
  SecondsClock clock_;
  const std::shared_ptr<groups::Register> registry_ = std::make_shared<groups::Register>();

  mutable std::mutex entryMutex_;
  mutable std::condition_variable entryCondition_;
  std::vector<LookupEntry> entries_;
  std::unordered_map<uint64_t, size_t> entryIndex_;

  mutable std::mutex frequencyMutex_;
  std::condition_variable frequencyCondition_;
  double frequencyHz_ = kDefaultFrequencyHz;

  const uint32_t localAddress_ = 0;
};

}  // namespace kemo::discovery
