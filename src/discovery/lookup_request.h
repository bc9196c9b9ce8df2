#pragma once

#include "Core.pb.h"

namespace kemo::discovery {

// The request every module answers with its identity: fields 12, 13, 21
// (settings, for name and family), 32, 1011 (firmware info), 1013
// (hardware info) true and 1016 (ethernet info: MAC, neighbours) = 1, and
// nothing else. Framed from the host to the broadcast address it is the
// 24-byte datagram
//   00 16 20 FF 7F 60 01 68 01 A8 01 01 80 02 01 98 3F 01 A8 3F 01 C0 3F 01
mechabrix::firmware::protos::RootMessage makeLookupRequest();

}  // namespace kemo::discovery
