// Hostile datagrams through the framing decoder and a channel's receive path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "Core.pb.h"
#include "platform/connection.h"
#include "robustness/fuzz_support.h"
#include "transport/datagram_channel.h"
#include "transport/fixed_delimited_transcoder.h"
#include "transport/module_address.h"

namespace {

using kemo_test::Bytes;
using kemo_test::kSeeds;
using kemo_test::Rng;
using kemo_test::where;
using kemo::transport::DatagramChannel;
using kemo::transport::FixedDelimitedTranscoder;
using mechabrix::firmware::protos::RootMessage;

constexpr uint32_t kUntouched = 0xdeadbeef;

// A message with a body of some size, so mutations land in header and body.
RootMessage someMessage(Rng& rng) {
  RootMessage message;
  message.set_sender_id(rng.next());
  message.mutable_echo()->set_request_counter(rng.next());
  message.mutable_echo()->set_payload(rng.text(16));
  message.mutable_feedback()->mutable_actuator()->set_position(rng.hostileFloat());
  message.mutable_feedback()->mutable_actuator()->mutable_high_res_position()->set_revolutions(rng.hostileInt());
  message.mutable_settings()->mutable_name()->set_name(rng.text(40));
  return message;
}

uint32_t someAddress(Rng& rng) {
  static const uint32_t kAddresses[] = {0, 1, 127, 128, 0x3ffe, 0x3fff, 0x4000, 0xffffffff};
  return rng.percent(60) ? rng.pick(kAddresses) : static_cast<uint32_t>(rng.below(0x5000));
}

Bytes frame(const RootMessage& message, uint32_t source, uint32_t destination) {
  Bytes buffer(4096);
  buffer.resize(FixedDelimitedTranscoder().encode(message, source, destination, buffer.data(), buffer.size()));
  return buffer;
}

// What the size checks alone say about a datagram.
bool passesSizeChecks(const Bytes& datagram) {
  if (datagram.size() < 2) return false;
  const size_t count = (size_t{datagram[0]} << 8) | datagram[1];
  return datagram.size() >= count + 2;
}

// Decodes from an exactly-sized heap copy and checks what every decode must
// keep to: refused sizes leave the addresses alone, accepted ones give
// header addresses of at most 14 bits.
bool decodeChecked(const Bytes& datagram, RootMessage& message, uint32_t& source, uint32_t& destination) {
  const auto copy = kemo_test::exactCopy(datagram);
  source = kUntouched;
  destination = kUntouched;
  const bool parsed = FixedDelimitedTranscoder().decode(copy.get(), datagram.size(), &message, &source, &destination);
  if (!passesSizeChecks(datagram)) {
    EXPECT_FALSE(parsed) << "inconsistent length accepted";
    EXPECT_EQ(source, kUntouched);
    EXPECT_EQ(destination, kUntouched);
  } else {
    EXPECT_LE(source, kemo::transport::kMaxModuleAddress);
    EXPECT_LE(destination, kemo::transport::kMaxModuleAddress);
  }
  return parsed;
}

TEST(FramingFuzz, RandomBytes) {
  for (const uint64_t seed : kSeeds) {
    Rng rng(seed);
    for (int i = 0; i < 2000; ++i) {
      SCOPED_TRACE(where(seed, i));
      Bytes datagram = rng.bytes(rng.below(64));
      if (datagram.size() >= 2 && rng.percent(50)) {
        // A count that fits, so the header and body readers get to run.
        const size_t count = rng.below(datagram.size() - 1);
        datagram[0] = static_cast<uint8_t>(count >> 8);
        datagram[1] = static_cast<uint8_t>(count);
      }
      RootMessage message;
      uint32_t source = 0, destination = 0;
      decodeChecked(datagram, message, source, destination);
    }
  }
}

TEST(FramingFuzz, MutatedValidDatagrams) {
  for (const uint64_t seed : kSeeds) {
    Rng rng(seed);
    for (int i = 0; i < 1500; ++i) {
      SCOPED_TRACE(where(seed, i));
      const Bytes valid = frame(someMessage(rng), someAddress(rng), someAddress(rng));
      ASSERT_FALSE(valid.empty());
      const Bytes datagram = kemo_test::mutateSome(rng, valid);
      RootMessage message;
      uint32_t source = 0, destination = 0;
      if (decodeChecked(datagram, message, source, destination)) {
        // Whatever parsed must frame again.
        EXPECT_FALSE(frame(message, source, destination).empty());
      }
    }
  }
}

// Every prefix of a valid datagram: the ones shorter than the count are
// refused by the size check, without reading a byte past the prefix.
TEST(FramingFuzz, Truncations) {
  for (const uint64_t seed : kSeeds) {
    Rng rng(seed);
    for (int i = 0; i < 20; ++i) {
      const Bytes valid = frame(someMessage(rng), someAddress(rng), someAddress(rng));
      for (size_t length = 0; length < valid.size(); ++length) {
        SCOPED_TRACE(where(seed, i) + ", length " + std::to_string(length));
        const Bytes prefix(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(length));
        RootMessage message;
        uint32_t source = 0, destination = 0;
        EXPECT_FALSE(decodeChecked(prefix, message, source, destination));
      }
    }
  }
}

// Header fields with varints of one to ten bytes, either order, any tag.
TEST(FramingFuzz, HeaderVarintsOfEveryLength) {
  for (const uint64_t seed : kSeeds) {
    Rng rng(seed);
    for (int i = 0; i < 1000; ++i) {
      SCOPED_TRACE(where(seed, i));
      Bytes header;
      for (int field = 0; field < 2; ++field) {
        header.push_back(rng.percent(80) ? (rng.percent(50) ? 0x10 : 0x20) : rng.byte());
        const size_t length = 1 + rng.below(10);
        for (size_t b = 0; b + 1 < length; ++b) header.push_back(static_cast<uint8_t>(rng.byte() | 0x80));
        header.push_back(static_cast<uint8_t>(rng.byte() & 0x7f));
      }
      const std::string body = someMessage(rng).SerializeAsString();
      Bytes datagram{0, 0};
      datagram.insert(datagram.end(), header.begin(), header.end());
      datagram.insert(datagram.end(), body.begin(), body.end());
      const size_t count = rng.percent(80) ? datagram.size() - 2 : rng.below(datagram.size() + 8);
      datagram[0] = static_cast<uint8_t>(count >> 8);
      datagram[1] = static_cast<uint8_t>(count);
      RootMessage message;
      uint32_t source = 0, destination = 0;
      decodeChecked(datagram, message, source, destination);
    }
  }
}

// A connection that hands out queued datagrams, cut to the reader's
// capacity as a socket would.
class QueuedConnection final : public kemo::platform::Connection {
 public:
  explicit QueuedConnection(std::deque<Bytes>* queue) : queue_(queue) {}
  bool send(const void*, int) override { return true; }
  int receive(void* buffer, int capacity, uint32_t* senderIpv4) override {
    if (queue_->empty()) return -1;
    const Bytes datagram = std::move(queue_->front());
    queue_->pop_front();
    const size_t length = std::min(datagram.size(), static_cast<size_t>(capacity));
    if (length > 0) std::memcpy(buffer, datagram.data(), length);
    if (senderIpv4 != nullptr) *senderIpv4 = 0x0100007f;
    return static_cast<int>(length);
  }
  int peek(void*, int) override { return -1; }
  bool waitReadable(int, const kemo::platform::WakeSignal*) override { return !queue_->empty(); }

