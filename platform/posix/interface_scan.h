#pragma once

#include <functional>
#include <vector>

#include "platform/connection.h"

struct ifaddrs;

namespace kemo::platform {

// Hardware-address lookup by interface name (getInterfaceMacAddress on the
// host; something else in tests).
using MacLookup = std::function<bool(const char* interfaceName, KemoMacAddress* mac)>;

// The scan of scanInterfaces over an interface list the caller already has:
// `pairs` is cleared and filled; `macLookup` is asked, until it answers
// true, for each entry that yields a new pair (or whose netmask alone could
// not be written). Entries with a missing address, netmask or broadcast
// address are passed over safely.
bool scanInterfaceList(const ifaddrs* list, std::vector<InterfacePair>& pairs, KemoMacAddress* mac,
                       const MacLookup& macLookup);

}  // namespace kemo::platform
