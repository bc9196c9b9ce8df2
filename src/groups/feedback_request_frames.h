#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Core.pb.h"

namespace kemo::groups {

// The datagrams of one feedback request round: the request is stamped and
// serialised once, and only the framing header, which differs per module
// (the destination address), is written in front of that body for each
// module in turn. The bytes equal a full encode of the request for each
// module (transport::FixedDelimitedTranscoder).
//
// Threading: belongs to one sending thread at a time; each sender keeps its
// own, so sends need no lock.
class FeedbackRequestFrames {
 public:
  // The room a whole datagram has (header and body): 1024 bytes.
  static constexpr size_t kCapacity = 1024;

  FeedbackRequestFrames();

  // Stamps the request (session id, Echo request time and counter) and
  // serialises it. False when even the smallest header and the body do not
  // fit the capacity.
  bool stamp(uint64_t sessionId, uint64_t requestTimeUs, uint64_t requestCounter);

  // The datagram from `source` to `destination` of the last stamped
  // request; valid until the next call. False when it does not fit the
  // capacity.
  bool frameFor(uint32_t source, uint32_t destination, const uint8_t** bytes, size_t* length);

 private:
  mechabrix::firmware::protos::RootMessage request_;
  // The body sits at a fixed offset; each header is written right before it.
  std::vector<uint8_t> buffer_;
  size_t bodySize_ = 0;
  bool stamped_ = false;
};

}  // namespace kemo::groups
