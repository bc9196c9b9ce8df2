/*
 * Checks that a Register lists its group pointers in the order added, repeats included, and that
 * one remove drops every entry of a pointer. A second test has threads add and remove side by side
 * and expects the one entry they leave alone to survive.
 */
#include "groups/group_registry.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kemo_test {
namespace {

using kemo::groups::Group;
using kemo::groups::Register;

// The registry never looks behind its pointers, so stand-ins do.
Group* fakeGroup(int& slot) { return reinterpret_cast<Group*>(&slot); }

TEST(GroupRegistry, RemoveErasesEveryOccurrenceAndKeepsTheOrder) {
  int a = 0, b = 0, c = 0;
  Register registry;
  registry.add(fakeGroup(a));
  registry.add(fakeGroup(b));
  registry.add(fakeGroup(a));
  registry.add(fakeGroup(c));
  EXPECT_EQ(registry.groups(), (std::vector<Group*>{fakeGroup(a), fakeGroup(b), fakeGroup(a), fakeGroup(c)}));
  registry.remove(fakeGroup(a));
  EXPECT_EQ(registry.groups(), (std::vector<Group*>{fakeGroup(b), fakeGroup(c)}));
  registry.remove(fakeGroup(a));  // not listed: nothing changes
  EXPECT_EQ(registry.groups(), (std::vector<Group*>{fakeGroup(b), fakeGroup(c)}));
}

TEST(GroupRegistryConcurrent, AddsAndRemovesFromManyThreads) {
  Register registry;
  constexpr int kThreads = 8;
  std::vector<int> slots(kThreads);
  int keeper = 0;
  registry.add(fakeGroup(keeper));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while threads start. Each thread
    // handles its own slot, so no remove can hide another thread's lost add.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        registry.add(fakeGroup(slots[t]));
        registry.remove(fakeGroup(slots[t]));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(registry.groups(), std::vector<Group*>{fakeGroup(keeper)});
}

}  // namespace
}  // namespace kemo_test
