#include "transport/datagram_channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Core.pb.h"
#include "sim/udp_peer.h"
#include "transport/fixed_delimited_transcoder.h"

namespace {

using kemo::transport::DatagramChannel;
using kemo::transport::FixedDelimitedTranscoder;
using kemo::sim::UdpPeer;
using mechabrix::firmware::protos::RootMessage;
using Bytes = std::vector<uint8_t>;

Bytes frame(const RootMessage& message, uint32_t source, uint32_t destination) {
  Bytes buffer(70000);
  buffer.resize(FixedDelimitedTranscoder().encode(message, source, destination, buffer.data(), buffer.size()));
  return buffer;
}

// A channel aimed at a peer that plays the module; the first send tells the
// peer where to answer.
struct ChannelToPeer {
  UdpPeer peer{1};
  DatagramChannel channel{kemo::platform::createUdpConnection(peer.address(), peer.port(), false)};
  uint16_t hostPort = 0;

  void introduce() {
    RootMessage hello;
    ASSERT_TRUE(channel.send(hello, 0, 7));
    const auto datagram = peer.receive(2000);
    ASSERT_TRUE(datagram.has_value());
    hostPort = datagram->fromPort;
  }
  void answer(const Bytes& bytes) { ASSERT_TRUE(peer.sendTo("127.0.0.1", hostPort, bytes)); }
};

TEST(DatagramChannelLoopback, SendsOneFramedDatagram) {
  ChannelToPeer link;
  RootMessage message;
  message.set_sender_id(42);
  ASSERT_TRUE(link.channel.send(message, 0, 5));
  const auto datagram = link.peer.receive(2000);
  ASSERT_TRUE(datagram.has_value());
  EXPECT_EQ(datagram->bytes, (Bytes{0x00, 0x04, 0x20, 0x05, 0x08, 0x2a}));
}

TEST(DatagramChannelLoopback, RefusesWhatCannotBeFramed) {
  ChannelToPeer link;
  RootMessage message;
  message.mutable_settings()->mutable_name()->set_name(std::string(70000, 'x'));
  EXPECT_FALSE(link.channel.send(message, 0, 5));
  EXPECT_FALSE(link.peer.receive(50).has_value()) << "nothing may go out";

  DatagramChannel orphan(nullptr);
  RootMessage reply;
  EXPECT_FALSE(orphan.send(RootMessage(), 0, 5));
  EXPECT_FALSE(orphan.receiveWithin(&reply, nullptr, nullptr, nullptr, 0));
}

TEST(DatagramChannelLoopback, ReceivesAddressesAndSender) {
  ChannelToPeer link;
  link.introduce();
  RootMessage reply;
  reply.set_sender_id(1234);
  link.answer(frame(reply, 200, 0));

  RootMessage received;
  uint32_t sender = 0, source = 99, destination = 99;
  ASSERT_TRUE(link.channel.receiveWithin(&received, &sender, &source, &destination, 2000));
  EXPECT_EQ(received.sender_id(), 1234u);
  EXPECT_EQ(sender, link.peer.addressValue());
  EXPECT_EQ(source, 200u);
  EXPECT_EQ(destination, 0u);
  // Nothing queued: no wait means no message.
  EXPECT_FALSE(link.channel.receive(&received, &sender, &source, &destination));
  EXPECT_FALSE(link.channel.receiveWithin(&received, &sender, &source, &destination, 10));
}

TEST(DatagramChannelLoopback, ShortDatagramsAreNoMessage) {
  ChannelToPeer link;
  link.introduce();
  RootMessage good;
  good.set_sender_id(5);
  link.answer({0x00});
  link.answer(frame(good, 3, 0));
  RootMessage received;
  uint32_t source = 0;
  ASSERT_TRUE(link.peer.receive(0) == std::nullopt);
  EXPECT_FALSE(link.channel.receiveWithin(&received, nullptr, &source, nullptr, 2000));
  // A too-short datagram is not a decode failure: what follows still counts.
  ASSERT_TRUE(link.channel.receiveWithin(&received, nullptr, &source, nullptr, 2000));
  EXPECT_EQ(received.sender_id(), 5u);
  EXPECT_EQ(source, 3u);
}

// A datagram that does not decode is dropped alone: whoever wrote it (on a
// discovery socket, any host of the network) cannot cost the good datagrams
// queued behind it.
TEST(DatagramChannelLoopback, UndecodableDatagramIsDroppedAlone) {
  struct Case {
    const char* what;
    Bytes bad;
  };
  RootMessage big;
  big.mutable_settings()->mutable_name()->set_name(std::string(3000, 'n'));
  const Case cases[] = {
      {"length beyond the datagram", {0x00, 0x09, 0x08}},
      {"body that does not parse", {0x00, 0x02, 0x0f, 0x01}},
      // Cut to the 2048-byte receive buffer, its count no longer fits.
      {"larger than the receive buffer", frame(big, 3, 0)},
  };
  for (const Case& c : cases) {
    ChannelToPeer link;
    link.introduce();
    RootMessage good;
    good.set_sender_id(77);
    link.answer(c.bad);
    link.answer(frame(good, 3, 0));
    link.answer(frame(good, 3, 0));
    RootMessage received;
    EXPECT_FALSE(link.channel.receiveWithin(&received, nullptr, nullptr, nullptr, 2000)) << c.what;
    for (int i = 0; i < 2; ++i) {
      received.Clear();
      ASSERT_TRUE(link.channel.receiveWithin(&received, nullptr, nullptr, nullptr, 2000))
          << c.what << ": good datagram " << i << " queued behind the bad one was lost";
      EXPECT_EQ(received.sender_id(), 77u);
    }
  }
}

// A peer-only receive takes replies from the connection's own destination
// alone; strangers (another address, or the peer's address from another
// port) are dropped undecoded and cannot drain the peer's queued replies.
TEST(DatagramChannelLoopback, PeerReceiveDropsStrangersOnly) {
  ChannelToPeer link;
  link.introduce();
  UdpPeer otherAddress{2};
  UdpPeer otherPort{link.peer.address(), 0};
  RootMessage forged;
  forged.set_sender_id(666);
  RootMessage good;
  good.set_sender_id(77);
  for (const UdpPeer* stranger : {&otherAddress, &otherPort}) {
    ASSERT_TRUE(stranger->sendTo("127.0.0.1", link.hostPort, Bytes{0x00, 0x09, 0x08}));
    ASSERT_TRUE(stranger->sendTo("127.0.0.1", link.hostPort, frame(forged, 3, 0)));
  }
  link.answer(frame(good, 3, 0));

  RootMessage received;
  uint32_t source = 0, destination = 99;
  int dropped = 0;
  while (!link.channel.receiveFromPeerWithin(&received, &source, &destination, 2000)) {
    ASSERT_LE(++dropped, 4) << "the peer's reply was lost";
  }
  EXPECT_EQ(dropped, 4);
  EXPECT_EQ(received.sender_id(), 77u);
  EXPECT_EQ(source, 3u);
  EXPECT_EQ(destination, 0u);
  EXPECT_FALSE(link.channel.receiveFromPeerWithin(&received, &source, &destination, 10));
}

// From its one peer, a datagram that does not decode is dropped alone: the
// good replies queued behind it in the same burst are still read.
TEST(DatagramChannelLoopback, PeerReceiveDropsOnlyTheUndecodableDatagram) {
  ChannelToPeer link;
  link.introduce();
  RootMessage good;
  good.set_sender_id(77);
  link.answer({0x00, 0x09, 0x08});            // length beyond the datagram
  link.answer({0x00, 0x02, 0x0f, 0x01});      // body that does not parse
  link.answer(frame(good, 3, 0));
  link.answer(frame(good, 3, 0));

  RootMessage received;
  uint32_t source = 0, destination = 99;
  EXPECT_FALSE(link.channel.receiveFromPeerWithin(&received, &source, &destination, 2000));
  EXPECT_FALSE(link.channel.receiveFromPeerWithin(&received, &source, &destination, 2000));
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(link.channel.receiveFromPeerWithin(&received, &source, &destination, 2000)) << i;
    EXPECT_EQ(received.sender_id(), 77u);
    EXPECT_EQ(source, 3u);
  }
  EXPECT_FALSE(link.channel.receiveFromPeerWithin(&received, &source, &destination, 10));
}

