#pragma once

// Reading hardware addresses out of link-level (AF_LINK) interface records,
// as BSD-derived systems report them. Kept free of system headers so that
// every build compiles and tests it; the system-specific walk over the
// interface list only converts each record into these views.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kemo.h"

namespace kemo::platform {

// The parts of a link-level socket address that carry the hardware address:
// `nameLength` bytes of interface name followed by `addressLength` bytes of
// address, counted from `data`, of which `dataSize` bytes really exist.
struct LinkLevelRecord {
  uint8_t nameLength = 0;
  uint8_t addressLength = 0;
  const uint8_t* data = nullptr;
  size_t dataSize = 0;
};

// One entry of the interface list, reduced to what the MAC search needs.
struct LinkLevelEntry {
  const char* interfaceName = nullptr;  // may be null
  bool isLinkLevel = false;             // address family is AF_LINK
  LinkLevelRecord record;
};

// The record's hardware address when it is an Ethernet-sized (6-byte) one
// lying wholly inside the record. Anything else (loopback and tunnel records
// without an address, longer addresses, truncated records) gives false and
// leaves `*mac` untouched: such records would otherwise pass for a host
// address of all zeros or of the wrong bytes.
bool macFromLinkLevelRecord(const LinkLevelRecord& record, KemoMacAddress* mac);

// The first link-level entry of the named interface that holds a 6-byte
// address; entries that hold none are passed over and the search goes on.
bool findLinkLevelMac(const std::vector<LinkLevelEntry>& entries, const char* interfaceName, KemoMacAddress* mac);

}  // namespace kemo::platform
