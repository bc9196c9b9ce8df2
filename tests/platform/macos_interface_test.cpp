// The macOS hardware-address lookup and interface scan on interface lists
// that the BSD shim makes up (KEMO_MACOS_LAYER_ON_LINUX): link-level records
// of every shape, failing queries, and every list released.
#include <gtest/gtest.h>
#include <net/if.h>
#include <net/if_dl.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/bsd_shim/bsd_shim.h"
#include "platform/connection.h"

namespace bsd = kemo_test::bsd_shim;
using kemo::platform::getInterfaceMacAddress;
using kemo::platform::InterfacePair;
using kemo::platform::scanInterfaces;

namespace {

using Bytes = std::vector<uint8_t>;
using Pairs = std::vector<InterfacePair>;

const KemoMacAddress kUntouched = {{0xee, 0xee, 0xee, 0xee, 0xee, 0xee}};
const Bytes kEthernet = {0x3c, 0x22, 0xfb, 0x01, 0x02, 0x9a};
const Bytes kSecondEthernet = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

constexpr unsigned kBroadcast = IFF_UP | IFF_BROADCAST;
constexpr unsigned kLoopback = IFF_UP | IFF_LOOPBACK;

Bytes bytesOf(const KemoMacAddress& mac) { return {mac.bytes, mac.bytes + 6}; }

Bytes concat(const std::string& name, const Bytes& address) {
  Bytes bytes(name.begin(), name.end());
  bytes.insert(bytes.end(), address.begin(), address.end());
  return bytes;
}

// Every case ends with every list released and the host's list served again.
class ServedInterfaces : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(bsd::listsNotReleased(), 0);
    bsd::serveHost();
  }
};

TEST_F(ServedInterfaces, MacLookupReadsTheNamedInterfacesLinkLevelRecord) {
  // Where the name and address start in a record.
  constexpr uint8_t kHead = offsetof(sockaddr_dl, sdl_data);
  struct Case {
    const char* what;
    bsd::Entry entry;
    const char* asked;
    bool found;
    Bytes mac;
  };
  const Case cases[] = {
      {"Ethernet: the six bytes after the name, in order", bsd::link("en0", kBroadcast, kEthernet), "en0", true,
       kEthernet},
      {"a record running past the 12 declared data bytes",
       bsd::link("bridge100", kBroadcast, kSecondEthernet), "bridge100", true, kSecondEthernet},
      {"a record exactly as long as name and address",
       bsd::rawLink("en5", kBroadcast, kHead + 9, 3, 6, concat("en5", kEthernet)), "en5", true, kEthernet},
      {"a record shorter than its lengths",
       bsd::rawLink("en0", kBroadcast, kHead + 7, 3, 6, concat("en0", kEthernet)), "en0", false, {}},
      // The loopback's record holds no address: an all-zero host address
      // would be worse than none.
      {"a link entry without address bytes", bsd::link("lo0", kLoopback, {}), "lo0", false, {}},
      {"a name with address entries but no link entry",
       bsd::ipv4("en0", kBroadcast, "192.168.1.20", "255.255.255.0", "192.168.1.255"), "en0", false, {}},
      {"another interface's record", bsd::link("en1", kBroadcast, kEthernet), "en0", false, {}},
  };
  for (const Case& c : cases) {
    bsd::serve({bsd::ipv4("lo0", kLoopback, "127.0.0.1", "255.0.0.0"), c.entry});
    KemoMacAddress mac = kUntouched;
    EXPECT_EQ(getInterfaceMacAddress(c.asked, &mac), c.found) << c.what;
    EXPECT_EQ(bytesOf(mac), c.found ? c.mac : bytesOf(kUntouched)) << c.what;
    EXPECT_EQ(bsd::listsNotReleased(), 0) << c.what;
  }
}

