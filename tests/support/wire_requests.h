#pragma once

// Requests as the host sends them, built independently of the library's own
// builders, for tests that play the host against simulated modules or check
// framing byte by byte.

#include <cstdint>

#include "Core.pb.h"

namespace kemo_test {

// Fields 12, 13, 21, 32, 1011 and 1013 true, field 1016 = 1, nothing else.
mechabrix::firmware::protos::RootMessage discoveryRequest();

// Fields 12, 13 and 22 true, with the Echo stamp.
mechabrix::firmware::protos::RootMessage feedbackRequest(uint64_t requestTimeUs, uint64_t requestCounter);

// A position command carrying the 4-byte echo id (least significant first)
// of an acknowledged request.
mechabrix::firmware::protos::RootMessage acknowledgedCommand(uint32_t echoId);

}  // namespace kemo_test
