/*
 * Copies the live table into a list the caller owns, taking just the fields a caller sees and
 * fixing each stale flag at copy time.
 */
#include "discovery/lookup_entry_list.h"

#include "discovery/lookup.h"
#include "discovery/lookup_entry_table.h"

namespace kemo::discovery {

LookupEntryList snapshotEntries(const LookupEntryTable& table) {
  LookupEntryList list;
  table.withEntriesLocked([&](const std::vector<LookupEntry>& entries) {
    // Read once, so that one snapshot judges all entries against the same second.
    const int64_t now = table.nowSeconds();
    list.records.reserve(entries.size());
    for (const LookupEntry& entry : entries) {
      list.records.push_back({entry.name, entry.family, entry.mac, entry.ipv4, isStale(entry.lastSeenSeconds, now)});
    }
  });
  return list;
}

LookupEntryList snapshotEntries(const Lookup* lookup) {
  return lookup == nullptr ? LookupEntryList{} : snapshotEntries(lookup->entryTable());
}

}  // namespace kemo::discovery
