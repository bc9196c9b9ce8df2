// Discovery against simulated modules on loopback, always with explicit
// addresses: what the table learns from replies, the request itself, the
// rate and its pause, the stale rule, and creations waiting for modules.
#include "discovery/lookup.h"
#include "discovery/lookup_entry_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "discovery/group_creation.h"
#include "discovery/group_selection.h"
#include "discovery/lookup_entry_list.h"
#include "discovery/mac_address.h"
#include "sim/simulated_modules.h"
#include "sim/udp_peer.h"
#include "transport/datagram_channel.h"
#include "transport/fixed_delimited_transcoder.h"

using kemo::sim::Bytes;
using kemo::sim::loopbackAddress;
using kemo::sim::RequestKind;
using kemo::sim::SimulatedModule;
using kemo::sim::SimulatedModuleConfig;
using kemo::sim::SimulatedModules;
using kemo::sim::UdpPeer;
using mechabrix::firmware::protos::RootMessage;

namespace kemo_test {
namespace {

using namespace std::chrono_literals;
using kemo::discovery::GroupMembers;
using kemo::discovery::Lookup;
using kemo::discovery::LookupEntry;
using kemo::discovery::LookupEntryTable;
using kemo::discovery::macFromUInt64;
using kemo::discovery::macToUInt64;
using kemo::discovery::Selection;
using kemo::discovery::SelectionOutcome;
using Clock = std::chrono::steady_clock;

SimulatedModuleConfig moduleConfig(int hostByte, uint64_t id, std::string name, std::string family = "Arm") {
  SimulatedModuleConfig c;
  c.hostByte = hostByte;
  c.id = id;
  c.moduleAddress = static_cast<uint32_t>(100 + hostByte);
  c.mac = macFromUInt64(0x021122330000ULL + hostByte);
  c.name = std::move(name);
  c.family = std::move(family);
  return c;
}

// Copies of the table's entries once it holds at least `count` of them.
std::vector<LookupEntry> waitForEntries(const Lookup& lookup, size_t count, std::chrono::milliseconds timeout = 3s) {
  std::vector<LookupEntry> entries;
  lookup.entryTable().awaitEntries(Clock::now() + timeout, [&](const std::vector<LookupEntry>& now) {
    entries = now;
    return entries.size() >= count;
  });
  return entries;
}

// A discovery that talks only to a loopback address where nothing listens.
std::unique_ptr<Lookup> quietLookup() { return Lookup::create({loopbackAddress(250)}); }

const KemoMacAddress kHostMac{{0x02, 0x00, 0x00, 0x00, 0x00, 0x01}};

RootMessage reply(uint64_t id, uint64_t mac) {
  RootMessage r;
  r.set_sender_id(id);
  r.mutable_ethernet_info()->set_mac_address(mac);
  return r;
}

RootMessage namedReply(uint64_t id, uint64_t mac, const std::string& name, const std::string& family) {
  RootMessage r = reply(id, mac);
  r.mutable_settings()->mutable_name()->set_name(name);
  r.mutable_settings()->mutable_name()->set_family(family);
  return r;
}

// Stands in for a group: the members it was made from.
using FakeGroup = std::shared_ptr<GroupMembers>;
const std::function<FakeGroup(const GroupMembers&)> makeFake = [](const GroupMembers& m) {
  return std::make_shared<GroupMembers>(m);
};

TEST(LookupThread, DiscoversModulesAtExplicitAddresses) {
  SimulatedModules modules;
  SimulatedModuleConfig head = moduleConfig(1, 0x1001, "Base");
  head.downstreamId = 0x1002;
  SimulatedModuleConfig tail = moduleConfig(2, 0x1002, "Elbow");
  tail.upstreamId = 0x1001;
  SimulatedModuleConfig other = moduleConfig(3, 0x1003, "Wheel", "Cart");
  std::vector<SimulatedModule*> all = {&modules.add(head), &modules.add(tail), &modules.add(other)};

  std::set<std::string> addresses;
  for (auto* m : all) addresses.insert(m->address());
  addresses.insert(loopbackAddress(249));  // nobody there
  auto lookup = Lookup::create(addresses);
  ASSERT_NE(lookup, nullptr);
  ASSERT_EQ(lookup->targets().size(), 4u);
  for (const auto& target : lookup->targets()) EXPECT_FALSE(target.broadcast) << target.address;

  const auto entries = waitForEntries(*lookup, 3);
  ASSERT_EQ(entries.size(), 3u);
  for (const SimulatedModule* m : all) {
    const auto e = std::find_if(entries.begin(), entries.end(), [&](const LookupEntry& x) { return x.id == m->id(); });
    ASSERT_NE(e, entries.end());
    EXPECT_EQ(e->name, m->name());
    EXPECT_EQ(e->family, m->family());
    EXPECT_EQ(macToUInt64(e->mac), macToUInt64(m->mac()));
    EXPECT_EQ(e->ipAddress, m->address());
    EXPECT_EQ(e->ipv4, m->addressValue());
    EXPECT_EQ(e->moduleAddress, static_cast<int>(m->moduleAddress()));
  }
  lookup->entryTable().withEntriesLocked([](const std::vector<LookupEntry>& table) {
    const auto selection = kemo::discovery::selectConnected(table, "Arm", "Elbow");
    ASSERT_EQ(selection.members.size(), 2u);
    EXPECT_EQ(selection.members[0]->id, 0x1001u);
    EXPECT_EQ(selection.members[1]->id, 0x1002u);
  });

  // The request on the wire, byte for byte, to the broadcast module address.
  const auto received = all[0]->received();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received[0].kind, RequestKind::Discovery);
  EXPECT_EQ(received[0].bytes, (Bytes{0x00, 0x16, 0x20, 0xFF, 0x7F, 0x60, 0x01, 0x68, 0x01, 0xA8, 0x01, 0x01,
                                      0x80, 0x02, 0x01, 0x98, 0x3F, 0x01, 0xA8, 0x3F, 0x01, 0xC0, 0x3F, 0x01}));
}

TEST(LookupThread, BroadcastOnlyForScannedTargets) {
  // The loopback interface's own address is a scanned target; a module's
  // loopback address is not.
  auto lookup = Lookup::create({"127.0.0.1", loopbackAddress(248)});
  ASSERT_NE(lookup, nullptr);
  ASSERT_EQ(lookup->targets().size(), 2u);
  for (const auto& target : lookup->targets()) {
    EXPECT_EQ(target.broadcast, target.address == "127.0.0.1") << target.address;
  }
  // Texts that are no IPv4 address open nothing, and discovery still runs.
  auto odd = Lookup::create({"256.1.1.1", "localhost"});
  ASSERT_NE(odd, nullptr);
  EXPECT_TRUE(odd->targets().empty());
}

TEST(LookupEntryTable, RepliesRefreshOnlyWhatMayChange) {
  LookupEntryTable table;
  table.handleLookupReply(reply(7, 0xAABBCCDDEEFF), 0x0100007f, 5);  // 127.0.0.1, no settings
  RootMessage second = namedReply(7, 0x111111111111, "Knee", "Leg");
  second.mutable_ethernet_info()->set_upstream_id(70);
  second.mutable_ethernet_info()->set_downstream_id(71);
  table.handleLookupReply(second, 0x0200007f, 9);  // 127.0.0.2, another MAC and address
  RootMessage third = reply(7, 0);
  third.mutable_ethernet_info()->set_upstream_id(0);  // zero: keeps the known neighbour
  third.mutable_settings()->mutable_name()->set_family("Leg2");  // family alone
  table.handleLookupReply(third, 0x0200007f, 9);
  // Ignored: no sender_id, no ethernet_info, no MAC.
  RootMessage noId = reply(8, 1);
  noId.clear_sender_id();
  table.handleLookupReply(noId, 1, 1);
  RootMessage noEthernet;
  noEthernet.set_sender_id(9);
  table.handleLookupReply(noEthernet, 1, 1);
  RootMessage noMac = reply(10, 1);
  noMac.mutable_ethernet_info()->clear_mac_address();
  table.handleLookupReply(noMac, 1, 1);

  const std::vector<LookupEntry> entries = table.withEntriesLocked([](const std::vector<LookupEntry>& e) { return e; });
  ASSERT_EQ(entries.size(), 1u);
  const LookupEntry& e = entries[0];
  EXPECT_EQ(macToUInt64(e.mac), 0xAABBCCDDEEFFu);
  EXPECT_EQ(e.moduleAddress, 5);
  EXPECT_EQ(e.ipAddress, "127.0.0.2");
  EXPECT_EQ(e.ipv4, 0x0200007fu);
  EXPECT_EQ(e.name, "Knee");
  EXPECT_EQ(e.family, "Leg2");
  EXPECT_TRUE(e.upstreamKnown);
  EXPECT_EQ(e.upstreamId, 70u);
  EXPECT_TRUE(e.downstreamKnown);
  EXPECT_EQ(e.downstreamId, 71u);
}

TEST(LookupEntryTable, StaleAfterMoreThanFiveWholeSeconds) {
  std::atomic<int64_t> now{1000};
  LookupEntryTable table([&] { return now.load(); });
  table.handleLookupReply(reply(1, 1), 0x0100007f, 1);
  struct Step {
    int64_t at;
    bool heard;
    bool stale;
  };
  const Step steps[] = {{1005, false, false}, {1006, false, true}, {1006, true, false}, {1100, false, true}};
  for (const Step& s : steps) {
    now = s.at;
    if (s.heard) table.handleLookupReply(reply(1, 1), 0x0100007f, 1);
    const auto list = kemo::discovery::snapshotEntries(table);
    ASSERT_EQ(list.records.size(), 1u);
    EXPECT_EQ(list.records[0].stale, s.stale) << "at " << s.at;
  }
  EXPECT_TRUE(kemo::discovery::snapshotEntries(static_cast<const Lookup*>(nullptr)).records.empty());
}

TEST(LookupEntryTable, AFullTableForgetsStaleModulesOrDropsNewOnes) {
  std::atomic<int64_t> now{1000};
  LookupEntryTable table([&] { return now.load(); });
  const size_t cap = LookupEntryTable::kMaxEntries;
  auto ids = [&] {
    return table.withEntriesLocked([](const std::vector<LookupEntry>& e) {
      std::vector<uint64_t> out;
      for (const auto& entry : e) out.push_back(entry.id);
      return out;
    });
  };
  auto size = [&] { return table.withEntriesLocked([](const std::vector<LookupEntry>& e) { return e.size(); }); };
  auto has = [&](uint64_t id) {
    const auto all = ids();
    return std::find(all.begin(), all.end(), id) != all.end();
  };
  // Two modules, then strangers up to the cap, all heard at 1000.
  table.handleLookupReply(namedReply(1, 1, "A", "Arm"), 0x0100007f, 1);
  table.handleLookupReply(namedReply(2, 2, "B", "Arm"), 0x0200007f, 2);
  for (uint64_t id = 100; size() < cap; ++id) table.handleLookupReply(reply(id, id), 0x0900007f, 9);

  // Full of modules still heard: a new one is dropped and counted, a known
  // one is still refreshed.
  now = 1005;
  table.handleLookupReply(reply(50, 50), 0x0900007f, 9);
  table.handleLookupReply(namedReply(1, 1, "A", "Arm"), 0x0100007f, 1);
  EXPECT_EQ(size(), cap);
  EXPECT_FALSE(has(50));
  EXPECT_EQ(table.droppedReplies(), 1u);

  // At 1006 every module last heard at 1000 is stale: the next new module
  // makes them all leave, and the others keep their order.
  now = 1006;
  table.handleLookupReply(reply(51, 51), 0x0900007f, 9);
  EXPECT_EQ(ids(), (std::vector<uint64_t>{1, 51}));
  EXPECT_EQ(table.droppedReplies(), 1u);
  const auto list = kemo::discovery::snapshotEntries(table);
  ASSERT_EQ(list.records.size(), 2u);
  EXPECT_EQ(list.records[0].name, "A");
  EXPECT_FALSE(list.records[0].stale);

  // Full again, and every module heard again later: one that was stale a
  // moment ago no longer leaves, so the new one is dropped.
  for (uint64_t id = 10000; size() < cap; ++id) table.handleLookupReply(reply(id, id), 0x0900007f, 9);
  now = 1010;
  for (const uint64_t id : ids()) table.handleLookupReply(reply(id, id), 0x0900007f, 9);
  now = 1012;
  table.handleLookupReply(reply(52, 52), 0x0900007f, 9);
  EXPECT_FALSE(has(52));
  EXPECT_EQ(table.droppedReplies(), 2u);
  now = 1016;
  table.handleLookupReply(reply(53, 53), 0x0900007f, 9);
  EXPECT_EQ(ids(), (std::vector<uint64_t>{53}));
}

TEST(LookupThread, FrequencyRulesAndPause) {
  SimulatedModules modules;
  SimulatedModule& module = modules.add(moduleConfig(4, 0x4004, "Solo"));
  auto lookup = Lookup::create({module.address()});
  ASSERT_NE(lookup, nullptr);
  EXPECT_EQ(lookup->getLookupFrequency(), 5.0);

  struct Case {
    double set;
    double expected;
  };
  const Case cases[] = {{5000, 1000}, {NAN, 1000}, {INFINITY, 1000}, {-1, 1000}, {20, 20}, {-0.0, 0}};
  for (const Case& c : cases) {
    lookup->setLookupFrequency(c.set);
    EXPECT_EQ(lookup->getLookupFrequency(), c.expected) << c.set;
  }
  EXPECT_FALSE(std::signbit(lookup->getLookupFrequency()));

  // Paused: no request goes out.
  std::this_thread::sleep_for(200ms);
  module.clearReceived();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(module.receivedCount(RequestKind::Discovery), 0u);

  // Resumed after a pause of seven periods and more: the schedule starts
  // again from now instead of sending one request per missed period at once.
  lookup->setLookupFrequency(10);
  EXPECT_TRUE(module.waitForRequests(RequestKind::Discovery, 1, 1s));
  std::this_thread::sleep_for(50ms);
  EXPECT_LE(module.receivedCount(RequestKind::Discovery), 3u);
  EXPECT_TRUE(module.waitForRequests(RequestKind::Discovery, 3, 2s));

  // Stopping a paused discovery wakes its threads.
  lookup->setLookupFrequency(0);
  std::this_thread::sleep_for(150ms);
  lookup.reset();
}

// The framed reply of a module that answers discovery, as the flood sends it.
std::vector<uint8_t> framedReply(const RootMessage& message, uint32_t source) {
  std::vector<uint8_t> bytes(kemo::transport::DatagramChannel::kReceiveBufferSize);
  bytes.resize(kemo::transport::FixedDelimitedTranscoder().encode(message, source, 0, bytes.data(), bytes.size()));
  return bytes;
}

TEST(LookupThread, AFloodOfNewIdsKeepsTheTableBounded) {
  SimulatedModules modules;
  SimulatedModule& a = modules.add(moduleConfig(6, 0x6006, "A"));
  SimulatedModule& b = modules.add(moduleConfig(7, 0x7007, "B"));
  UdpPeer stranger(8);
  auto lookup = Lookup::create({a.address(), b.address(), stranger.address()});
  ASSERT_NE(lookup, nullptr);
  lookup->setLookupFrequency(20);
  ASSERT_EQ(waitForEntries(*lookup, 2).size(), 2u);

  // The stranger answers the lookup's request with replies from ever new
  // sender ids, in bursts, until the test ends.
  const auto request = stranger.receive(3000);
  ASSERT_TRUE(request.has_value());
  struct Flood {
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> sent{0};
    std::thread thread;
    ~Flood() {
      stop = true;
      if (thread.joinable()) thread.join();
    }
  } flood;
  flood.thread = std::thread([&] {
    for (uint64_t id = 0x10000000; !flood.stop; ++id) {
      RootMessage r = namedReply(id, id, "n" + std::to_string(id), "Flood");
      stranger.sendTo(request->fromAddress, request->fromPort, framedReply(r, 200));
      if (++flood.sent % 256 == 0) std::this_thread::sleep_for(2ms);
    }
  });
  const auto& table = lookup->entryTable();
  auto size = [&] { return table.withEntriesLocked([](const std::vector<LookupEntry>& e) { return e.size(); }); };
  const auto deadline = Clock::now() + 30s;
  while (table.droppedReplies() < 1000 && size() <= LookupEntryTable::kMaxEntries && Clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_GE(table.droppedReplies(), 1000u) << flood.sent << " replies sent";
  EXPECT_EQ(kemo::discovery::snapshotEntries(lookup.get()).records.size(), LookupEntryTable::kMaxEntries);

  // While the flood goes on, the modules that answer stay found and a group
  // of them can be made.
  auto group = kemo::discovery::createGroupFromNames(*lookup, {"Arm"}, {"B", "A"}, 5000);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->size(), 2u);
  kemo::groups::releaseGroup(group.release());
  EXPECT_EQ(size(), LookupEntryTable::kMaxEntries);
}

TEST(LookupThread, StopCutsALongPeriodShort) {
  auto lookup = quietLookup();
  ASSERT_NE(lookup, nullptr);
  lookup->setLookupFrequency(1e-300);  // a period longer than any test
  std::this_thread::sleep_for(300ms);  // the current 5 Hz period ends, the long one begins
  const auto start = Clock::now();
  lookup.reset();
  EXPECT_LT(Clock::now() - start, 5s);
}

TEST(LookupEntryTable, WaitForGroupTimeouts) {
  LookupEntryTable table;
  const kemo::discovery::Selector family = [](const std::vector<LookupEntry>& e) {
    return kemo::discovery::selectFamily(e, "Arm");
  };
  const kemo::discovery::Selector impossible = [](const std::vector<LookupEntry>& e) {
    return kemo::discovery::selectMacs(e, {});
  };
  EXPECT_EQ(kemo::discovery::waitForGroup(table, kHostMac, family, 0, makeFake), nullptr);
  // A request that can never be met answers at once even without a limit.
  EXPECT_EQ(kemo::discovery::waitForGroup(table, kHostMac, impossible, -1, makeFake), nullptr);
  const auto start = Clock::now();
  EXPECT_EQ(kemo::discovery::waitForGroup(table, kHostMac, family, 300, makeFake), nullptr);
  EXPECT_GE(Clock::now() - start, 300ms);

  // A creation that the factory refuses is no group.
  table.handleLookupReply(namedReply(1, 1, "A", "Arm"), 0x0100007f, 3);
  const std::function<FakeGroup(const GroupMembers&)> refuse = [](const GroupMembers&) { return FakeGroup{}; };
  EXPECT_EQ(kemo::discovery::waitForGroup(table, kHostMac, family, 0, refuse), nullptr);
  const FakeGroup group = kemo::discovery::waitForGroup(table, kHostMac, family, 0, makeFake);
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->modules.size(), 1u);
  EXPECT_EQ(group->modules[0].ipv4, "127.0.0.1");
  EXPECT_EQ(group->modules[0].moduleAddress, 3u);
  EXPECT_EQ(macToUInt64(group->hostMac), macToUInt64(kHostMac));
}

