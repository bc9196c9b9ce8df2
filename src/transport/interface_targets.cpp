#include "transport/interface_targets.h"

#include <cstdio>

namespace kemo_internal {

bool scanInterfacesOrWarn(std::vector<InterfacePair>& pairs, KemoMacAddress* mac) {
  if (scanInterfaces(pairs, mac)) return true;
  std::fputs("Warning: No network interfaces found\n", stderr);
  return false;
}

}  // namespace kemo_internal
