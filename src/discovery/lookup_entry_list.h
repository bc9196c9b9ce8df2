#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kemo.h"
#include "util/handle_cast.h"

namespace kemo::discovery {

class Lookup;
class LookupEntryTable;

// One discovered module as a caller sees it in a snapshot.
struct LookupEntryRecord {
  std::string name;
  std::string family;
  KemoMacAddress mac{};
  uint32_t ipv4 = 0;  // network byte order
  bool stale = false;
};

// A copy of the entry table taken at one moment; later discovery does not
// change it.
struct LookupEntryList {
  std::vector<LookupEntryRecord> records;
};

KEMO_HANDLE_CASTS(KemoLookupEntryListPtr, LookupEntryList)

// Copies `table` under its lock, with each entry's stale flag as of now.
LookupEntryList snapshotEntries(const LookupEntryTable& table);
// The table of `lookup`; null gives an empty list.
LookupEntryList snapshotEntries(const Lookup* lookup);

}  // namespace kemo::discovery
