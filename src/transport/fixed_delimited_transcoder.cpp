#include "transport/fixed_delimited_transcoder.h"

#include <google/protobuf/io/coded_stream.h>

#include <climits>

#include "transport/module_address.h"

namespace kemo::transport {
namespace {

constexpr uint8_t kSourceTag = 0x10;       // field 2, varint
constexpr uint8_t kDestinationTag = 0x20;  // field 4, varint

size_t headerFieldSize(uint32_t address) {
  if (!isHeaderAddress(address)) return 0;
  return address < 0x80 ? 2 : 3;
}

uint8_t* writeHeaderField(uint8_t* out, uint8_t tag, uint32_t address) {
  *out++ = tag;
  while (address >= 0x80) {
    *out++ = static_cast<uint8_t>(address | 0x80);
    address >>= 7;
  }
  *out++ = static_cast<uint8_t>(address);
  return out;
}

// Reads a header field with `tag` at `at` (with `left` bytes after it).
// Returns the bytes it takes: 0 when there is no such field, which is also
// the answer for varints longer than the two bytes a 14-bit address needs.
size_t readHeaderField(const uint8_t* at, size_t left, uint8_t tag, uint32_t* value) {
  if (left < 2 || at[0] != tag) return 0;
  if (at[1] < 0x80) {
    *value = at[1];
    return 2;
  }
  if (left < 3 || at[2] >= 0x80) return 0;
  *value = (static_cast<uint32_t>(at[2]) << 7) | (at[1] & 0x7fu);
  return 3;
}

}  // namespace

size_t FixedDelimitedTranscoder::headerSize(uint32_t source, uint32_t destination) {
  return 2 + headerFieldSize(destination) + headerFieldSize(source);
}

size_t FixedDelimitedTranscoder::writeHeader(uint8_t* out, size_t bodySize, uint32_t source, uint32_t destination) {
  const size_t header = headerSize(source, destination);
  if (bodySize > kMaxFrameCount || header - 2 + bodySize > kMaxFrameCount) return 0;
  const size_t count = header - 2 + bodySize;
  *out++ = static_cast<uint8_t>(count >> 8);
  *out++ = static_cast<uint8_t>(count);
  if (isHeaderAddress(destination)) out = writeHeaderField(out, kDestinationTag, destination);
  if (isHeaderAddress(source)) writeHeaderField(out, kSourceTag, source);
  return header;
}

size_t FixedDelimitedTranscoder::encode(const google::protobuf::MessageLite& message, uint32_t source,
                                        uint32_t destination, uint8_t* buffer, size_t capacity) const {
  if (buffer == nullptr) return 0;
  // Also caches the sizes that the serialisation below relies on.
  const size_t bodySize = message.ByteSizeLong();
  const size_t header = headerSize(source, destination);
  if (bodySize > kMaxFrameCount || header - 2 + bodySize > kMaxFrameCount || capacity < header + bodySize) return 0;
  writeHeader(buffer, bodySize, source, destination);
  message.SerializeWithCachedSizesToArray(buffer + header);
  return header + bodySize;
}

bool FixedDelimitedTranscoder::decode(const uint8_t* bytes, size_t size, google::protobuf::MessageLite* message,
                                      uint32_t* source, uint32_t* destination) const {
  if (bytes == nullptr || message == nullptr || size < 2) return false;
  const size_t count = (static_cast<size_t>(bytes[0]) << 8) | bytes[1];
  if (size < count + 2) return false;

  uint32_t sourceValue = 0;
  uint32_t destinationValue = 0;
  size_t at = 2;
  const size_t sourceFirst = readHeaderField(bytes + at, size - at, kSourceTag, &sourceValue);
  at += sourceFirst;
  at += readHeaderField(bytes + at, size - at, kDestinationTag, &destinationValue);
  if (sourceFirst == 0) at += readHeaderField(bytes + at, size - at, kSourceTag, &sourceValue);
  if (source != nullptr) *source = sourceValue;
  if (destination != nullptr) *destination = destinationValue;

  const size_t bodySize = size - at;
  if (bodySize > static_cast<size_t>(INT_MAX)) return false;
  // A body that parses whole straight from the bytes (every well-formed
  // one) gives the same message as the coded stream below, at a good deal
  // less cost per datagram.
  if (message->ParsePartialFromArray(bytes + at, static_cast<int>(bodySize))) return true;
  // Through a coded stream, as the modules parse: a top-level tag 0 (or an
  // end-group tag) ends the message there, successfully, and what follows is
  // not read.
  google::protobuf::io::CodedInputStream input(bytes + at, static_cast<int>(bodySize));
  message->Clear();
  return message->MergePartialFromCodedStream(&input);
}

}  // namespace kemo::transport
