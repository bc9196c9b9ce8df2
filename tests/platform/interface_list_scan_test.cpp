// The scan's rules on synthetic interface lists, including entries that no
// real host is willing to produce on demand.
#include "platform/posix/interface_scan.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <deque>
#include <string>
#include <vector>

using namespace kemo::platform;

namespace {

using Pairs = std::vector<InterfacePair>;

// Owns the storage behind a chain of ifaddrs entries.
class InterfaceList {
 public:
  struct Entry {
    const char* name;
    unsigned flags;
    const char* address;    // null: no address
    const char* netmask;    // null: none; "unspec": one of no family
    const char* broadcast;  // null: none
    int family = AF_INET;
  };

  void add(const Entry& e) {
    ifaddrs& node = nodes_.emplace_back();
    node.ifa_name = const_cast<char*>(e.name);
    node.ifa_flags = e.flags;
    node.ifa_addr = socketAddress(e.address, e.family);
    node.ifa_netmask = socketAddress(e.netmask, AF_INET);
    node.ifa_broadaddr = socketAddress(e.broadcast, AF_INET);
    if (nodes_.size() > 1) nodes_[nodes_.size() - 2].ifa_next = &node;
  }
  const ifaddrs* head() const { return nodes_.empty() ? nullptr : &nodes_.front(); }

 private:
  sockaddr* socketAddress(const char* text, int family) {
    if (text == nullptr) return nullptr;
    sockaddr_in& address = addresses_.emplace_back();
    address.sin_family = static_cast<sa_family_t>(std::string(text) == "unspec" ? AF_UNSPEC : family);
    inet_pton(AF_INET, text, &address.sin_addr);
    return reinterpret_cast<sockaddr*>(&address);
  }

  std::deque<ifaddrs> nodes_;
  std::deque<sockaddr_in> addresses_;
};

constexpr unsigned kBroadcast = IFF_UP | IFF_BROADCAST;
constexpr unsigned kLoopback = IFF_UP | IFF_LOOPBACK;
constexpr unsigned kPointToPoint = IFF_UP | IFF_POINTOPOINT;

// A MAC lookup that records whom it was asked about and answers for the
// interfaces it knows.
struct RecordingLookup {
  std::vector<std::string> asked;
  std::vector<std::string> ethernet;
  MacLookup function() {
    return [this](const char* name, KemoMacAddress* mac) {
      asked.emplace_back(name);
      for (size_t i = 0; i < ethernet.size(); ++i) {
        if (ethernet[i] == name) {
          *mac = KemoMacAddress{{0x02, 0, 0, 0, 0, static_cast<uint8_t>(i + 1)}};
          return true;
        }
      }
      return false;
    };
  }
};

const KemoMacAddress kUntouched = {{0xee, 0xee, 0xee, 0xee, 0xee, 0xee}};

TEST(InterfaceListScan, TargetsNetmasksAndMacOrder) {
  InterfaceList list;
  list.add({"lo", kLoopback, "127.0.0.1", "255.0.0.0", nullptr});
  list.add({"eth0", kBroadcast, nullptr, nullptr, nullptr});                              // no address
  list.add({"eth9", IFF_BROADCAST, "172.16.0.1", "255.255.0.0", "172.16.255.255"});       // down
  list.add({"eth0", kBroadcast, "::1", "255.255.255.0", "10.0.0.255", AF_INET6});         // not IPv4
  list.add({"tun0", kPointToPoint, "10.8.0.1", "255.255.255.255", "10.8.0.2"});           // neither flag
  list.add({"eth1", kBroadcast, "192.168.1.20", "255.255.255.0", nullptr});               // no broadcast
  list.add({"wlan0", kBroadcast, "192.168.1.20", "unspec", "192.168.1.255"});             // netmask unwritable
  list.add({"eth2", kBroadcast, "192.168.1.20", "255.255.255.0", "192.168.1.255"});
  list.add({"eth3", kBroadcast, "192.168.1.21", "255.255.255.0", "192.168.1.255"});       // same subnet
  list.add({"eth4", kBroadcast | IFF_LOOPBACK, "10.1.2.3", "255.255.0.0", "10.1.255.255"});  // broadcast wins
  list.add({"lo", kLoopback, "127.0.0.1", "255.0.0.0", nullptr});                          // repeat

  RecordingLookup lookup;
  lookup.ethernet = {"eth2", "eth3", "eth4"};
  Pairs pairs = {{"stale", "entry"}};
  KemoMacAddress mac = kUntouched;
  EXPECT_TRUE(scanInterfaceList(list.head(), pairs, &mac, lookup.function()));
  EXPECT_EQ(pairs, (Pairs{{"127.0.0.1", "255.0.0.0"},
                          {"192.168.1.255", "255.255.255.0"},
                          {"10.1.255.255", "255.255.0.0"}}));
  // Asked in order: lo (new pair), wlan0 (no pair, but still an interface),
  // eth2 (new pair, answers); nobody after the first answer.
  EXPECT_EQ(lookup.asked, (std::vector<std::string>{"lo", "wlan0", "eth2"}));
  EXPECT_EQ(mac.bytes[5], 1);
}

TEST(InterfaceListScan, RepeatedPairsAskForNoMac) {
  InterfaceList list;
  list.add({"eth0", kBroadcast, "192.168.1.20", "255.255.255.0", "192.168.1.255"});
  list.add({"eth1", kBroadcast, "192.168.1.30", "255.255.255.0", "192.168.1.255"});
  list.add({"eth2", kBroadcast, "192.168.2.30", "255.255.255.0", "192.168.2.255"});
  RecordingLookup lookup;
  lookup.ethernet = {"eth1", "eth2"};
  Pairs pairs;
  KemoMacAddress mac = kUntouched;
  EXPECT_TRUE(scanInterfaceList(list.head(), pairs, &mac, lookup.function()));
  EXPECT_EQ(pairs.size(), 2u);
  EXPECT_EQ(lookup.asked, (std::vector<std::string>{"eth0", "eth2"}));
  EXPECT_EQ(mac.bytes[5], 2);
}

TEST(InterfaceListScan, NothingUsable) {
  InterfaceList list;
  list.add({"tun0", kPointToPoint, "10.8.0.1", "255.255.255.255", "10.8.0.2"});
  list.add({"eth0", kBroadcast, "::1", "ffff::", "::2", AF_INET6});
  RecordingLookup lookup;
  Pairs pairs = {{"stale", "entry"}};
  KemoMacAddress mac = kUntouched;
  EXPECT_FALSE(scanInterfaceList(list.head(), pairs, &mac, lookup.function()));
  EXPECT_TRUE(pairs.empty());
  EXPECT_TRUE(lookup.asked.empty());
  EXPECT_FALSE(scanInterfaceList(nullptr, pairs, &mac, lookup.function()));
  // No MAC wanted: the scan still lists pairs.
  InterfaceList loopback;
  loopback.add({"lo", kLoopback, "127.0.0.1", "255.0.0.0", nullptr});
  EXPECT_TRUE(scanInterfaceList(loopback.head(), pairs, nullptr, lookup.function()));
  EXPECT_TRUE(lookup.asked.empty());
}

}  // namespace
