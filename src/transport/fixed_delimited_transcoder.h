#pragma once

#include <google/protobuf/message_lite.h>

#include "transport/transcoder.h"

namespace kemo::transport {

// The module protocol's datagram: a big-endian 16-bit count N of the bytes
// that follow, then an optional header of protocol-buffer varint fields,
// then the serialized message.
//
//   offset 0   2 bytes    N
//   offset 2   0, 2 or 3  0x20 + destination varint, only for 1..0x3fff
//   next       0, 2 or 3  0x10 + source varint, only for 1..0x3fff
//   next       rest       message body
//
// The writer always puts the destination first; the reader takes the two
// fields in either order. Stateless: make one wherever it is needed and use
// it from any number of threads.
class FixedDelimitedTranscoder final : public Transcoder<google::protobuf::MessageLite> {
 public:
  // Largest N the 16-bit count can state. Bigger frames are refused rather
  // than sent with a count that lies about their size.
  static constexpr size_t kMaxFrameCount = 0xffff;

  // The longest header: the count and both address fields.
  static constexpr size_t kMaxHeaderBytes = 2 + 3 + 3;

  // The bytes a header for `source` and `destination` takes, count included.
  static size_t headerSize(uint32_t source, uint32_t destination);
  // Writes the header of a datagram whose body has `bodySize` bytes (the
  // count, then the address fields) at `out`, which has room for
  // headerSize(source, destination) bytes; the body goes right after it.
  // Returns the header size, or 0 (nothing written) when N would exceed
  // kMaxFrameCount. For a sender that serialises one body once and frames
  // it for several destinations; encode frames the same way.
  static size_t writeHeader(uint8_t* out, size_t bodySize, uint32_t source, uint32_t destination);

  // 0 when the datagram does not fit `capacity`, when N would exceed
  // kMaxFrameCount, or when `buffer` is null. Addresses outside 1..0x3fff
  // are left out of the header.
  size_t encode(const google::protobuf::MessageLite& message, uint32_t source, uint32_t destination, uint8_t* buffer,
                size_t capacity) const override;

  // False when the datagram is shorter than 2 or than N + 2 bytes (addresses
  // untouched), or when the body does not parse (addresses already reset to
  // 0 and filled from the header). Bytes past N + 2 belong to the body.
  // `source` and `destination` may be null.
  bool decode(const uint8_t* bytes, size_t size, google::protobuf::MessageLite* message, uint32_t* source,
              uint32_t* destination) const override;
};

}  // namespace kemo::transport
