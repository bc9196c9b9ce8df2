#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "discovery/lookup_entry_table.h"
#include "groups/group_registry.h"
#include "kemo.h"
#include "platform/connection.h"
#include "util/thread_owner.h"

namespace kemo::discovery {

// One discovery target as it was opened.
struct LookupTarget {
  std::string address;
  bool broadcast = false;
};

// Finds the modules on the host's networks: one UDP socket and one thread
// per target sends the lookup request once per period and records the
// modules that answer in the entry table (bounded: lookup_entry_table.h).
//
// Threading: every public call may come from any thread. The entry table
// keeps its own lock (lookup_entry_table.h): group selection and entry-list
// snapshots reach the entries only through it. The discovery threads are
// owned by one thread owner: a stop ends their socket waits and their pause
// at once.
class Lookup {
 public:
  static constexpr double kDefaultFrequencyHz = 5.0;
  static constexpr double kMaxFrequencyHz = 1000.0;

  // Scans the interfaces (for the host MAC, and for the targets when
  // `addresses` is empty) and starts discovery on every target: the scanned
  // broadcast targets, or each of `addresses` (with broadcast sending
  // exactly for those equal to a scanned target). Null, after the warning
  // "Warning: No network interfaces found", when the scan finds nothing.
  static std::unique_ptr<Lookup> create(const std::set<std::string>& addresses);

  // Stops and joins every discovery thread.
  virtual ~Lookup();
  Lookup(const Lookup&) = delete;
  Lookup& operator=(const Lookup&) = delete;

  // NaN, infinite and negative rates are ignored; -0 is 0, which pauses
  // discovery after the current period; rates above 1000 Hz are stored as
  // 1000. A new rate applies from the next period.
  void setLookupFrequency(double hz);
  double getLookupFrequency() const;

  // The modules heard so far, for group selection and entry-list snapshots.
  const LookupEntryTable& entryTable() const { return entries_; }

  const KemoMacAddress& hostMac() const { return hostMac_; }
  const std::vector<LookupTarget>& targets() const { return targets_; }
  // The groups made from this discovery; each of them shares it, so it
  // outlives the Lookup while any of them lives.
  const std::shared_ptr<groups::Register>& registry() const { return registry_; }

  // Ends discovery: tells every discovery thread to stop (ending their
  // waits at once) and joins them. Called by the destructor; calling it
  // twice is harmless.
  void stop();

 private:
  Lookup() = default;
  bool init(const std::set<std::string>& addresses);
  void lookupThread(util::ThreadContext& thread, std::unique_ptr<platform::Connection> connection);

  std::vector<LookupTarget> targets_;
  KemoMacAddress hostMac_{};
  const std::shared_ptr<groups::Register> registry_ = std::make_shared<groups::Register>();
  LookupEntryTable entries_;

  mutable std::mutex frequencyMutex_;
  double frequencyHz_ = kDefaultFrequencyHz;  // guarded by frequencyMutex_

  const uint32_t localAddress_ = 0;
  // Last: its threads use everything above.
  util::ThreadOwner threads_;
};

}  // namespace kemo::discovery
