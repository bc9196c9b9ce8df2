#include "platform/posix/udp_connection.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/connection.h"
#include "sim/udp_peer.h"
#include "support/network_namespace.h"

using namespace kemo::platform;

namespace {

using kemo::sim::UdpPeer;

int openDescriptorCount() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
  }
  return count;
}

int descriptorOf(const Connection& connection) {
  return dynamic_cast<const UdpConnection&>(connection).descriptor();
}

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Makes `connection` known to `peer` (its first send binds it to a port) and
// returns the port the peer should answer to.
uint16_t introduce(Connection& connection, const UdpPeer& peer) {
  const uint8_t hello[] = {'h', 'i'};
  EXPECT_TRUE(connection.send(hello, sizeof(hello)));
  const auto datagram = peer.receive(2000);
  EXPECT_TRUE(datagram.has_value());
  return datagram ? datagram->fromPort : 0;
}

TEST(UdpConnectionCreate, RefusesTextsThatAreNotDottedIpv4) {
  const char* texts[] = {"256.1.1.1", "localhost", "", "1.2.3", "::1", "1.2.3.4 ", nullptr};
  for (const char* text : texts) {
    for (bool broadcast : {false, true}) {
      const int before = openDescriptorCount();
      testing::internal::CaptureStderr();
      EXPECT_EQ(createUdpConnection(text, 16665, broadcast), nullptr) << (text ? text : "(null)");
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
      EXPECT_EQ(openDescriptorCount(), before) << "socket left open for " << (text ? text : "(null)");
    }
  }
}

TEST(UdpConnectionCreate, NoSocketLeftWarnsAndGivesNull) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlimit original = limit;
  // Capturing needs descriptors of its own: start it before they run out.
  testing::internal::CaptureStderr();
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 64);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  std::vector<int> fillers;
  for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0; fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
    fillers.push_back(fd);
  }
  const auto connection = createUdpConnection("127.0.0.1", 16665, true);
  for (int fd : fillers) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &original);
  EXPECT_EQ(connection, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: Failed to create a UDP socket.\n");
}

TEST(UdpConnectionCreate, BroadcastOptionOnlyWhenAsked) {
  for (bool broadcast : {false, true}) {
    const auto connection = createUdpConnection(std::string("127.0.0.1"), 16665, broadcast);
    ASSERT_NE(connection, nullptr);
    int value = -1;
    socklen_t length = sizeof(value);
    ASSERT_EQ(::getsockopt(descriptorOf(*connection), SOL_SOCKET, SO_BROADCAST, &value, &length), 0);
    EXPECT_EQ(value != 0, broadcast);
  }
}

TEST(UdpConnectionCreate, DestroyingClosesTheSocket) {
  const int before = openDescriptorCount();
  auto connection = createUdpConnection("127.0.0.1", 16665, true);
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(openDescriptorCount(), before + 1);
  connection.reset();
  EXPECT_EQ(openDescriptorCount(), before);
}

TEST(UdpConnectionLoopback, SendsToItsDestinationAndReadsTheReply) {
  UdpPeer peer(1);
  const auto connection = createUdpConnection(peer.address(), peer.port(), false);
  ASSERT_NE(connection, nullptr);
  const std::vector<uint8_t> request = bytesOf("request");
  ASSERT_TRUE(connection->send(request.data(), static_cast<int>(request.size())));
  const auto received = peer.receive(2000);
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->bytes, request);
  EXPECT_EQ(received->fromAddress, "127.0.0.1");

  ASSERT_TRUE(peer.sendTo(received->fromAddress, received->fromPort, bytesOf("reply!")));
  ASSERT_TRUE(connection->waitReadable(2000));
  char buffer[64] = {};
  EXPECT_EQ(connection->peek(buffer, sizeof(buffer)), 6);
  uint32_t sender = 0;
  EXPECT_EQ(connection->receive(buffer, sizeof(buffer), &sender), 6);
  EXPECT_EQ(std::string(buffer, 6), "reply!");
  EXPECT_EQ(sender, peer.addressValue());
  // Nothing left: an idle socket gives a negative count and no sender.
  sender = 12345;
  EXPECT_LT(connection->receive(buffer, sizeof(buffer), &sender), 0);
  EXPECT_EQ(sender, 0u);
}

