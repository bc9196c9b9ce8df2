// The Windows platform layer, run under the Windows build: the Winsock
// connection against a loopback peer, the adapter-list scan and the line
// separator on standard error. Only the Windows build compiles the tests.
#if defined(_WIN32)

#include <gtest/gtest.h>
#include <io.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/connection.h"
#include "platform/stderr_line.h"
#include "sim/sockets.h"
#include "sim/udp_peer.h"
#include "support/temp_dir.h"

namespace {

using kemo::platform::createUdpConnection;
using kemo::sim::UdpPeer;

// A peer on an ephemeral port of 127.0.0.1, and a connection aimed at it.
struct Loopback {
  UdpPeer peer{"127.0.0.1", 0};
  std::unique_ptr<kemo::platform::Connection> connection =
      createUdpConnection(peer.address(), peer.port(), false);

  // Makes the connection known to the peer (its first send binds it); the
  // peer answers to the sender of what it returns.
  std::optional<kemo::sim::Datagram> introduce() {
    if (!connection || !connection->send("x", 1)) return std::nullopt;
    return peer.receive(2000);
  }
};

TEST(WindowsUdpConnection, SendsAndReadsTheReplyWithItsSender) {
  Loopback link;
  ASSERT_NE(link.connection, nullptr);
  const char hello[] = "hello";
  ASSERT_TRUE(link.connection->send(hello, 5));
  const auto request = link.peer.receive(2000);
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(std::string(request->bytes.begin(), request->bytes.end()), "hello");

  ASSERT_TRUE(link.peer.sendTo(request->fromAddress, request->fromPort, "reply", 5));
  ASSERT_TRUE(link.connection->waitReadable(2000));
  char buffer[16] = {};
  uint32_t sender = 0;
  EXPECT_EQ(link.connection->receive(buffer, sizeof(buffer), &sender), 5);
  EXPECT_EQ(std::string(buffer, 5), "reply");
  EXPECT_EQ(sender, link.peer.addressValue());
}

TEST(WindowsUdpConnection, LongDatagramsAreCutAndEmptyOnesReadAsZero) {
  Loopback link;
  const auto request = link.introduce();
  ASSERT_TRUE(request.has_value());

  const std::string longText(100, 'a');
  ASSERT_TRUE(link.peer.sendTo(request->fromAddress, request->fromPort, longText.data(), longText.size()));
  ASSERT_TRUE(link.connection->waitReadable(2000));
  char small[10];
  EXPECT_EQ(link.connection->peek(small, sizeof(small)), 10);
  uint32_t sender = 0;
  EXPECT_EQ(link.connection->receive(small, sizeof(small), &sender), 10);

  ASSERT_TRUE(link.peer.sendTo(request->fromAddress, request->fromPort, "", 0));
  ASSERT_TRUE(link.connection->waitReadable(2000));
  EXPECT_EQ(link.connection->receive(small, sizeof(small), &sender), 0);
}

TEST(WindowsUdpConnection, WaitReadableTimesOutAndRefusesNegativeTimeouts) {
  Loopback link;
  ASSERT_NE(link.connection, nullptr);
  EXPECT_FALSE(link.connection->waitReadable(0));
  EXPECT_FALSE(link.connection->waitReadable(20));
  EXPECT_FALSE(link.connection->waitReadable(-1));
}

// The waiting receive: what is queued is read at once, nothing arrives
// within a short time-out, a stop (signal raised, connection interrupted)
// ends a long wait in progress, and the interruption every later one, while
// the connection still sends.
TEST(WindowsUdpConnectionThread, ReceiveWithinReadsWaitsAndIsInterrupted) {
  Loopback link;
  const auto request = link.introduce();
  ASSERT_TRUE(request.has_value());
  ASSERT_TRUE(link.peer.sendTo(request->fromAddress, request->fromPort, "abc", 3));
  char buffer[8] = {};
  uint32_t sender = 0;
  bool fromDestination = false;
  EXPECT_EQ(link.connection->receiveWithin(buffer, sizeof(buffer), 2000, nullptr, &sender, &fromDestination), 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  EXPECT_EQ(sender, link.peer.addressValue());
  EXPECT_TRUE(fromDestination);
  EXPECT_LT(link.connection->receiveWithin(buffer, sizeof(buffer), 20, nullptr, &sender, &fromDestination), 0);

  kemo::platform::WakeSignal stop;
  std::atomic<int> result{1};
  std::thread receiver(
      [&] { result = link.connection->receiveWithin(buffer, sizeof(buffer), 60000, &stop, nullptr, nullptr); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto start = std::chrono::steady_clock::now();
  stop.raise();
  link.connection->interruptReceives();
  receiver.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_LT(result.load(), 0);
  EXPECT_LT(link.connection->receiveWithin(buffer, sizeof(buffer), 60000, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(link.connection->send("y", 1));
}

TEST(WindowsUdpConnection, RefusesTextsThatAreNotDottedIpv4) {
  for (const char* text : {"", "localhost", "1.2.3", "256.1.1.1", "::1"}) {
    EXPECT_EQ(createUdpConnection(text, 16665, false), nullptr) << text;
  }
}

TEST(WindowsInterfaceScan, ListsWellFormedPairsWithoutDuplicates) {
  std::vector<kemo::platform::InterfacePair> pairs;
  kemo::platform::scanInterfaces(pairs, nullptr);
  std::set<kemo::platform::InterfacePair> seen;
  for (const auto& pair : pairs) {
    uint32_t value = 0;
    EXPECT_TRUE(kemo::sim::parseIpv4(pair.first, &value)) << pair.first;
    EXPECT_TRUE(kemo::sim::parseIpv4(pair.second, &value)) << pair.second;
    EXPECT_TRUE(seen.insert(pair).second) << pair.first << " listed twice";
  }
}

TEST(WindowsStderrLine, EndsWithTheLineSeparator) {
  kemo_test::TempDir dir;
  const std::string path = dir.file("stderr.txt");
  std::fflush(stderr);
  const int saved = _dup(_fileno(stderr));
  ASSERT_NE(std::freopen(path.c_str(), "w", stderr), nullptr);
  kemo::platform::writeStderrLine("Warning: one line");
  std::fflush(stderr);
  _dup2(saved, _fileno(stderr));
  _close(saved);
  std::ifstream in(path, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, "Warning: one line\r\n");
}

}  // namespace

#endif  // _WIN32
