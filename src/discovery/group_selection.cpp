/*
 * Picks the members of a new group from the entry table. Each selector makes one attempt and
 * answers Found with the members in group order, NotYet when a later table might do better, or
 * Never when the request itself cannot be met. Members are pointers into the table, so they hold
 * only while the entries stay unchanged; membersOf copies out what a group needs. Connected
 * selections find one starting module and follow neighbour ids to cover its chain.
 */
#include "discovery/group_selection.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <utility>

#include "discovery/mac_address.h"

namespace kemo::discovery {

namespace {

// The default outcome is NotYet, so the wait goes on and the next table change brings another
// attempt.
Selection none() { return {}; }
Selection never() { return {SelectionOutcome::Never, {}}; }
Selection found(std::vector<const LookupEntry*> members) { return {SelectionOutcome::Found, std::move(members)}; }

// MAC comes last, to order modules that share both family and name.
bool memberOrder(const LookupEntry* a, const LookupEntry* b) {
  if (a->family != b->family) return a->family < b->family;
  if (a->name != b->name) return a->name < b->name;
  return a->mac < b->mac;
}

const LookupEntry* entryById(const std::vector<LookupEntry>& entries, uint64_t id) {
  for (const auto& entry : entries) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

// Walks from `start` to the head of its chain and back down to the tail.
// Every step visits a new module or the walk gives up, so ids that loop
// cannot keep it (and the entry lock) busy.
Selection chainAround(const std::vector<LookupEntry>& entries, const LookupEntry* start) {
  if (start == nullptr) return none();
  std::set<uint64_t> visited{start->id};
  const LookupEntry* head = start;
  while (head->upstreamKnown) {
    head = entryById(entries, head->upstreamId);
    // An unknown neighbour may still be heard later, and a repeated id means a loop; both end this
    // attempt.
    if (head == nullptr || !visited.insert(head->id).second) return none();
  }
  std::vector<const LookupEntry*> chain{head};
  // The walk down passes modules already seen on the way up, so the visited set restarts with the
  // head alone.
  visited = {head->id};
  for (const LookupEntry* at = head; at->downstreamKnown;) {
    at = entryById(entries, at->downstreamId);
    if (at == nullptr || !visited.insert(at->id).second) return none();
    chain.push_back(at);
  }
  return found(std::move(chain));
}

}  // namespace

Selection selectFamily(const std::vector<LookupEntry>& entries, const std::string& familyPattern) {
  std::vector<const LookupEntry*> members;
  for (const auto& entry : entries) {
    if (entry.matchesFamily(familyPattern)) members.push_back(&entry);
  }
  if (members.empty()) return none();
  // Stable, so modules with the same name keep their table order.
  std::stable_sort(members.begin(), members.end(),
                   [](const LookupEntry* a, const LookupEntry* b) { return a->name < b->name; });
  return found(std::move(members));
}

Selection selectNames(const std::vector<LookupEntry>& entries, const std::vector<std::string>& families,
                      const std::vector<std::string>& names) {
  const size_t nF = families.size();
  const size_t nN = names.size();
  // Three families with one name make three pairs; three with two cannot pair up, now or later.
  if (nF != nN && nF != 1 && nN != 1) return never();
  // Without any pair nothing can ever be chosen.
  if (nF == 0 || nN == 0) return never();
  std::vector<const LookupEntry*> members;
  for (size_t i = 0; i < std::max(nF, nN); ++i) {
    const std::string& family = families[nF == 1 ? 0 : i];
    const std::string& name = names[nN == 1 ? 0 : i];
    std::vector<const LookupEntry*> matches;
    for (const auto& entry : entries) {
      if (entry.matchesName(name) && entry.matchesFamily(family)) matches.push_back(&entry);
    }
    // Each pair must match something, so one module still unheard holds back the whole group.
    if (matches.empty()) return none();
    const bool wildcard = hasWildcard(family) || hasWildcard(name);
    if (!wildcard && matches.size() > 1) return none();
    if (matches.size() > 1) std::sort(matches.begin(), matches.end(), memberOrder);
    members.insert(members.end(), matches.begin(), matches.end());
  }
  for (size_t i = 0; i < members.size(); ++i) {
    for (size_t j = i + 1; j < members.size(); ++j) {
      // Overlapping wildcard pairs can pick one module twice. MAC and module address must both
      // agree, so entries that share only a MAC may stand together.
      if (members[i]->mac == members[j]->mac && members[i]->moduleAddress == members[j]->moduleAddress) return none();
    }
  }
  return found(std::move(members));
}

Selection selectMacs(const std::vector<LookupEntry>& entries, const std::vector<KemoMacAddress>& macs) {
  // An empty list would otherwise skip the loop and give Found with no members.
  if (macs.empty()) return never();
  std::vector<const LookupEntry*> members;
  for (const auto& mac : macs) {
    const auto match = std::find_if(entries.begin(), entries.end(), [&](const LookupEntry& e) { return e.mac == mac; });
    if (match == entries.end()) return none();
    members.push_back(&*match);
  }
  return found(std::move(members));
}

Selection selectConnected(const std::vector<LookupEntry>& entries, const std::string& familyPattern,
                          const std::string& namePattern) {
  const auto start = std::find_if(entries.begin(), entries.end(), [&](const LookupEntry& e) {
    return e.matchesName(namePattern) && e.matchesFamily(familyPattern);
  });
  // With no match yet, the null start makes chainAround answer NotYet.
  return chainAround(entries, start == entries.end() ? nullptr : &*start);
}

Selection selectConnected(const std::vector<LookupEntry>& entries, const KemoMacAddress& mac) {
  const auto start = std::find_if(entries.begin(), entries.end(), [&](const LookupEntry& e) { return e.mac == mac; });
  return chainAround(entries, start == entries.end() ? nullptr : &*start);
}

GroupMembers membersOf(const KemoMacAddress& hostMac, const Selection& selection) {
  GroupMembers members;
  members.hostMac = hostMac;
  for (const LookupEntry* entry : selection.members) {
    // Both lists grow in step: index i in each describes the same member.
    members.macs.push_back(entry->mac);
    members.modules.push_back({entry->ipAddress, static_cast<uint32_t>(entry->moduleAddress)});
  }
  return members;
}

}  // namespace kemo::discovery