TEST(UdpConnectionLoopback, ReceiveCutsLongDatagramsAndReportsEmptyOnes) {
  UdpPeer peer(1);
  const auto connection = createUdpConnection(peer.address(), peer.port(), false);
  ASSERT_NE(connection, nullptr);
  const uint16_t port = introduce(*connection, peer);

  ASSERT_TRUE(peer.sendTo("127.0.0.1", port, std::vector<uint8_t>(100, 0xab)));
  ASSERT_TRUE(peer.sendTo("127.0.0.1", port, nullptr, 0));
  ASSERT_TRUE(connection->waitReadable(2000));
  uint8_t buffer[10];
  uint32_t sender = 0;
  EXPECT_EQ(connection->receive(buffer, sizeof(buffer), &sender), 10);
  EXPECT_EQ(sender, peer.addressValue());
  // The rest of the long datagram is gone; next comes the empty one.
  ASSERT_TRUE(connection->waitReadable(2000));
  sender = 12345;
  EXPECT_EQ(connection->receive(buffer, sizeof(buffer), &sender), 0);
  EXPECT_EQ(sender, 0u);
  EXPECT_FALSE(connection->waitReadable(0));
}

TEST(UdpConnectionLoopback, WaitReadableTimeouts) {
  UdpPeer peer(1);
  const auto connection = createUdpConnection(peer.address(), peer.port(), false);
  ASSERT_NE(connection, nullptr);
  introduce(*connection, peer);
  EXPECT_FALSE(connection->waitReadable(0));
  EXPECT_FALSE(connection->waitReadable(-1));  // never waits for ever
  EXPECT_FALSE(connection->waitReadable(20));
}

// A socket with a pending error counts as readable, as select reports it:
// the receive that follows hands the error over (negative count) instead of
// the wait returning false at once, again and again, with the error left
// pending for the next send.
TEST(UdpConnectionLoopback, PendingSocketErrorCountsAsReadable) {
  uint16_t closedPort = 0;
  {
    UdpPeer gone("127.0.0.1", 0);
    closedPort = gone.port();
  }
  const auto connection = createUdpConnection("127.0.0.1", closedPort, false);
  ASSERT_NE(connection, nullptr);
  // The library's sockets never ask for ICMP errors; the test does, so that
  // the port-unreachable answer leaves an error on the socket.
  const int enable = 1;
  ASSERT_EQ(::setsockopt(descriptorOf(*connection), IPPROTO_IP, IP_RECVERR, &enable, sizeof(enable)), 0);
  const uint8_t byte = 1;
  ASSERT_TRUE(connection->send(&byte, 1));
  EXPECT_TRUE(connection->waitReadable(2000));
  uint8_t buffer[4];
  uint32_t sender = 12345;
  errno = 0;
  EXPECT_LT(connection->receive(buffer, sizeof(buffer), &sender), 0);
  EXPECT_EQ(errno, ECONNREFUSED);
  EXPECT_EQ(sender, 0u);
}

TEST(UdpConnectionLoopback, RefusedSendsReportFalse) {
  // Port 0 is no destination: the system refuses the datagram, and that is
  // not a full buffer worth a retry.
  const auto connection = createUdpConnection("127.0.0.1", 0, false);
  ASSERT_NE(connection, nullptr);
  const uint8_t byte = 1;
  EXPECT_FALSE(connection->send(&byte, 1));
  EXPECT_FALSE(connection->send(nullptr, 5));
  EXPECT_FALSE(connection->send(&byte, -1));
}

// A full send buffer is worth one retry after a pause; when the retry finds
// it still full, the send reports false. A slow queue on a veth device keeps
// the buffer full for as long as the test needs.
TEST(UdpConnectionInNamespace, FullSendBufferGetsOneRetryAfterAPause) {
  KEMO_RUN_IN_NETWORK_NAMESPACE(
      "ip link add kemo0 type veth peer name kemo1\n"
      "ip addr add 10.77.0.1/24 brd + dev kemo0\n"
      "ip link set kemo0 up\n"
      "ip link set kemo1 up\n"
      "tc qdisc add dev kemo0 root tbf rate 8kbit burst 1600 limit 1000000\n");
  const auto connection = createUdpConnection("10.77.0.255", 16665, true);
  ASSERT_NE(connection, nullptr);
  const int small = 4096;
  ASSERT_EQ(::setsockopt(descriptorOf(*connection), SOL_SOCKET, SO_SNDBUF, &small, sizeof(small)), 0);
  const std::vector<uint8_t> datagram(1000, 0x5a);
  bool full = false;
  for (int i = 0; i < 100 && !full; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (connection->send(datagram.data(), static_cast<int>(datagram.size()))) continue;
    full = true;
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50)) << "no pause before the retry";
  }
  EXPECT_TRUE(full) << "the send buffer never filled";
}

