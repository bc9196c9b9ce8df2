#pragma once

#include <cstddef>
#include <cstdint>

namespace kemo::transport {

// Turns one message plus its source and destination module addresses into
// one datagram, and back.
template <typename Message>
class Transcoder {
 public:
  virtual ~Transcoder() = default;

  // Writes the datagram into `buffer`; returns its size, or 0 (nothing
  // written) when it does not fit `capacity` or cannot be framed.
  virtual size_t encode(const Message& message, uint32_t source, uint32_t destination, uint8_t* buffer,
                        size_t capacity) const = 0;

  // Reads one datagram of `size` bytes into `*message` and the addresses.
  // True when the body parsed.
  virtual bool decode(const uint8_t* bytes, size_t size, Message* message, uint32_t* source,
                      uint32_t* destination) const = 0;
};

}  // namespace kemo::transport