// A receiver waiting for its peer is woken by its owner's signal long before
// its time-out, also before the socket ever sent (and so had a port); the
// wake-up is no message, and a raised signal ends later waits at once.
TEST(DatagramChannelConcurrent, RaisedWakeEndsAWaitingReceive) {
  for (const bool introduced : {false, true}) {
    SCOPED_TRACE(introduced);
    ChannelToPeer link;
    if (introduced) link.introduce();
    kemo::platform::WakeSignal wake;
    bool received = true;
    const auto start = std::chrono::steady_clock::now();
    std::thread receiver([&] {
      RootMessage message;
      received = link.channel.receiveFromPeerWithin(&message, nullptr, nullptr, 20000, &wake);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    wake.raise();
    receiver.join();
    EXPECT_FALSE(received);
    RootMessage message;
    EXPECT_FALSE(link.channel.receiveWithin(&message, nullptr, nullptr, nullptr, 20000, &wake));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "a wait ran to its time-out";
    EXPECT_FALSE(link.peer.receive(50).has_value()) << "the wake-up must not reach the peer";
  }
}

// Senders on several threads share the channel's one send buffer.
TEST(DatagramChannelConcurrent, SendsFromManyThreadsStayWhole) {
  ChannelToPeer link;
  constexpr int kThreads = 4;
  constexpr int kPerThread = 100;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&link, t] {
      RootMessage message;
      message.mutable_settings()->mutable_name()->set_name(std::string(200, static_cast<char>('a' + t)));
      for (int i = 0; i < kPerThread; ++i) link.channel.send(message, 0, static_cast<uint32_t>(t + 1));
    });
  }
  // Loopback may drop datagrams when the peer falls behind; every one that
  // arrives must be one message whole.
  int whole = 0;
  int received = 0;
  for (; received < kThreads * kPerThread; ++received) {
    const auto datagram = link.peer.receive(1000);
    if (!datagram) break;
    RootMessage message;
    uint32_t destination = 0;
    ASSERT_TRUE(FixedDelimitedTranscoder().decode(datagram->bytes.data(), datagram->bytes.size(), &message, nullptr,
                                                  &destination));
    const std::string expected(200, static_cast<char>('a' + destination - 1));
    if (message.settings().name().name() == expected) ++whole;
  }
  for (std::thread& sender : senders) sender.join();
  EXPECT_GT(received, 0);
  EXPECT_EQ(whole, received);
}

}  // namespace
