#include "discovery/lookup_entry_list.h"

#include <mutex>

#include "discovery/lookup.h"

namespace kemo::discovery {

LookupEntryList snapshotEntries(const Lookup* lookup) {
  LookupEntryList list;
  if (lookup == nullptr) return list;
  std::lock_guard<std::mutex> lock(lookup->entryMutex());
  const int64_t now = lookup->nowSeconds();
  list.records.reserve(lookup->entries().size());
  for (const LookupEntry& entry : lookup->entries()) {
    list.records.push_back({entry.name, entry.family, entry.mac, entry.ipv4, isStale(entry.lastSeenSeconds, now)});
  }
  return list;
}

}  // namespace kemo::discovery
