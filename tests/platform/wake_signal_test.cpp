// The wake signal that socket waits watch beside their socket, on every
// platform layer: raising it ends a wait in progress and every later one,
// and a signal that is not raised leaves the wait to the socket.
#include "platform/wake_signal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/connection.h"
#include "sim/udp_peer.h"

namespace kemo_test {
namespace {

using namespace std::chrono_literals;
using kemo::platform::WakeSignal;
using Clock = std::chrono::steady_clock;
using kemo::sim::UdpPeer;

// A connection aimed at a peer on an ephemeral port of 127.0.0.1, made known
// to it by one datagram (so the peer can answer).
struct Loopback {
  UdpPeer peer{"127.0.0.1", 0};
  std::unique_ptr<kemo::platform::Connection> connection =
      kemo::platform::createUdpConnection(peer.address(), peer.port(), false);
  uint16_t hostPort = 0;

  Loopback() {
    EXPECT_NE(connection, nullptr);
    EXPECT_TRUE(connection->send("x", 1));
    const auto hello = peer.receive(2000);
    EXPECT_TRUE(hello.has_value());
    if (hello) hostPort = hello->fromPort;
  }
};

TEST(WakeSignalThread, RaisingEndsAWaitInProgressAndEveryLaterOne) {
  Loopback link;
  WakeSignal wake;
  EXPECT_FALSE(wake.raised());
  bool readable = true;
  const auto start = Clock::now();
  std::thread waiter([&] { readable = link.connection->waitReadable(3600 * 1000, &wake); });
  std::this_thread::sleep_for(50ms);
  wake.raise();
  waiter.join();
  EXPECT_FALSE(readable);
  EXPECT_TRUE(wake.raised());
  // Raised for good: later waits end at once too, even with data queued,
  // which stays for the next receive.
  ASSERT_TRUE(link.peer.sendTo("127.0.0.1", link.hostPort, "data", 4));
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(link.connection->waitReadable(3600 * 1000, &wake));
  wake.raise();  // again: harmless
  EXPECT_FALSE(link.connection->waitReadable(3600 * 1000, &wake));
  EXPECT_LT(Clock::now() - start, 30s) << "a wait ran to its time-out";
  ASSERT_TRUE(link.connection->waitReadable(2000));
  char buffer[8];
  uint32_t sender = 0;
  EXPECT_EQ(link.connection->receive(buffer, sizeof buffer, &sender), 4);
}

TEST(WakeSignal, AQuietSignalLeavesTheWaitToTheSocket) {
  Loopback link;
  WakeSignal wake;
  EXPECT_FALSE(link.connection->waitReadable(20, &wake));  // watched, not raised: the time-out
  ASSERT_TRUE(link.peer.sendTo("127.0.0.1", link.hostPort, "data", 4));
  EXPECT_TRUE(link.connection->waitReadable(2000, &wake));
  EXPECT_FALSE(link.connection->waitReadable(-1, &wake));
  EXPECT_FALSE(wake.raised());
}

// Raised before any wait watched it: the first watching wait ends at once.
TEST(WakeSignal, RaisedBeforeItIsFirstWatched) {
  Loopback link;
  WakeSignal wake;
  wake.raise();
  const auto start = Clock::now();
  EXPECT_FALSE(link.connection->waitReadable(3600 * 1000, &wake));
  EXPECT_LT(Clock::now() - start, 30s);
  EXPECT_NE(wake.watchHandle(), -1);
}

}  // namespace
}  // namespace kemo_test
