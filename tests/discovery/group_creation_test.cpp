// Physical groups made from discovered modules: member order, the registry,
// feedback from the simulated modules, and the creation exports' argument
// rules.
#include "discovery/group_creation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "discovery/mac_address.h"
#include "groups/physical_group.h"
#include "kemo.h"
#include "sim/simulated_modules.h"
#include "sim/udp_peer.h"
#include "support/physical_group_hook.h"

using kemo::sim::SimulatedModule;
using kemo::sim::SimulatedModuleConfig;
using kemo::sim::SimulatedModules;

namespace kemo_test {
namespace {

using namespace std::chrono_literals;
using kemo::discovery::Lookup;
using kemo::discovery::LookupEntry;
using kemo::discovery::macFromUInt64;
using kemo::groups::PhysicalGroup;

// A chain of modules on 127.a.b.(20+i): ids 0x700+i, MACs ...:(20+i),
// names as given (family "Arm" unless given "family/name").
struct Chain {
  // Builds the modules in list order, which is also their order along the chain. Neighbours are
  // linked by id, whatever their families.
  explicit Chain(const std::vector<std::string>& names) {
    for (size_t i = 0; i < names.size(); ++i) {
      SimulatedModuleConfig c;
      c.hostByte = static_cast<int>(20 + i);
      c.id = 0x700 + i;
      c.moduleAddress = static_cast<uint32_t>(20 + i);
      // 20 is 0x14, so the first module's MAC ends in 14, the second's in 15 and the fourth's in
      // 17; the tests write these numbers out.
      c.mac = macFromUInt64(0x020000000000ULL + 20 + i);
      // Splits at the first slash: "Other/Cart" becomes family "Other" and name "Cart", while
      // "Wrist" keeps the family "Arm".
      const size_t slash = names[i].find('/');
      c.family = slash == std::string::npos ? "Arm" : names[i].substr(0, slash);
      c.name = slash == std::string::npos ? names[i] : names[i].substr(slash + 1);
      // An id of 0 stands for no neighbour, at the first module's upstream side and the last one's
      // downstream side. With three modules the middle one, 0x701, links to 0x700 and 0x702.
      c.upstreamId = i > 0 ? 0x700 + i - 1 : 0;
      c.downstreamId = i + 1 < names.size() ? 0x700 + i + 1 : 0;
      all.push_back(&modules.add(c));
      addresses.push_back(all.back()->address());
    }
  }
  // The pointers borrow from the addresses field, so they are good only while the chain lives and
  // that vector is unchanged.
  std::vector<const char*> addressTexts() const {
    std::vector<const char*> texts;
    for (const auto& a : addresses) texts.push_back(a.c_str());
    return texts;
  }