// select() cannot watch descriptors at or above FD_SETSIZE (1024); the
// connection must keep working at such numbers.
TEST(UdpConnectionLoopback, WorksWithDescriptorAbove1023) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlimit original = limit;
  constexpr rlim_t kNeeded = 1200;
  if (limit.rlim_cur < kNeeded) {
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < kNeeded) GTEST_SKIP() << "descriptor limit too low";
    limit.rlim_cur = kNeeded;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  }
  // Fill every low descriptor number so the socket lands above 1023.
  std::vector<int> fillers;
  for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0 && fd < 1100;
       fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
    fillers.push_back(fd);
  }
  UdpPeer peer(1);
  auto connection = createUdpConnection(peer.address(), peer.port(), false);
  for (int fd : fillers) ::close(fd);
  ASSERT_NE(connection, nullptr);
  EXPECT_GT(descriptorOf(*connection), 1023);

  const uint16_t port = introduce(*connection, peer);
  EXPECT_FALSE(connection->waitReadable(0));
  ASSERT_TRUE(peer.sendTo("127.0.0.1", port, bytesOf("high")));
  EXPECT_TRUE(connection->waitReadable(2000));
  char buffer[8];
  uint32_t sender = 0;
  EXPECT_EQ(connection->receive(buffer, sizeof(buffer), &sender), 4);
  connection.reset();
  ::setrlimit(RLIMIT_NOFILE, &original);
}

// Both kinds of connection: hearing anyone, and hearing the destination
// alone (a connected socket).
constexpr UdpSenders kSenderKinds[] = {UdpSenders::Anyone, UdpSenders::DestinationOnly};

const char* nameOf(UdpSenders senders) { return senders == UdpSenders::Anyone ? "anyone" : "destination only"; }

