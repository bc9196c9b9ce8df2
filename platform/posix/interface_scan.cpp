// The interface scan shared by the POSIX targets; each target supplies its
// own getInterfaceMacAddress.
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>

#include "platform/posix/interface_scan.h"

namespace kemo::platform {

namespace {

// Dotted text of an IPv4 socket address; false for a missing or unusable one.
bool numericText(const sockaddr* address, char (&text)[NI_MAXHOST]) {
  if (address == nullptr) return false;
  return ::getnameinfo(address, sizeof(sockaddr_in), text, sizeof(text), nullptr, 0, NI_NUMERICHOST) == 0;
}

// Where discovery requests for this entry go: the broadcast address, or the
// loopback's own address; null for interfaces that can do neither.
const sockaddr* targetOf(const ifaddrs& entry) {
  if ((entry.ifa_flags & IFF_BROADCAST) != 0) return entry.ifa_broadaddr;
  if ((entry.ifa_flags & IFF_LOOPBACK) != 0) return entry.ifa_addr;
  return nullptr;
}

}  // namespace

bool scanInterfaceList(const ifaddrs* list, std::vector<InterfacePair>& pairs, KemoMacAddress* mac,
                       const MacLookup& macLookup) {
  pairs.clear();
  bool macFound = false;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    // A request sent through an interface that is down goes nowhere.
    if ((entry->ifa_flags & IFF_UP) == 0) continue;
    char target[NI_MAXHOST];
    if (!numericText(targetOf(*entry), target)) continue;
    char netmask[NI_MAXHOST];
    if (numericText(entry->ifa_netmask, netmask)) {
      InterfacePair pair(target, netmask);
      if (std::find(pairs.begin(), pairs.end(), pair) != pairs.end()) continue;
      pairs.push_back(std::move(pair));
    }
    // An entry whose netmask cannot be written still names an interface
    // whose hardware address is as good as any other's.
    if (!macFound && mac != nullptr && entry->ifa_name != nullptr && macLookup) {
      macFound = macLookup(entry->ifa_name, mac);
    }
  }
  return !pairs.empty();
}

bool scanInterfaces(std::vector<InterfacePair>& pairs, KemoMacAddress* mac) {
  pairs.clear();
  ifaddrs* raw = nullptr;
  if (::getifaddrs(&raw) != 0) return false;
  const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> list(raw, ::freeifaddrs);
  return scanInterfaceList(list.get(), pairs, mac, getInterfaceMacAddress);
}

}  // namespace kemo::platform
