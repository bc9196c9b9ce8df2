#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kemo.h"
#include "util/handle_cast.h"

namespace kemo::discovery {

class Lookup;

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

// Copies the table of `lookup` (null: an empty list) under its entry lock,
// with each entry's stale flag as of now.
LookupEntryList snapshotEntries(const Lookup* lookup);

}  // namespace kemo::discovery
