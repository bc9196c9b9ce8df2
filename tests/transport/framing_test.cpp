/*
 * Checks how a RootMessage is packed into one datagram and read back. A datagram starts with a
 * two-byte big-endian count of the bytes after it, then carries up to two address fields (tag 0x20
 * for the destination, 0x10 for the source) and the serialised body. The encode tests compare
 * exact bytes and probe the buffer and count limits, the decode tests feed hand-written datagrams,
 * and the last test joins both directions. An address of 0 is sent as no field at all, and a
 * missing field decodes as 0.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Core.pb.h"
#include "support/wire_requests.h"
#include "transport/fixed_delimited_transcoder.h"
#include "transport/module_address.h"

namespace {

using mechabrix::firmware::protos::RootMessage;
using kemo::transport::FixedDelimitedTranscoder;
using Bytes = std::vector<uint8_t>;
using kemo_test::discoveryRequest;

// Returns just the bytes written, so a refused encode, which reports length 0, comes back as an
// empty vector. The guard byte sits at index capacity and must still be 0xcc afterwards.
Bytes encode(const RootMessage& message, uint32_t source, uint32_t destination, size_t capacity = 4096) {
  Bytes buffer(capacity + 1, 0xcc);  // one guard byte past the capacity
  const size_t length = FixedDelimitedTranscoder().encode(message, source, destination, buffer.data(), capacity);
  EXPECT_EQ(buffer[capacity], 0xcc) << "wrote past the capacity";
  buffer.resize(length);
  return buffer;
}

TEST(FramingEncode, ByteExamples) {
  struct Case {
    const char* what;
    RootMessage message;
    uint32_t source, destination;
    Bytes expected;
  };
  // Setting the id to 0 explicitly still puts it on the wire as 0x08 0x00. That gives a two-byte
  // body, so with destination 3 the count is 2 + 2 = 4.
  RootMessage withSender;
  withSender.set_sender_id(0);
  // Varints carry seven bits a byte, lowest first: 200 is 0x48 plus the continuation bit, 0xc8,
  // then 0x01. Two such bytes hold 14 bits, so 0x3fff (0xff 0x7f) is the largest address a header
  // can state.
  const Case cases[] = {
      {"host to module 5", RootMessage(), 0, 5, {0x00, 0x02, 0x20, 0x05}},
      {"host to every module", RootMessage(), 0, kemo::transport::kBroadcastAddress, {0x00, 0x03, 0x20, 0xff, 0x7f}},
      {"module 200 to host", RootMessage(), 200, 0, {0x00, 0x03, 0x10, 0xc8, 0x01}},
      {"destination first", RootMessage(), 5, 200, {0x00, 0x05, 0x20, 0xc8, 0x01, 0x10, 0x05}},
      {"no addresses", RootMessage(), 0, 0, {0x00, 0x00}},
      {"addresses past 14 bits are left out", RootMessage(), 0x4000, 0xffffffff, {0x00, 0x00}},
      {"127 takes one varint byte", RootMessage(), 127, 0, {0x00, 0x02, 0x10, 0x7f}},
      {"128 takes two", RootMessage(), 128, 0, {0x00, 0x03, 0x10, 0x80, 0x01}},
      {"body follows the header", withSender, 0, 3, {0x00, 0x04, 0x20, 0x03, 0x08, 0x00}},
      {"discovery request",
       discoveryRequest(),
       0,
       kemo::transport::kBroadcastAddress,
       {0x00, 0x16, 0x20, 0xff, 0x7f, 0x60, 0x01, 0x68, 0x01, 0xa8, 0x01, 0x01,
        0x80, 0x02, 0x01, 0x98, 0x3f, 0x01, 0xa8, 0x3f, 0x01, 0xc0, 0x3f, 0x01}},
  };
  for (const Case& c : cases) EXPECT_EQ(encode(c.message, c.source, c.destination), c.expected) << c.what;
}

TEST(FramingEncode, CapacityMustHoldTheWholeDatagram) {
  const RootMessage request = discoveryRequest();
  // 24 is the exact fit: two count bytes, three for the destination field and 19 of body.
  EXPECT_EQ(encode(request, 0, 0x3fff, 24).size(), 24u);
  Bytes buffer(23, 0xcc);
  EXPECT_EQ(FixedDelimitedTranscoder().encode(request, 0, 0x3fff, buffer.data(), buffer.size()), 0u);
  EXPECT_EQ(buffer, Bytes(23, 0xcc)) << "a datagram that does not fit writes nothing";
  // A null buffer is refused whatever capacity is claimed for it.
  EXPECT_EQ(FixedDelimitedTranscoder().encode(request, 0, 0x3fff, nullptr, 100), 0u);
}

TEST(FramingEncode, RefusesFramesTheLengthCannotState) {
  // 65535 bytes after the count is the most it can say; a bigger frame
  // would go out with a count that lies about it.
  RootMessage message;
  // The nested tags and lengths add a few bytes to the 65520 characters, which brings the body
  // just under the limit.
  message.mutable_settings()->mutable_name()->set_name(std::string(65520, 'x'));
  const size_t body = message.ByteSizeLong();
  // Together these pin the body to 65533..65535 bytes: it fits without a header, but not with the
  // three bytes that source 200 takes. If the message definition changes the overhead, adjust the
  // string length above until both hold again.
  ASSERT_GT(body + 3, FixedDelimitedTranscoder::kMaxFrameCount);
  ASSERT_LE(body, FixedDelimitedTranscoder::kMaxFrameCount);
  // The 1 MiB capacity rules out a full buffer, so a refusal below can come only from the count.
  EXPECT_EQ(encode(message, 0, 0, 1 << 20).size(), body + 2);
  EXPECT_TRUE(encode(message, 0, 200, 1 << 20).empty());

  message.mutable_settings()->mutable_name()->set_name(std::string(70000, 'x'));
  EXPECT_TRUE(encode(message, 0, 0, 1 << 20).empty());
}

// A sender that serialises one body for several destinations writes each
// header alone in front of it: the bytes are those of a full encode.
TEST(FramingEncode, HeaderWrittenAloneMatchesTheFullEncode) {
  const RootMessage request = discoveryRequest();
  const std::string serialised = request.SerializeAsString();
  const Bytes body(serialised.begin(), serialised.end());
  // 0 and 0x4000 give no field, 127 and 128 lie on either side of the step from one varint byte to
  // two, and 0x3fff is the largest address that is sent.
  const uint32_t addresses[] = {0, 1, 127, 128, 0x3fff, 0x4000};
  for (uint32_t source : addresses) {
    for (uint32_t destination : addresses) {
      // The extra byte keeps datagram[header] inside the vector even when the header takes all of
      // kMaxHeaderBytes.
      Bytes datagram(FixedDelimitedTranscoder::kMaxHeaderBytes + 1, 0xcc);
      // Only the size of the body is passed, because the count covers header fields and body
      // together.
      const size_t header = FixedDelimitedTranscoder::writeHeader(datagram.data(), body.size(), source, destination);
      EXPECT_EQ(header, FixedDelimitedTranscoder::headerSize(source, destination));
      EXPECT_EQ(datagram[header], 0xcc) << "wrote past the header";
      datagram.resize(header);
      datagram.insert(datagram.end(), body.begin(), body.end());
      EXPECT_EQ(datagram, encode(request, source, destination)) << source << " -> " << destination;
    }
  }
  uint8_t header[FixedDelimitedTranscoder::kMaxHeaderBytes] = {};
  // A body that uses up the whole count still gets its bare two-byte header; destination 5 would
  // add two more bytes to the count, so the next call returns 0 instead.
  EXPECT_EQ(FixedDelimitedTranscoder::writeHeader(header, FixedDelimitedTranscoder::kMaxFrameCount, 0, 0), 2u);
  EXPECT_EQ(FixedDelimitedTranscoder::writeHeader(header, FixedDelimitedTranscoder::kMaxFrameCount, 0, 5), 0u);
}

// The addresses are reported even when the body then fails to parse: 00 04 20 05 0f 01 gives
// destination 5 and parses false.
struct DecodeCase {
  const char* what;
  Bytes datagram;
  bool parses;
  uint32_t source, destination;  // expected when the size checks pass
};

TEST(FramingDecode, Datagrams) {
  // Larger than 0x3fff, so it can't be mistaken for a decoded address.
  constexpr uint32_t kUntouched = 0xdead;
  // A count larger than the bytes that follow is refused, while a smaller one is accepted and the
  // surplus is parsed as body. A field that isn't a complete one- or two-byte address is left to
  // the body too, so 0x20 0x80 fails there as a truncated varint and both addresses read 0.
  const DecodeCase cases[] = {
      {"empty message, no header", {0x00, 0x00}, true, 0, 0},
      {"source only", {0x00, 0x03, 0x10, 0xc8, 0x01}, true, 200, 0},
      {"destination then source", {0x00, 0x05, 0x20, 0x05, 0x10, 0xc8, 0x01}, true, 200, 5},
      {"source then destination", {0x00, 0x05, 0x10, 0xc8, 0x01, 0x20, 0x05}, true, 200, 5},
      {"broadcast destination", {0x00, 0x03, 0x20, 0xff, 0x7f}, true, 0, 0x3fff},
      {"bytes past the count belong to the body", {0x00, 0x00, 0x08, 0x07}, true, 0, 0},
      {"a tag 0 ends the body", {0x00, 0x03, 0x10, 0xc8, 0x01, 0x08, 0x07, 0x00, 0x0f, 0xff}, true, 200, 0},
      // A 3-byte varint is no header field: all four bytes are body, where
      // they parse as an unknown field 4.
      {"three-byte varint", {0x00, 0x04, 0x20, 0x80, 0x80, 0x01}, true, 0, 0},
      {"truncated body", {0x00, 0x01, 0x08}, false, 0, 0},
      {"header varint cut short", {0x00, 0x02, 0x20, 0x80}, false, 0, 0},
      {"malformed body", {0x00, 0x04, 0x20, 0x05, 0x0f, 0x01}, false, 0, 5},
      // Refused by the size checks: addresses stay as they were.
      {"single byte", {0x00}, false, kUntouched, kUntouched},
      {"nothing", {}, false, kUntouched, kUntouched},
      {"count says 5, three bytes follow", {0x00, 0x05, 0x01, 0x02, 0x03}, false, kUntouched, kUntouched},
      {"count says 6, five bytes follow", {0x00, 0x06, 0x20, 0x05, 0x10, 0xc8, 0x01}, false, kUntouched, kUntouched},
      {"count of 65535 on a short datagram", {0xff, 0xff, 0x00}, false, kUntouched, kUntouched},
  };
  for (const DecodeCase& c : cases) {
    RootMessage message;
    message.set_sender_id(99);  // decode replaces what was there
    uint32_t source = kUntouched;
    uint32_t destination = kUntouched;
    EXPECT_EQ(FixedDelimitedTranscoder().decode(c.datagram.data(), c.datagram.size(), &message, &source,
                                                &destination),
              c.parses)
        << c.what;
    EXPECT_EQ(source, c.source) << c.what;
    EXPECT_EQ(destination, c.destination) << c.what;
    // A datagram of two bytes is a bare count with an empty body, so the 99 set above must be
    // gone.
    if (c.parses && c.datagram.size() == 2) {
      EXPECT_FALSE(message.has_sender_id()) << c.what;
    }
  }
}

TEST(FramingDecode, BodyDetails) {
  // One message serves all the decodes here, so each has to clear what the one before left. The
  // null address pointers show that a caller may leave the addresses out.
  FixedDelimitedTranscoder transcoder;
  RootMessage message;
  const Bytes trailing = {0x00, 0x00, 0x08, 0x07};
  ASSERT_TRUE(transcoder.decode(trailing.data(), trailing.size(), &message, nullptr, nullptr));
  EXPECT_EQ(message.sender_id(), 7u);

  // What follows a tag 0 is not read, not even when it would not parse.
  const Bytes tagZero = {0x00, 0x00, 0x08, 0x05, 0x00, 0x08, 0x09, 0x0f};
  ASSERT_TRUE(transcoder.decode(tagZero.data(), tagZero.size(), &message, nullptr, nullptr));
  EXPECT_EQ(message.sender_id(), 5u);
  EXPECT_EQ(message.SerializeAsString(), std::string("\x08\x05", 2)) << "nothing after the tag 0 is kept";

  const Bytes longVarint = {0x00, 0x04, 0x20, 0x80, 0x80, 0x01};
  ASSERT_TRUE(transcoder.decode(longVarint.data(), longVarint.size(), &message, nullptr, nullptr));
  EXPECT_EQ(message.SerializeAsString(), std::string("\x20\x80\x80\x01", 4)) << "kept as an unknown field";

  EXPECT_FALSE(transcoder.decode(nullptr, 4, &message, nullptr, nullptr));
  EXPECT_FALSE(transcoder.decode(trailing.data(), trailing.size(), nullptr, nullptr, nullptr));
}

TEST(FramingRoundTrip, EveryAddressPairAndABody) {
  RootMessage message = discoveryRequest();
  message.set_sender_id(0x0000123456789abcULL);
  message.mutable_echo()->set_payload(std::string("\x01\x02\x03\x04", 4));
  // Stays within 14 bits: a larger address would be left out of the header and come back as 0.
  const uint32_t addresses[] = {0, 1, 127, 128, 200, 0x3ffe, 0x3fff};
  for (uint32_t source : addresses) {
    for (uint32_t destination : addresses) {
      const Bytes datagram = encode(message, source, destination);
      ASSERT_FALSE(datagram.empty());
      // The count leaves out its own two bytes, hence the + 2.
      EXPECT_EQ(datagram.size(), ((size_t{datagram[0]} << 8) | datagram[1]) + 2);
      RootMessage decoded;
      // 1234 is not among the addresses, so decode has to write both values, including the 0 for a
      // field that was not sent.
      uint32_t decodedSource = 1234;
      uint32_t decodedDestination = 1234;
      ASSERT_TRUE(FixedDelimitedTranscoder().decode(datagram.data(), datagram.size(), &decoded, &decodedSource,
                                                    &decodedDestination));
      EXPECT_EQ(decodedSource, source);
      EXPECT_EQ(decodedDestination, destination);
      EXPECT_EQ(decoded.SerializeAsString(), message.SerializeAsString());
    }
  }
}

}  // namespace