TEST_F(ServedInterfaces, MacLookupFailsWhenTheInterfaceQueryFails) {
  bsd::serve({bsd::link("en0", kBroadcast, kEthernet)});
  bsd::failCall(1);
  KemoMacAddress mac = kUntouched;
  EXPECT_FALSE(getInterfaceMacAddress("en0", &mac));
  EXPECT_EQ(bytesOf(mac), bytesOf(kUntouched));
  // The next query is answered again.
  EXPECT_TRUE(getInterfaceMacAddress("en0", &mac));
  EXPECT_EQ(bytesOf(mac), kEthernet);
}

// A Mac's list: each interface's link-level entry, then its addresses.
std::vector<bsd::Entry> macHost() {
  return {bsd::link("lo0", kLoopback, {}),
          bsd::ipv4("lo0", kLoopback, "127.0.0.1", "255.0.0.0"),
          bsd::link("en0", kBroadcast, kEthernet),
          bsd::ipv4("en0", kBroadcast, "192.168.1.20", "255.255.255.0", "192.168.1.255"),
          bsd::ipv4("en0", kBroadcast, "192.168.1.21", "255.255.255.0", "192.168.1.255"),
          bsd::link("en1", kBroadcast, kSecondEthernet),
          bsd::ipv4("en1", kBroadcast, "10.0.0.7", "255.0.0.0", "10.255.255.255")};
}

TEST_F(ServedInterfaces, ScanListsLoopbackThenEthernetAndTakesTheFirstEthernetMac) {
  bsd::serve(macHost());
  const int before = bsd::calls();
  Pairs pairs = {{"stale", "entry"}};
  KemoMacAddress mac = kUntouched;
  EXPECT_TRUE(scanInterfaces(pairs, &mac));
  EXPECT_EQ(pairs, (Pairs{{"127.0.0.1", "255.0.0.0"}, {"192.168.1.255", "255.255.255.0"},
                          {"10.255.255.255", "255.0.0.0"}}));
  EXPECT_EQ(bytesOf(mac), kEthernet);
  // The scan's own list, then one list per hardware-address lookup: lo0
  // (no address) and en0; en0's second address repeats a pair and en1 comes
  // after the MAC was found, so neither is asked.
  EXPECT_EQ(bsd::calls() - before, 3);
}

TEST_F(ServedInterfaces, ScanSurvivesFailingQueries) {
  struct Case {
    const char* what;
    int failingCall;  // counted from the scan's own list (1)
    bool listed;
    Bytes mac;
  };
  const Case cases[] = {
      {"the scan's list", 1, false, bytesOf(kUntouched)},
      {"lo0's lookup", 2, true, kEthernet},
      {"en0's lookup: the MAC comes from en1", 3, true, kSecondEthernet},
  };
  for (const Case& c : cases) {
    bsd::serve(macHost());
    bsd::failCall(c.failingCall);
    Pairs pairs = {{"stale", "entry"}};
    KemoMacAddress mac = kUntouched;
    EXPECT_EQ(scanInterfaces(pairs, &mac), c.listed) << c.what;
    EXPECT_EQ(pairs.size(), c.listed ? 3U : 0U) << c.what;
    EXPECT_EQ(bytesOf(mac), c.mac) << c.what;
    EXPECT_EQ(bsd::listsNotReleased(), 0) << c.what;
  }
}

TEST_F(ServedInterfaces, ScanOfAListWithoutIpv4FindsNothing) {
  bsd::serve({bsd::link("lo0", kLoopback, {}), bsd::link("en0", kBroadcast, kEthernet)});
  Pairs pairs = {{"stale", "entry"}};
  KemoMacAddress mac = kUntouched;
  EXPECT_FALSE(scanInterfaces(pairs, &mac));
  EXPECT_TRUE(pairs.empty());
  EXPECT_EQ(bytesOf(mac), bytesOf(kUntouched));

  bsd::serve({});
  EXPECT_FALSE(scanInterfaces(pairs, &mac));
  EXPECT_FALSE(getInterfaceMacAddress("en0", &mac));
}

}  // namespace
