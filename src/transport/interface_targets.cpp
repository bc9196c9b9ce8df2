#include "transport/interface_targets.h"

#include <cstdio>

namespace kemo::transport {

bool scanInterfacesOrWarn(std::vector<platform::InterfacePair>& pairs, KemoMacAddress* mac) {
  if (platform::scanInterfaces(pairs, mac)) return true;
  std::fputs("Warning: No network interfaces found\n", stderr);
  return false;
}

}  // namespace kemo::transport
