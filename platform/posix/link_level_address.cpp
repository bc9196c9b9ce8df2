/*
 * Searches entries by interface name and hands each match to the record reader, which checks
 * length and bounds before copying, so the first usable address wins.
 */
#include "platform/posix/link_level_address.h"

#include <cstring>

namespace kemo::platform {

namespace {

constexpr size_t kEthernetAddressLength = sizeof(KemoMacAddress::bytes);

}  // namespace

bool macFromLinkLevelRecord(const LinkLevelRecord& record, KemoMacAddress* mac) {
  if (mac == nullptr || record.data == nullptr || record.addressLength != kEthernetAddressLength) return false;
  // The address follows the name, so a 3-byte name needs dataSize of at least 9; with 8 the copy
  // would overrun the data.
  if (static_cast<size_t>(record.nameLength) + kEthernetAddressLength > record.dataSize) return false;
  std::memcpy(mac->bytes, record.data + record.nameLength, kEthernetAddressLength);
  return true;
}

bool findLinkLevelMac(const std::vector<LinkLevelEntry>& entries, const char* interfaceName, KemoMacAddress* mac) {
  if (interfaceName == nullptr) return false;
  for (const LinkLevelEntry& entry : entries) {
    if (!entry.isLinkLevel || entry.interfaceName == nullptr) continue;
    if (std::strcmp(entry.interfaceName, interfaceName) != 0) continue;
    if (macFromLinkLevelRecord(entry.record, mac)) return true;
  }
  return false;
}

}  // namespace kemo::platform
