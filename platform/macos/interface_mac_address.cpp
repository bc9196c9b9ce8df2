// Hardware address of a macOS interface, read from its link-level entry in
// the interface list. The record parsing it relies on is shared and tested
// everywhere; this walk runs on macOS and, over the BSD shim, in the
// KEMO_MACOS_LAYER_ON_LINUX build.
#include <ifaddrs.h>
#include <net/if_dl.h>
#include <sys/socket.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/connection.h"
#include "platform/posix/link_level_address.h"

namespace kemo::platform {

namespace {

LinkLevelEntry entryOf(const ifaddrs& entry) {
  LinkLevelEntry view;
  view.interfaceName = entry.ifa_name;
  if (entry.ifa_addr == nullptr || entry.ifa_addr->sa_family != AF_LINK) return view;
  const auto* link = reinterpret_cast<const sockaddr_dl*>(entry.ifa_addr);
  // sdl_len covers the whole record, which may run past the declared size
  // of sdl_data; what lies beyond sdl_len is not the record's.
  const size_t dataOffset = offsetof(sockaddr_dl, sdl_data);
  view.isLinkLevel = true;
  view.record.nameLength = link->sdl_nlen;
  view.record.addressLength = link->sdl_alen;
  view.record.data = reinterpret_cast<const uint8_t*>(link->sdl_data);
  view.record.dataSize = link->sdl_len > dataOffset ? link->sdl_len - dataOffset : 0;
  return view;
}

}  // namespace

bool getInterfaceMacAddress(const char* interfaceName, KemoMacAddress* mac) {
  if (interfaceName == nullptr || mac == nullptr) return false;
  ifaddrs* raw = nullptr;
  if (::getifaddrs(&raw) != 0) return false;
  const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> list(raw, ::freeifaddrs);
  std::vector<LinkLevelEntry> entries;
  for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) entries.push_back(entryOf(*entry));
  return findLinkLevelMac(entries, interfaceName, mac);
}

}  // namespace kemo::platform
