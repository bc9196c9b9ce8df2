// The lookup exports: handle rules, status precedence, entry-list snapshots,
// and the paths that scan every interface or broadcast, which run only in a
// network namespace the test builds for itself.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "discovery/mac_address.h"
#include "kemo.h"
#include "sim/simulated_modules.h"
#include "sim/udp_peer.h"
#include "support/network_namespace.h"

using kemo::sim::loopbackAddress;
using kemo::sim::RequestKind;
using kemo::sim::SimulatedModule;
using kemo::sim::SimulatedModuleConfig;
using kemo::sim::SimulatedModules;

namespace kemo_test {
namespace {

using namespace std::chrono_literals;

// The host byte also sets the module address and the end of the MAC, so modules with different
// host bytes differ in both: 11 gives a MAC ending in AB. The family is the same for all.
SimulatedModuleConfig moduleConfig(int hostByte, uint64_t id, std::string name) {
  SimulatedModuleConfig c;
  c.hostByte = hostByte;
  c.id = id;
  c.moduleAddress = static_cast<uint32_t>(hostByte);
  c.mac = kemo::discovery::macFromUInt64(0x0200000000A0ULL + hostByte);
  c.name = std::move(name);
  c.family = "Fam";
  return c;
}

// An entry list of the lookup once it lists `count` modules (or after the
// time-out). The caller releases it.
KemoLookupEntryListPtr waitForList(KemoLookupPtr lookup, size_t count, std::chrono::milliseconds timeout = 3s) {
  // A steady clock keeps the time-out right even if the system time is changed meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // A list does not grow after it is made, so each try needs a new one.
    KemoLookupEntryListPtr list = kemoCreateLookupEntryList(lookup);
    // The list is returned on time-out too, possibly too short, so callers must check its size
    // before they index it.
    if (kemoLookupEntryListGetSize(list) >= count || std::chrono::steady_clock::now() >= deadline) return list;
    // A list that is not handed to the caller has to be released here, or each round would leak
    // one.
    kemoLookupEntryListRelease(list);
    std::this_thread::sleep_for(10ms);
  }
}

std::string nameAt(KemoLookupEntryListPtr list, size_t i) {
  char buffer[64];
  // The length is the capacity on the way in. A failed read gives "?", which matches none of the
  // module names and so shows up in the comparisons.
  size_t length = sizeof(buffer);
  return kemoLookupEntryListGetName(list, i, buffer, &length) == KemoStatusSuccess ? buffer : "?";
}

TEST(LookupApi, NullHandles) {
  EXPECT_EQ(kemoLookupIsValid(nullptr), 0);
  EXPECT_EQ(kemoLookupGetLookupFrequencyHz(nullptr), 0.0);
  // The rate is checked before the handle: NaN, negative and infinite values are invalid arguments
  // even with no lookup, while a good rate of 5 gets as far as the missing handle and reports a
  // failure.
  EXPECT_EQ(kemoLookupSetLookupFrequencyHz(nullptr, NAN), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoLookupSetLookupFrequencyHz(nullptr, -1), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoLookupSetLookupFrequencyHz(nullptr, INFINITY), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoLookupSetLookupFrequencyHz(nullptr, 5), KemoStatusFailure);
  // There is nothing to compare for these calls; they must return without crashing.
  kemoLookupReset(nullptr, nullptr, 0);
  kemoLookupRelease(nullptr);
  kemoLookupEntryListRelease(nullptr);

  // Even a null lookup yields a real list, empty but owned by the caller and released at the end.
  KemoLookupEntryListPtr empty = kemoCreateLookupEntryList(nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(kemoLookupEntryListGetSize(empty), 0u);
  EXPECT_EQ(kemoLookupEntryListGetSize(nullptr), 0u);
  size_t length = 0;
  // No index is valid in an empty list, and that is reported although the buffer is null, since a
  // null buffer is a permitted way to ask for the length.
  EXPECT_EQ(kemoLookupEntryListGetName(empty, 0, nullptr, &length), KemoStatusArgumentOutOfRange);
  EXPECT_EQ(kemoLookupEntryListGetFamily(nullptr, 0, nullptr, &length), KemoStatusArgumentOutOfRange);
  KemoMacAddress mac;
  EXPECT_EQ(kemoLookupEntryListGetMacAddress(empty, 0, &mac), KemoStatusArgumentOutOfRange);
  EXPECT_EQ(kemoLookupEntryListGetMacAddress(empty, 0, nullptr), KemoStatusInvalidArgument);
  kemoLookupEntryListRelease(empty);
}

TEST(LookupApiThread, EntryListAccessors) {
  SimulatedModules modules;
  SimulatedModule& a = modules.add(moduleConfig(11, 0xA11, "Alpha"));
  SimulatedModule& b = modules.add(moduleConfig(12, 0xA12, "Beta"));
  const std::string first = a.address();
  const std::string second = b.address();
  // One address appears twice and one pointer is null; neither may make the lookup invalid or add
  // a module. The strings are named variables so that these pointers stay good during the call.
  const char* addresses[] = {first.c_str(), second.c_str(), first.c_str(), nullptr};
  KemoLookupPtr lookup = kemoLookupCreate(addresses, 4);
  ASSERT_NE(lookup, nullptr);
  EXPECT_EQ(kemoLookupIsValid(lookup), 1);
  EXPECT_EQ(kemoLookupGetLookupFrequencyHz(lookup), 5.0);
  EXPECT_EQ(kemoLookupSetLookupFrequencyHz(lookup, 2000), KemoStatusSuccess);
  // A rate above the limit is accepted and lowered, not refused: 2000 reads back as 1000.
  EXPECT_EQ(kemoLookupGetLookupFrequencyHz(lookup), 1000.0);
  // At 50 Hz a round comes about every 20 ms, so the waits below finish well within their
  // time-outs.
  EXPECT_EQ(kemoLookupSetLookupFrequencyHz(lookup, 50), KemoStatusSuccess);

  KemoLookupEntryListPtr list = waitForList(lookup, 2);
  // ASSERT, because the loop below reads indexes 0 and 1.
  ASSERT_EQ(kemoLookupEntryListGetSize(list), 2u);
  // A snapshot: modules found later do not appear in it.
  modules.add(moduleConfig(13, 0xA13, "Gamma"));
  std::set<std::string> names;
  for (size_t i = 0; i < 2; ++i) {
    const std::string name = nameAt(list, i);
    names.insert(name);
    // The entry order is not assumed, so the expected module is looked up by name. Any other name
    // falls to Beta here, and the comparison of the whole set after the loop catches it.
    const SimulatedModule& m = name == "Alpha" ? a : b;
    size_t length = 0;
    EXPECT_EQ(kemoLookupEntryListGetFamily(list, i, nullptr, &length), KemoStatusSuccess);
    // A null buffer asks for the size needed: three letters of "Fam" and the terminator.
    EXPECT_EQ(length, 4u);
    // Three bytes would hold the letters but not the terminator, so the call must refuse and
    // report 4 again. The length is set anew because the call before overwrote it.
    char small[3];
    length = sizeof(small);
    EXPECT_EQ(kemoLookupEntryListGetFamily(list, i, small, &length), KemoStatusBufferTooSmall);
    EXPECT_EQ(length, 4u);
    KemoMacAddress mac{};
    EXPECT_EQ(kemoLookupEntryListGetMacAddress(list, i, &mac), KemoStatusSuccess);
    EXPECT_EQ(kemo::discovery::macToUInt64(mac), kemo::discovery::macToUInt64(m.mac()));
    uint32_t ip = 0;
    EXPECT_EQ(kemoLookupEntryListGetIpAddress(list, i, &ip), KemoStatusSuccess);
    EXPECT_EQ(ip, m.addressValue());
    // Starts at a value other than 0, so that reading 0 proves the call wrote it.
    int32_t stale = 7;
    EXPECT_EQ(kemoLookupEntryListGetIsStale(list, i, &stale), KemoStatusSuccess);
    EXPECT_EQ(stale, 0);
  }
  EXPECT_EQ(names, (std::set<std::string>{"Alpha", "Beta"}));

  // Status precedence: null out-pointers before the index, the index before
  // the length pointer.
  EXPECT_EQ(kemoLookupEntryListGetName(list, 2, nullptr, nullptr), KemoStatusArgumentOutOfRange);
  // With a good index, the null length pointer is what remains to be reported.
  EXPECT_EQ(kemoLookupEntryListGetName(list, 0, nullptr, nullptr), KemoStatusInvalidArgument);
  // Index 2 is out of range in these three calls as well, yet the null pointer is what gets
  // reported.
  EXPECT_EQ(kemoLookupEntryListGetMacAddress(list, 2, nullptr), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoLookupEntryListGetIpAddress(list, 2, nullptr), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoLookupEntryListGetIsStale(list, 2, nullptr), KemoStatusInvalidArgument);
  uint32_t ip = 0;
  int32_t stale = 0;
  EXPECT_EQ(kemoLookupEntryListGetIpAddress(list, 2, &ip), KemoStatusArgumentOutOfRange);
  EXPECT_EQ(kemoLookupEntryListGetIsStale(list, 2, &stale), KemoStatusArgumentOutOfRange);
  kemoLookupEntryListRelease(list);

  // The address given twice was contacted through one socket only.
  a.clearReceived();
  // The log was cleared just before, so these are new requests. Four of them give a second socket,
  // if there were one, time to show its own port.
  ASSERT_TRUE(a.waitForRequests(RequestKind::Discovery, 4, 2s));
  std::set<uint16_t> ports;
  for (const auto& r : a.received()) ports.insert(r.fromPort);
  EXPECT_EQ(ports.size(), 1u);

  // Paused with -0; a reset starts a fresh discovery at the default rate,
  // with a fresh table.
  EXPECT_EQ(kemoLookupSetLookupFrequencyHz(lookup, -0.0), KemoStatusSuccess);
  // Minus zero compares equal to zero, so it passes the check that refuses -1 and reads back as a
  // pause.
  EXPECT_EQ(kemoLookupGetLookupFrequencyHz(lookup), 0.0);
  const std::string third = loopbackAddress(13);
  const char* others[] = {third.c_str()};
  // The handle stays the same while its addresses are replaced. Gamma was started earlier but
  // never contacted, as its address was not in the first list.
  kemoLookupReset(lookup, others, 1);
  EXPECT_EQ(kemoLookupIsValid(lookup), 1);
  EXPECT_EQ(kemoLookupGetLookupFrequencyHz(lookup), 5.0);
  list = waitForList(lookup, 1);
  // Exactly one entry: had the old table survived, Alpha and Beta would still be listed.
  ASSERT_EQ(kemoLookupEntryListGetSize(list), 1u);
  EXPECT_EQ(nameAt(list, 0), "Gamma");
  kemoLookupEntryListRelease(list);
  kemoLookupRelease(lookup);
}

TEST(LookupApi, CleanupIsTheLastCallAndMayBeRepeated) {
  // The block runs in a child process, so the cleanup does not spoil the library for the tests
  // that follow. Exit code 0 is reached just when the second call returns too.
  EXPECT_EXIT(
      {
        kemoCleanup();
        kemoCleanup();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Two veth ends in a namespace of the test's own: 10.77.0.1/24 (broadcast
// 10.77.0.255) on kemo0, the simulated modules on kemo1.
const char* const kVethSubnet =
    "ip link add kemo0 type veth peer name kemo1\n"
    "ip addr add 10.77.0.1/24 brd + dev kemo0\n"
    "ip addr add 10.77.0.2/24 dev kemo1\n"
    "ip addr add 10.77.0.3/24 dev kemo1\n"
    "ip link set kemo0 up\n"
    "ip link set kemo1 up\n";

SimulatedModules* subnetModules() {
  auto* modules = new SimulatedModules;
  for (int k = 2; k <= 3; ++k) {
    SimulatedModuleConfig c = moduleConfig(k, 0xB00 + k, "Net" + std::to_string(k));
    c.bindAddress = "10.77.0." + std::to_string(k);
    c.broadcastAddress = "10.77.0.255";
    modules->add(c);
  }
  return modules;
}

TEST(LookupApiThreadInNamespace, ScanAllFindsModulesByBroadcast) {
  KEMO_RUN_IN_NETWORK_NAMESPACE(kVethSubnet);
  std::unique_ptr<SimulatedModules> modules(subnetModules());
  // No module has this address, so if it were used despite the count of 0, the lookup would find
  // nothing.
  const char* unused[] = {"10.77.0.9"};
  for (size_t count : {size_t{0}, size_t{5}}) {
    // (addresses, 0) and (null, n) both mean every interface.
    KemoLookupPtr lookup = kemoLookupCreate(count == 0 ? unused : nullptr, count);
    ASSERT_EQ(kemoLookupIsValid(lookup), 1);
    KemoLookupEntryListPtr list = waitForList(lookup, 2);
    ASSERT_EQ(kemoLookupEntryListGetSize(list), 2u);
    std::set<std::string> names = {nameAt(list, 0), nameAt(list, 1)};
    EXPECT_EQ(names, (std::set<std::string>{"Net2", "Net3"}));
    kemoLookupEntryListRelease(list);
    kemoLookupRelease(lookup);
  }
  // A broadcast address given by the caller gets a broadcast socket.
  const char* broadcast[] = {"10.77.0.255"};
  // Here the scan of interfaces is not involved: a single address has to reach both modules, which
  // needs permission to broadcast on its socket.
  KemoLookupPtr lookup = kemoLookupCreate(broadcast, 1);
  KemoLookupEntryListPtr list = waitForList(lookup, 2);
  EXPECT_EQ(kemoLookupEntryListGetSize(list), 2u);
  kemoLookupEntryListRelease(list);
  kemoLookupRelease(lookup);
}

TEST(LookupApiInNamespace, NoInterfaceGivesAnInvalidHandle) {
  // The loopback interface is taken down because it would otherwise count as one to scan.
  KEMO_RUN_IN_NETWORK_NAMESPACE("ip link set lo down\n");
  // Capturing has to start before the lookup is created, since the warning is printed during that
  // call.
  testing::internal::CaptureStderr();
  KemoLookupPtr lookup = kemoLookupCreate(nullptr, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: No network interfaces found\n");
  ASSERT_NE(lookup, nullptr);
  // Failure shows in the validity flag, not in a null pointer, so the handle must still be
  // released.
  EXPECT_EQ(kemoLookupIsValid(lookup), 0);
  EXPECT_EQ(kemoLookupGetLookupFrequencyHz(lookup), 0.0);
  // An invalid handle follows the same order as a null one: a bad rate is reported first, then the
  // failed lookup.
  EXPECT_EQ(kemoLookupSetLookupFrequencyHz(lookup, NAN), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoLookupSetLookupFrequencyHz(lookup, 5), KemoStatusFailure);
  KemoLookupEntryListPtr list = kemoCreateLookupEntryList(lookup);
  EXPECT_EQ(kemoLookupEntryListGetSize(list), 0u);
  kemoLookupEntryListRelease(list);
  // The reset tries the scan again under the same conditions, so it must leave the handle invalid
  // but still usable for the calls that follow.
  kemoLookupReset(lookup, nullptr, 0);
  EXPECT_EQ(kemoLookupIsValid(lookup), 0);
  kemoLookupRelease(lookup);
}

}  // namespace
}  // namespace kemo_test