 private:
  std::deque<Bytes>* queue_;
};

// The channel's receive answers what the decoder answers for the bytes that
// fit its buffer, and takes exactly one datagram whatever it held.
TEST(FramingFuzz, ChannelReceivePath) {
  for (const uint64_t seed : kSeeds) {
    Rng rng(seed);
    std::deque<Bytes> queue;
    DatagramChannel channel(std::make_unique<QueuedConnection>(&queue));
    for (int i = 0; i < 500; ++i) {
      SCOPED_TRACE(where(seed, i));
      Bytes datagram = frame(someMessage(rng), someAddress(rng), someAddress(rng));
      if (rng.percent(10)) {
        // Bigger than the receive buffer: the tail is lost on the way in.
        RootMessage big = someMessage(rng);
        big.mutable_settings()->mutable_name()->set_name(std::string(DatagramChannel::kReceiveBufferSize, 'x'));
        datagram = frame(big, 0, 0);
      }
      if (rng.percent(70)) datagram = kemo_test::mutateSome(rng, datagram);
      queue.push_back(datagram);
      queue.push_back(frame(someMessage(rng), 1, 0));  // a good one behind it

      Bytes seen = datagram;
      if (seen.size() > DatagramChannel::kReceiveBufferSize) seen.resize(DatagramChannel::kReceiveBufferSize);
      RootMessage expected;
      uint32_t expectedSource = 0, expectedDestination = 0;
      const bool decodes = seen.size() >= 2 && decodeChecked(seen, expected, expectedSource, expectedDestination);

      RootMessage received;
      uint32_t sender = 0, source = kUntouched, destination = kUntouched;
      ASSERT_EQ(channel.receive(&received, &sender, &source, &destination), decodes);
      if (decodes) {
        EXPECT_EQ(source, expectedSource);
        EXPECT_EQ(destination, expectedDestination);
        EXPECT_EQ(received.SerializeAsString(), expected.SerializeAsString());
      }
      EXPECT_EQ(queue.size(), 1u) << "the good datagram behind it stays queued";
      queue.clear();
    }
  }
}

}  // namespace
