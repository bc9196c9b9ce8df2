#pragma once

#include <vector>

#include "platform/connection.h"

namespace kemo::transport {

// The interface scan as discovery starts with it: like platform::scanInterfaces, but a
// scan that finds no usable interface also tells the user so, with the line
// "Warning: No network interfaces found" on standard error.
bool scanInterfacesOrWarn(std::vector<platform::InterfacePair>& pairs, KemoMacAddress* mac);

}  // namespace kemo::transport
