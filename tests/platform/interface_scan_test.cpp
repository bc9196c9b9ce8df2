// The interface scan reads the host's whole interface list, so every case
// runs in a network namespace the test builds for itself.
#include <gtest/gtest.h>
#include <net/if.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/connection.h"
#include "sim/udp_peer.h"
#include "support/network_namespace.h"
#include "transport/interface_targets.h"

using namespace kemo::platform;

namespace {

using Pairs = std::vector<InterfacePair>;

const KemoMacAddress kUntouched = {{0xee, 0xee, 0xee, 0xee, 0xee, 0xee}};

std::vector<uint8_t> bytesOf(const KemoMacAddress& mac) { return {mac.bytes, mac.bytes + 6}; }

// Two veth ends with fixed numbers and hardware addresses, so that the
// system lists them in a known order after lo.
const char* const kVethPair =
    "ip link add kemo0 index 10 address 02:00:00:00:00:01 type veth "
    "peer name kemo1 index 11 address 02:00:00:00:00:02\n";

TEST(InterfaceScanInNamespace, LoopbackOnly) {
  KEMO_RUN_IN_NETWORK_NAMESPACE("");
  Pairs pairs = {{"stale", "entry"}};
  KemoMacAddress mac = kUntouched;
  EXPECT_TRUE(scanInterfaces(pairs, &mac));
  EXPECT_EQ(pairs, (Pairs{{"127.0.0.1", "255.0.0.0"}}));
  // The loopback has no Ethernet address to give.
  EXPECT_EQ(bytesOf(mac), bytesOf(kUntouched));
}

TEST(InterfaceScanInNamespace, NoIpv4InterfaceFailsWithWarning) {
  KEMO_RUN_IN_NETWORK_NAMESPACE(std::string(kVethPair) + "ip addr flush dev lo\n");
  Pairs pairs = {{"stale", "entry"}};
  KemoMacAddress mac = kUntouched;
  EXPECT_FALSE(scanInterfaces(pairs, &mac));
  EXPECT_TRUE(pairs.empty());
  EXPECT_EQ(bytesOf(mac), bytesOf(kUntouched));

  testing::internal::CaptureStderr();
  EXPECT_FALSE(kemo::transport::scanInterfacesOrWarn(pairs, &mac));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: No network interfaces found\n");
}

TEST(InterfaceScanInNamespace, VethWithBroadcastGivesBroadcastTargetsAndMac) {
  // kemo1 stays down: requests sent there would go nowhere, so it is not
  // listed.
  KEMO_RUN_IN_NETWORK_NAMESPACE(std::string(kVethPair) +
                                "ip addr add 10.77.0.1/24 brd + dev kemo0\n"
                                "ip addr add 10.78.1.1/16 brd + dev kemo1\n"
                                "ip link set kemo0 up\n");
  Pairs pairs;
  KemoMacAddress mac = kUntouched;
  EXPECT_TRUE(scanInterfaces(pairs, &mac));
  EXPECT_EQ(pairs, (Pairs{{"127.0.0.1", "255.0.0.0"}, {"10.77.0.255", "255.255.255.0"}}));
  // lo comes first but is no Ethernet device; kemo0 is the first that is.
  EXPECT_EQ(bytesOf(mac), (std::vector<uint8_t>{0x02, 0, 0, 0, 0, 0x01}));

  testing::internal::CaptureStderr();
  EXPECT_TRUE(kemo::transport::scanInterfacesOrWarn(pairs, &mac));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(InterfaceScanInNamespace, DuplicateSubnetsGiveOnePair) {
  KEMO_RUN_IN_NETWORK_NAMESPACE(std::string(kVethPair) +
                                "ip addr add 10.77.0.1/24 brd + dev kemo0\n"
                                "ip addr add 10.77.0.2/24 brd + dev kemo0\n"
                                "ip addr add 10.77.0.3/24 brd + dev kemo1\n"
                                "ip link set kemo0 up\n"
                                "ip link set kemo1 up\n");
  Pairs pairs;
  KemoMacAddress mac = kUntouched;
  EXPECT_TRUE(scanInterfaces(pairs, &mac));
  EXPECT_EQ(pairs, (Pairs{{"127.0.0.1", "255.0.0.0"}, {"10.77.0.255", "255.255.255.0"}}));
  EXPECT_EQ(bytesOf(mac), (std::vector<uint8_t>{0x02, 0, 0, 0, 0, 0x01}));
}

TEST(InterfaceScanInNamespace, PointToPointInterfacesAreSkipped) {
  KEMO_RUN_IN_NETWORK_NAMESPACE(
      "ip tuntap add dev kemotun mode tun\n"
      "ip addr add 10.79.0.1 peer 10.79.0.2 dev kemotun\n");
  Pairs pairs;
  KemoMacAddress mac = kUntouched;
  EXPECT_TRUE(scanInterfaces(pairs, &mac));
  EXPECT_EQ(pairs, (Pairs{{"127.0.0.1", "255.0.0.0"}}));
}

TEST(InterfaceMacAddressInNamespace, EthernetOnlyAndNamesThatFit) {
  KEMO_RUN_IN_NETWORK_NAMESPACE(std::string(kVethPair));
  struct Case {
    const char* name;
    bool found;
  };
  const Case cases[] = {
      {"kemo1", true},
      {"lo", false},                // not Ethernet
      {"nonexistent0", false},
      {"", false},
      {"aaaaaaaaaaaaaaaa", false},  // 16 characters never fit a request
  };
  for (const Case& c : cases) {
    KemoMacAddress mac = kUntouched;
    EXPECT_EQ(getInterfaceMacAddress(c.name, &mac), c.found) << c.name;
    EXPECT_EQ(bytesOf(mac), c.found ? (std::vector<uint8_t>{0x02, 0, 0, 0, 0, 0x02}) : bytesOf(kUntouched)) << c.name;
  }
  KemoMacAddress mac = kUntouched;
  EXPECT_FALSE(getInterfaceMacAddress(nullptr, &mac));
}

TEST(BroadcastInNamespace, BroadcastNeedsTheOptionAndReachesTheSubnet) {
  KEMO_RUN_IN_NETWORK_NAMESPACE(std::string(kVethPair) +
                                "ip addr add 10.77.0.1/24 brd + dev kemo0\n"
                                "ip addr add 10.77.0.2/24 dev kemo1\n"
                                "ip link set kemo0 up\n"
                                "ip link set kemo1 up\n");
  // A module listening on every address of the namespace.
  kemo::sim::UdpPeer module("0.0.0.0", 16665);
  const uint8_t request[] = {0x00, 0x00};

  const auto plain = createUdpConnection("10.77.0.255", 16665, false);
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(plain->send(request, sizeof(request)));  // the system wants SO_BROADCAST

  const auto broadcast = createUdpConnection("10.77.0.255", 16665, true);
  ASSERT_NE(broadcast, nullptr);
  ASSERT_TRUE(broadcast->send(request, sizeof(request)));
  const auto received = module.receive(2000);
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->bytes, (std::vector<uint8_t>{0x00, 0x00}));
}

}  // namespace