TEST(LookupEntryTableThread, WaitingCreationWakesOnNewModuleAndOnLateName) {
  LookupEntryTable table;
  const kemo::discovery::Selector pair = [](const std::vector<LookupEntry>& e) {
    return kemo::discovery::selectNames(e, {"Arm"}, {"A", "B"});
  };
  auto waiting = std::async(std::launch::async,
                            [&] { return kemo::discovery::waitForGroup(table, kHostMac, pair, -1, makeFake); });
  table.handleLookupReply(namedReply(1, 1, "A", "Arm"), 0x0100007f, 1);
  EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout);
  // B is first heard without a name; its name arrives with a later reply.
  table.handleLookupReply(reply(2, 2), 0x0200007f, 2);
  EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout);
  table.handleLookupReply(namedReply(2, 2, "B", "Arm"), 0x0200007f, 2);
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  const FakeGroup group = waiting.get();
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->macs.size(), 2u);
  EXPECT_EQ(macToUInt64(group->macs[0]), 1u);
  EXPECT_EQ(macToUInt64(group->macs[1]), 2u);
}

TEST(LookupThread, WaitingCreationMeetsAModuleThatAppearsLater) {
  SimulatedModules modules;
  const std::string address = loopbackAddress(5);
  auto lookup = Lookup::create({address});
  ASSERT_NE(lookup, nullptr);
  lookup->setLookupFrequency(50);
  const kemo::discovery::Selector byName = [](const std::vector<LookupEntry>& e) {
    return kemo::discovery::selectNames(e, {"*"}, {"Late"});
  };
  auto waiting = std::async(std::launch::async, [&] { return kemo::discovery::waitForGroup(*lookup, byName, 10000, makeFake); });
  std::this_thread::sleep_for(200ms);
  modules.add(moduleConfig(5, 0x5005, "Late"));
  ASSERT_EQ(waiting.wait_for(9s), std::future_status::ready);
  const FakeGroup group = waiting.get();
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->modules.size(), 1u);
  EXPECT_EQ(group->modules[0].ipv4, address);
}

}  // namespace
}  // namespace kemo_test
