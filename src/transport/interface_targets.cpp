/*
 * Wraps the platform's interface scan, passing its result through and printing a warning when the
 * scan fails.
 */
#include "transport/interface_targets.h"

#include "platform/stderr_line.h"

namespace kemo::transport {

bool scanInterfacesOrWarn(std::vector<platform::InterfacePair>& pairs, KemoMacAddress* mac) {
  if (platform::scanInterfaces(pairs, mac)) return true;
  platform::writeStderrLine("Warning: No network interfaces found");
  return false;
}

}  // namespace kemo::transport