TEST(UdpConnectionLoopback, ReceiveWithinReadsWhatIsQueuedAndOtherwiseTimesOut) {
  for (UdpSenders senders : kSenderKinds) {
    SCOPED_TRACE(nameOf(senders));
    UdpPeer peer(1);
    const auto connection = createUdpConnection(peer.address(), peer.port(), false, senders);
    ASSERT_NE(connection, nullptr);
    const uint16_t port = introduce(*connection, peer);
    char buffer[16] = {};
    uint32_t sender = 12345;
    bool fromDestination = true;
    EXPECT_LT(connection->receiveWithin(buffer, sizeof(buffer), 0, nullptr, &sender, &fromDestination), 0);
    EXPECT_EQ(sender, 0u);
    EXPECT_FALSE(fromDestination);
    EXPECT_LT(connection->receiveWithin(buffer, sizeof(buffer), 20, nullptr, &sender, &fromDestination), 0);
    EXPECT_LT(connection->receiveWithin(buffer, sizeof(buffer), -1, nullptr, &sender, &fromDestination), 0);

    ASSERT_TRUE(peer.sendTo("127.0.0.1", port, bytesOf("abc")));
    ASSERT_TRUE(peer.sendTo("127.0.0.1", port, bytesOf("defg")));
    EXPECT_EQ(connection->receiveWithin(buffer, sizeof(buffer), 2000, nullptr, &sender, &fromDestination), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_EQ(sender, peer.addressValue());
    EXPECT_TRUE(fromDestination);
    // Queued already: read without waiting, also with a zero time-out.
    EXPECT_EQ(connection->receiveWithin(buffer, sizeof(buffer), 0, nullptr, &sender, &fromDestination), 4);
    EXPECT_EQ(std::string(buffer, 4), "defg");
  }
}

// A stop (the receiving thread's wake signal raised, and its connection
// interrupted) ends a receive that waits for a long time, at once; after the
// interruption every later one returns at once; the connection still sends.
TEST(UdpConnectionConcurrent, StopEndsReceiveWaitsAtOnceAndForGood) {
  using Clock = std::chrono::steady_clock;
  for (UdpSenders senders : kSenderKinds) {
    SCOPED_TRACE(nameOf(senders));
    UdpPeer peer(1);
    const auto connection = createUdpConnection(peer.address(), peer.port(), false, senders);
    ASSERT_NE(connection, nullptr);
    introduce(*connection, peer);
    WakeSignal stop;
    std::atomic<int> result{1};
    std::atomic<bool> waiting{false};
    std::thread receiver([&] {
      char buffer[8];
      waiting = true;
      result = connection->receiveWithin(buffer, sizeof(buffer), 60000, &stop, nullptr, nullptr);
    });
    while (!waiting) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // well into its wait
    const auto start = Clock::now();
    stop.raise();
    connection->interruptReceives();
    receiver.join();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
    EXPECT_LT(result.load(), 0);

    // The interruption alone ends every later wait.
    const auto later = Clock::now();
    char buffer[8];
    uint32_t sender = 1;
    EXPECT_LT(connection->receiveWithin(buffer, sizeof(buffer), 60000, nullptr, &sender, nullptr), 0);
    EXPECT_LT(Clock::now() - later, std::chrono::seconds(30));
    EXPECT_EQ(sender, 0u);

    const std::vector<uint8_t> after = bytesOf("still sends");
    ASSERT_TRUE(connection->send(after.data(), static_cast<int>(after.size())));
    const auto received = peer.receive(2000);
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(received->bytes, after);
  }
}

// A connection that hears its destination alone never reads what others
// send to its port; one that hears anyone reads it and tells it apart.
TEST(UdpConnectionLoopback, DestinationOnlyHearsNobodyElse) {
  for (UdpSenders senders : kSenderKinds) {
    SCOPED_TRACE(nameOf(senders));
    UdpPeer peer(1);
    UdpPeer other(2);
    UdpPeer otherPort{peer.address(), 0};
    const auto connection = createUdpConnection(peer.address(), peer.port(), false, senders);
    ASSERT_NE(connection, nullptr);
    const uint16_t port = introduce(*connection, peer);
    ASSERT_TRUE(other.sendTo("127.0.0.1", port, bytesOf("other")));
    ASSERT_TRUE(otherPort.sendTo("127.0.0.1", port, bytesOf("port")));
    ASSERT_TRUE(peer.sendTo("127.0.0.1", port, bytesOf("peer")));
    std::vector<std::pair<std::string, bool>> heard;
    char buffer[16];
    for (int n = 0; n < 3; ++n) {
      bool fromDestination = false;
      const int count = connection->receiveWithin(buffer, sizeof(buffer), 500, nullptr, nullptr, &fromDestination);
      if (count < 0) break;
      heard.emplace_back(std::string(buffer, static_cast<size_t>(count)), fromDestination);
    }
    using Heard = std::vector<std::pair<std::string, bool>>;
    if (senders == UdpSenders::DestinationOnly) {
      EXPECT_EQ(heard, (Heard{{"peer", true}}));
    } else {
      EXPECT_EQ(heard, (Heard{{"other", false}, {"port", false}, {"peer", true}}));
    }
  }
}

// Where nothing listens, the system answers each datagram with a refusal,
// which a connected socket would report at its next send. Each datagram
// still goes out, as from an unconnected socket, and a waiting receive
// hands the refusal over instead of hanging.
TEST(UdpConnectionLoopback, RefusalsOfEarlierDatagramsDoNotFailLaterSends) {
  uint16_t closedPort = 0;
  {
    UdpPeer gone("127.0.0.1", 0);
    closedPort = gone.port();
  }
  for (UdpSenders senders : kSenderKinds) {
    SCOPED_TRACE(nameOf(senders));
    const auto connection = createUdpConnection("127.0.0.1", closedPort, false, senders);
    ASSERT_NE(connection, nullptr);
    const uint8_t byte = 1;
    for (int i = 0; i < 5; ++i) {
      EXPECT_TRUE(connection->send(&byte, 1)) << i;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    uint8_t buffer[4];
    EXPECT_LT(connection->receiveWithin(buffer, sizeof(buffer), 200, nullptr, nullptr, nullptr), 0);
  }
}

// One thread sends while another waits and receives on the same connection,
// as the feedback path does.
TEST(UdpConnectionConcurrent, SendAndReceiveFromTwoThreads) {
  UdpPeer peer(1);
  const auto connection = createUdpConnection(peer.address(), peer.port(), false);
  ASSERT_NE(connection, nullptr);
  constexpr int kCount = 200;
  std::thread echo([&] {
    for (int i = 0; i < kCount; ++i) {
      const auto datagram = peer.receive(2000);
      if (!datagram) return;
      peer.sendTo(datagram->fromAddress, datagram->fromPort, datagram->bytes);
    }
  });
  std::thread sender([&] {
    for (int i = 0; i < kCount; ++i) {
      const uint32_t value = static_cast<uint32_t>(i);
      connection->send(&value, sizeof(value));
      if (i % 20 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  int received = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (received < kCount && std::chrono::steady_clock::now() < deadline) {
    if (!connection->waitReadable(100)) continue;
    uint32_t value = 0;
    uint32_t from = 0;
    if (connection->receive(&value, sizeof(value), &from) == 4) {
      EXPECT_EQ(from, peer.addressValue());
      ++received;
    }
  }
  sender.join();
  echo.join();
  // Loopback does not lose datagrams at this pace.
  EXPECT_EQ(received, kCount);
}

}  // namespace
