/*
 * Turns modules heard by discovery into physical groups. Each creation function wraps one
 * selection rule in a lambda and passes it to a shared helper, which has waitForGroup repeat the
 * rule over the entry table until a group is made, the rule answers Never or the time-out passes.
 * The lambdas hold the caller's arguments by reference, so they must not outlive the call.
 */
#include "discovery/group_creation.h"

#include <functional>
#include <utility>

#include "discovery/group_selection.h"
#include "discovery/name_pairs.h"
#include "groups/physical_group.h"

namespace kemo::discovery {

namespace {

using GroupPtr = std::unique_ptr<groups::Group>;

GroupPtr create(Lookup& lookup, const Selector& select, int32_t timeoutMs) {
  // Typed as std::function because waitForGroup deduces GroupPtr from it; a bare lambda would not
  // match.
  const std::function<GroupPtr(const GroupMembers&)> make = [&lookup](const GroupMembers& members) -> GroupPtr {
    auto group = groups::PhysicalGroup::create(members.hostMac, members.macs, members.modules, lookup.registry());
    // Listed while the entry lock is still held. A null group is not listed, and the wait goes on.
    if (group != nullptr) lookup.registry()->add(group.get());
    return group;
  };
  return waitForGroup(lookup, select, timeoutMs, make);
}

}  // namespace

GroupPtr createGroupFromFamily(Lookup& lookup, const std::string& family, int32_t timeoutMs) {
  return create(lookup, [&](const std::vector<LookupEntry>& e) { return selectFamily(e, family); }, timeoutMs);
}

GroupPtr createGroupFromNames(Lookup& lookup, const std::vector<std::string>& families,
                              const std::vector<std::string>& names, int32_t timeoutMs) {
  // Decided once, before any attempt: no module that could ever appear
  // would meet these pairs.
  if (namePairsNeverMet(families, names)) return nullptr;
  return create(lookup, [&](const std::vector<LookupEntry>& e) { return selectNames(e, families, names); }, timeoutMs);
}

GroupPtr createGroupFromMacs(Lookup& lookup, const std::vector<KemoMacAddress>& macs, int32_t timeoutMs) {
  return create(lookup, [&](const std::vector<LookupEntry>& e) { return selectMacs(e, macs); }, timeoutMs);
}

GroupPtr createConnectedGroup(Lookup& lookup, const std::string& family, const std::string& name, int32_t timeoutMs) {
  return create(lookup, [&](const std::vector<LookupEntry>& e) { return selectConnected(e, family, name); }, timeoutMs);
}

GroupPtr createConnectedGroup(Lookup& lookup, const KemoMacAddress& mac, int32_t timeoutMs) {
  return create(lookup, [&](const std::vector<LookupEntry>& e) { return selectConnected(e, mac); }, timeoutMs);
}

}  // namespace kemo::discovery