  SimulatedModules modules;
  // Same order as addresses, so one index names the same module in both.
  std::vector<SimulatedModule*> all;
  std::vector<std::string> addresses;
};

// Family selection takes whatever matches when it tries, so the tests wait
// until discovery has heard every module first.
bool discovered(KemoLookupPtr lookup, size_t count) {
  // A steady clock, so that setting the system time cannot stretch or shorten the wait.
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < deadline) {
    // Each round makes a new list and releases it in the same round; the size has to be read
    // before the release.
    KemoLookupEntryListPtr list = kemoCreateLookupEntryList(lookup);
    const size_t size = kemoLookupEntryListGetSize(list);
    kemoLookupEntryListRelease(list);
    if (size >= count) return true;
    std::this_thread::sleep_for(10ms);
  }
  // Too few modules within 3 seconds. Callers assert on the result, so a test stops here rather
  // than failing later in a confusing way.
  return false;
}

// The C++ counterpart waits on the entry table with a condition instead of polling. Both overloads
// accept more entries than asked for.
bool discovered(const Lookup& lookup, size_t count) {
  return lookup.entryTable().awaitEntries(
      std::chrono::steady_clock::now() + 3s,
      [&](const std::vector<LookupEntry>& entries) { return entries.size() >= count; });
}

// Gives the members' addresses in group order. A null group or one of another type gives an empty
// list, because dynamic_cast yields null for both, so a comparison fails instead of crashing.
std::vector<std::string> memberAddresses(const kemo::groups::Group* group) {
  std::vector<std::string> out;
  const auto* physical = dynamic_cast<const PhysicalGroup*>(group);
  if (physical == nullptr) return out;
  for (const auto& m : PhysicalGroup::TestHook::modules(*physical)) out.push_back(m.ipv4);
  return out;
}

TEST(GroupCreationThread, MembersInSelectionOrderAndListedInTheRegistry) {
  // The names are out of alphabetical order and one module is of another family, so chain order,
  // name order and selection order all give different results.
  Chain chain({"Wrist", "Base", "Other/Cart", "Elbow"});
  auto lookup = Lookup::create({chain.addresses.begin(), chain.addresses.end()});
  ASSERT_NE(lookup, nullptr);
  ASSERT_TRUE(discovered(*lookup, 4));
  const auto& a = chain.addresses;

  auto byFamily = kemo::discovery::createGroupFromFamily(*lookup, "Arm", 3000);
  ASSERT_NE(byFamily, nullptr);
  // Sorted by name the family is Base, Elbow, Wrist, which are chain positions 1, 3 and 0; Cart is
  // left out as it belongs to "Other".
  EXPECT_EQ(memberAddresses(byFamily.get()), (std::vector<std::string>{a[1], a[3], a[0]}));  // by name
  const auto* physical = dynamic_cast<const PhysicalGroup*>(byFamily.get());
  ASSERT_NE(physical, nullptr);
  // The first member is Base at chain position 1, so its MAC ends in 20 + 1 = 21, or 0x15, and its
  // module address is 21.
  EXPECT_EQ(kemo::discovery::macToUInt64(PhysicalGroup::TestHook::macs(*physical)[0]), 0x020000000015u);
  EXPECT_EQ(PhysicalGroup::TestHook::modules(*physical)[0].moduleAddress, 21u);

  // One family pattern serves both names, and the members follow the order of the names given, not
  // the alphabet or the chain.
  auto byNames = kemo::discovery::createGroupFromNames(*lookup, {"*"}, {"Cart", "Wrist"}, 3000);
  ASSERT_NE(byNames, nullptr);
  EXPECT_EQ(memberAddresses(byNames.get()), (std::vector<std::string>{a[2], a[0]}));

  // The MACs end in 0x17 = 23 and 0x14 = 20, so they select chain positions 3 and 0, in that
  // order.
  auto byMacs = kemo::discovery::createGroupFromMacs(*lookup, {macFromUInt64(0x020000000017), macFromUInt64(0x020000000014)}, 3000);
  ASSERT_NE(byMacs, nullptr);
  EXPECT_EQ(memberAddresses(byMacs.get()), (std::vector<std::string>{a[3], a[0]}));

  // Cart is in the middle of the chain, yet the group holds all four modules, from the upstream
  // end down and across families.
  auto chained = kemo::discovery::createConnectedGroup(*lookup, "Other", "Cart", 3000);
  ASSERT_NE(chained, nullptr);
  EXPECT_EQ(memberAddresses(chained.get()), a);
  // Starts from the last module and must give the same order. A time-out of 0 is enough because
  // discovery has already heard every module.
  auto chainedByMac = kemo::discovery::createConnectedGroup(*lookup, macFromUInt64(0x020000000017), 0);
  ASSERT_NE(chainedByMac, nullptr);
  EXPECT_EQ(memberAddresses(chainedByMac.get()), a);

  EXPECT_EQ(lookup->registry()->groups().size(), 5u);
  // releaseGroup takes a raw pointer, so the smart pointer has to give up its ownership first. The
  // registry then lists one group fewer.
  kemo::groups::releaseGroup(byFamily.release());
  EXPECT_EQ(lookup->registry()->groups().size(), 4u);
  // Groups may outlive their lookup and still leave its registry.
  lookup.reset();
  kemo::groups::releaseGroup(byNames.release());
  kemo::groups::releaseGroup(byMacs.release());
  kemo::groups::releaseGroup(chained.release());
  kemo::groups::releaseGroup(chainedByMac.release());
}

// Takes the same kinds of selection through the C functions, where each group, feedback and lookup
// is released by hand.
TEST(GroupCreationApiThread, CreateStreamAndRelease) {
  Chain chain({"A", "B"});
  const auto texts = chain.addressTexts();
  KemoLookupPtr lookup = kemoLookupCreate(texts.data(), texts.size());
  ASSERT_EQ(kemoLookupIsValid(lookup), 1);
  ASSERT_TRUE(discovered(lookup, 2));

  KemoGroupPtr group = kemoGroupCreateFromFamily(lookup, "Arm", 3000);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(kemoGroupGetSize(group), 2u);
  // Sized for the two members of the group. It is an object of its own and needs its own release.
  KemoGroupFeedbackPtr feedback = kemoGroupFeedbackCreate(2);
  EXPECT_EQ(kemoGroupGetNextFeedback(group, feedback, 2000), KemoStatusSuccess);
  kemoGroupFeedbackRelease(feedback);
  kemoGroupRelease(group);

  const char* families[] = {"Arm"};
  const char* names[] = {"B", "A"};
  // The counts 1 and 2 mean one family shared by both names.
  group = kemoGroupCreateFromNames(lookup, families, 1, names, 2, 0);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(kemoGroupGetSize(group), 2u);
  kemoGroupRelease(group);

  const KemoMacAddress mac = macFromUInt64(0x020000000015);
  // Two pointers to one address: choosing a module twice by MAC is allowed and gives a group of
  // two.
  const KemoMacAddress* macs[] = {&mac, &mac};
  group = kemoGroupCreateFromMacs(lookup, macs, 2, 0);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(kemoGroupGetSize(group), 2u);  // the same module twice
  kemoGroupRelease(group);

  // Names module B, the downstream end, and still gets both modules of the chain.
  group = kemoGroupCreateConnectedFromMac(lookup, &mac, 0);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(kemoGroupGetSize(group), 2u);
  kemoGroupRelease(group);
  // The wildcards fit both modules: "A*" covers the family "Arm" and "?" covers the one-letter
  // names A and B.
  group = kemoGroupCreateConnectedFromName(lookup, "A*", "?", 0);
  ASSERT_NE(group, nullptr);
  kemoGroupRelease(group);

  // No fitting module: null, at once for 0 and after the time-out otherwise.
  EXPECT_EQ(kemoGroupCreateFromFamily(lookup, "Leg", 0), nullptr);
  // Taken after the call with time-out 0, so only the 200 ms call is measured.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(kemoGroupCreateFromFamily(lookup, "Leg", 200), nullptr);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  // The same module chosen twice by name.
  const char* twice[] = {"A", "A"};
  // Unlike a repeated MAC above, a repeated name gives no group.
  EXPECT_EQ(kemoGroupCreateFromNames(lookup, families, 1, twice, 2, 0), nullptr);
  kemoLookupRelease(lookup);
}

// Runs `create` on a thread of its own and waits at most `limit` for it. A
// creation still waiting then is reported rather than hanging the test: its
// thread is left behind, and so must be the lookup it waits on.
bool answersWithin(std::chrono::milliseconds limit, const std::function<KemoGroupPtr()>& create, KemoGroupPtr* out) {
  // Shared between this function and the thread, because after a time-out the thread goes on and
  // still needs the promise once this function has returned.
  auto answer = std::make_shared<std::promise<KemoGroupPtr>>();
  std::future<KemoGroupPtr> result = answer->get_future();
  // Detached because destroying a joinable std::thread ends the program, and joining would wait
  // for the very call that may hang. A future taken from a promise does not block when destroyed,
  // unlike one from std::async.
  std::thread([answer, create] { answer->set_value(create()); }).detach();
  // On a time-out the caller's pointer is left as it was.
  if (result.wait_for(limit) != std::future_status::ready) return false;
  *out = result.get();
  return true;
}

TEST(GroupCreationApiThread, SelectionsThatCanNeverBeMetAnswerAtOnce) {
  // "Module1" occurs in both "Arm" and "Tool", which the row with one name in two families depends
  // on.
  Chain chain({"Module1", "Module2", "Tool/Module1"});
  const auto texts = chain.addressTexts();
  KemoLookupPtr lookup = kemoLookupCreate(texts.data(), texts.size());
  ASSERT_TRUE(discovered(lookup, 3));

  struct Case {
    const char* label;
    // Holds either one family for all names or one for each name.
    std::vector<const char*> families;
    std::vector<const char*> names;
    // In milliseconds; a negative value waits without limit.
    int32_t timeoutMs;
    bool makesGroup;  // false: no modules whatever could ever meet it
  };
  // Each row is a list of family and name pairs. In the refused rows, whatever fits one pair also
  // fits another: a module named Module1 fits "*" too, and one that fits "Module?" fits "M*". In
  // the allowed rows the pairs cannot share a module, as with Arm/Module1 and Tool/Module1.
  const Case cases[] = {
      {"the same name twice", {"Arm"}, {"Module1", "Module1"}, 3000, false},
      {"a wildcard and a name it covers", {"Arm"}, {"*", "Module1"}, 3000, false},
      {"a wildcard family covering an exact pair", {"*", "Arm"}, {"Module2", "Module2"}, 3000, false},
      {"one wildcard pair inside another", {"Arm"}, {"Module?", "M*"}, 3000, false},
      {"the same name twice, without limit", {"Arm"}, {"Module1", "Module1"}, -1, false},
      {"a covered name, without limit", {"Arm"}, {"Module1", "*"}, -1, false},
      // Allowed, and met by the modules there are.
      {"one name in two families", {"Arm", "Tool"}, {"Module1", "Module1"}, 3000, true},
      {"two names", {"Arm"}, {"Module2", "Module1"}, -1, true},
  };
  for (const Case& c : cases) {
    KemoGroupPtr group = nullptr;
    const auto start = std::chrono::steady_clock::now();
    // 20 seconds is far beyond the 3000 ms rows, so only a call that waits without limit can run
    // out of it. A refused row that sits out its 3000 ms still answers and is caught by the
    // duration check below.
    const bool answered = answersWithin(20s, [&] {
      return kemoGroupCreateFromNames(lookup, c.families.data(), c.families.size(), c.names.data(), c.names.size(),
                                      c.timeoutMs);
    }, &group);
    if (!answered) {
      ADD_FAILURE() << c.label << ": still waiting after 20 s";
      return;  // the lookup stays, for the creation that still waits on it
    }
    EXPECT_EQ(group != nullptr, c.makesGroup) << c.label;
    // Well under the 3000 ms time-out: answered without waiting for it.
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Only refused rows are timed, since one that makes a group may need some time to do so.
    if (!c.makesGroup) {
      EXPECT_LT(tookMs.count(), 1500) << c.label;
    }
    if (group != nullptr) kemoGroupRelease(group);
  }

  // A MAC given twice is allowed (that module twice), so it is not refused.
  const KemoMacAddress a = macFromUInt64(0x020000000014);
  const KemoMacAddress b = macFromUInt64(0x020000000015);
  // Three entries for two modules; the group keeps the duplicate and has size 3.
  const KemoMacAddress* macs[] = {&a, &a, &b};
  KemoGroupPtr group = kemoGroupCreateFromMacs(lookup, macs, 3, 3000);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(kemoGroupGetSize(group), 3u);
  kemoGroupRelease(group);
  kemoLookupRelease(lookup);
}

// Each call passes -1, so an argument that got past its check would leave the call waiting for
// modules.
TEST(GroupCreationApiThread, ArgumentChecksAnswerAtOnce) {
  Chain chain({"A"});
  const auto texts = chain.addressTexts();
  // There is no wait for discovery here, since these calls must be refused whether or not the
  // module has been heard.
  KemoLookupPtr lookup = kemoLookupCreate(texts.data(), texts.size());
  const char* f2[] = {"Arm", "Arm"};
  const char* n3[] = {"A", "A", "A"};
  // Used with one family for two names, so the counts are acceptable and the null name alone is
  // the reason for refusal.
  const char* withNull[] = {"A", nullptr};
  const KemoMacAddress mac = macFromUInt64(0x020000000014);
  const KemoMacAddress* nullMac[] = {&mac, nullptr};
  const auto start = std::chrono::steady_clock::now();
  // Every one of these would otherwise wait without limit.
  EXPECT_EQ(kemoGroupCreateFromFamily(lookup, nullptr, -1), nullptr);
  EXPECT_EQ(kemoGroupCreateFromFamily(nullptr, "Arm", -1), nullptr);
  // Two families for three names is neither one for all nor one for each.
  EXPECT_EQ(kemoGroupCreateFromNames(lookup, f2, 2, n3, 3, -1), nullptr);
  EXPECT_EQ(kemoGroupCreateFromNames(lookup, f2, 1, withNull, 2, -1), nullptr);
  EXPECT_EQ(kemoGroupCreateFromNames(lookup, nullptr, 0, n3, 0, -1), nullptr);
  EXPECT_EQ(kemoGroupCreateFromNames(lookup, f2, 0, n3, 0, -1), nullptr);  // nothing asked for
  EXPECT_EQ(kemoGroupCreateFromNames(lookup, f2, 1, n3, 0, -1), nullptr);
  // The first MAC is that of the simulated module, so the refusal comes from the null second
  // entry.
  EXPECT_EQ(kemoGroupCreateFromMacs(lookup, nullMac, 2, -1), nullptr);
  EXPECT_EQ(kemoGroupCreateFromMacs(lookup, nullptr, 0, -1), nullptr);
  EXPECT_EQ(kemoGroupCreateFromMacs(lookup, nullMac, 0, -1), nullptr);  // no MACs
  EXPECT_EQ(kemoGroupCreateConnectedFromName(lookup, "Arm", nullptr, -1), nullptr);
  EXPECT_EQ(kemoGroupCreateConnectedFromName(lookup, nullptr, "A", -1), nullptr);
  EXPECT_EQ(kemoGroupCreateConnectedFromMac(lookup, nullptr, -1), nullptr);
  // The limit covers all the calls together, and is reached only if none of them waits for good.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  kemoLookupRelease(lookup);
}

}  // namespace
}  // namespace kemo_test
