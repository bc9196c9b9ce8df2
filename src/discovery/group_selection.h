#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "discovery/lookup.h"
#include "discovery/lookup_entry.h"
#include "discovery/lookup_entry_table.h"
#include "groups/module_endpoint.h"
#include "kemo.h"

namespace kemo::discovery {

// Choosing the members of a new group from the entry table. Each selection
// is one attempt over the table; waitForGroup repeats it, under the entry
// lock, until it yields a group or the time-out passes.

// Outcome of one attempt. `Never` marks a request that no discovery can
// ever satisfy (no names at all, no MACs, counts that do not pair up), so
// the creation answers at once instead of waiting out its time-out.
enum class SelectionOutcome { Found, NotYet, Never };

struct Selection {
  SelectionOutcome outcome = SelectionOutcome::NotYet;
  std::vector<const LookupEntry*> members;  // in group order when Found
};

using Selector = std::function<Selection(const std::vector<LookupEntry>& entries)>;

// Every module whose family matches, sorted by name.
Selection selectFamily(const std::vector<LookupEntry>& entries, const std::string& familyPattern);

// Modules by (family, name) pairs: one list may hold a single pattern that
// pairs with every pattern of the other. An exact pair that matches several
// modules is ambiguous (none); a wildcard pair takes them all, ordered by
// family, name and MAC. The same module chosen twice yields none.
Selection selectNames(const std::vector<LookupEntry>& entries, const std::vector<std::string>& families,
                      const std::vector<std::string>& names);

// The first module with each MAC, in the given order (a MAC given twice
// puts its module in twice).
Selection selectMacs(const std::vector<LookupEntry>& entries, const std::vector<KemoMacAddress>& macs);

// The whole daisy chain, head first, around the first module that matches
// both patterns (or has the MAC). A neighbour not (yet) in the table, or
// neighbour ids that form a cycle, yield none.
Selection selectConnected(const std::vector<LookupEntry>& entries, const std::string& familyPattern,
                          const std::string& namePattern);
Selection selectConnected(const std::vector<LookupEntry>& entries, const KemoMacAddress& mac);

// What a group is made from, in member order.
struct GroupMembers {
  KemoMacAddress hostMac{};
  std::vector<KemoMacAddress> macs;
  std::vector<groups::ModuleEndpoint> modules;
};

GroupMembers membersOf(const KemoMacAddress& hostMac, const Selection& selection);

// Runs `select` against the table under its lock and hands a found
// selection to `create` (still under the lock, so discovery waits
// meanwhile); a null result from `create` counts as no group. Timeout: 0
// tries once, a positive value waits that many milliseconds at most, a
// negative one without limit. Each change of the table (a new module, or a
// known one's new name, family or neighbours) brings a new attempt.
template <typename GroupPtr>
GroupPtr waitForGroup(const LookupEntryTable& table, const KemoMacAddress& hostMac, const Selector& select,
                      int32_t timeoutMs, const std::function<GroupPtr(const GroupMembers&)>& create) {
  std::optional<LookupEntryTable::Clock::time_point> deadline;
  if (timeoutMs >= 0) deadline = LookupEntryTable::Clock::now() + std::chrono::milliseconds(timeoutMs);
  GroupPtr group{};
  table.awaitEntries(deadline, [&](const std::vector<LookupEntry>& entries) {
    const Selection selection = select(entries);
    if (selection.outcome == SelectionOutcome::Found) group = create(membersOf(hostMac, selection));
    return group != nullptr || selection.outcome == SelectionOutcome::Never;
  });
  return group;
}

// waitForGroup over the lookup's table, for groups made from its host MAC.
template <typename GroupPtr>
GroupPtr waitForGroup(const Lookup& lookup, const Selector& select, int32_t timeoutMs,
                      const std::function<GroupPtr(const GroupMembers&)>& create) {
  return waitForGroup(lookup.entryTable(), lookup.hostMac(), select, timeoutMs, create);
}

}  // namespace kemo::discovery
