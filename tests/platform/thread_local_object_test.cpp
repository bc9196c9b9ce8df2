// Per-thread objects: each thread gets its own, and at thread exit each
// destructor still sees its object's own contents and the objects made
// before it. A plain thread_local fails this on MinGW-w64, whose runtime
// can free a thread's storage before running the destructors in it (freed
// blocks are seen damaged once other threads have reused the heap, hence
// several rounds).
#include "platform/thread_local_object.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace kemo_test {
namespace {

constexpr uint64_t kPattern = 0x5AFE5AFE5AFE5AFEull;

std::atomic<int> gIntactAtExit{0};
std::atomic<int> gDamagedAtExit{0};
std::atomic<int> gNeighbourGoneAtExit{0};

// Made first on each thread, destroyed last.
struct Earlier {
  std::array<uint64_t, 8> words;
  Earlier() { words.fill(kPattern); }
  ~Earlier() { words.fill(0); }
};

// Made second; its destructor reads both itself and Earlier.
struct Later {
  std::array<uint64_t, 8> words;
  std::vector<int> heap = std::vector<int>(64, 7);
  Later() { words.fill(kPattern); }
  ~Later() {
    bool intact = heap.size() == 64 && heap.front() == 7 && heap.back() == 7;
    for (uint64_t w : words) intact = intact && w == kPattern;
    (intact ? gIntactAtExit : gDamagedAtExit).fetch_add(1);
    for (uint64_t w : kemo::platform::threadLocalObject<Earlier>().words) {
      if (w != kPattern) {
        gNeighbourGoneAtExit.fetch_add(1);
        break;
      }
    }
  }
};

TEST(ThreadLocalObjectThread, DestructorsSeeIntactObjectsAtThreadExit) {
  constexpr int kThreads = 8;
  gIntactAtExit = 0;
  gDamagedAtExit = 0;
  gNeighbourGoneAtExit = 0;
  constexpr int kRounds = 4;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([] {
        (void)kemo::platform::threadLocalObject<Earlier>();
        const Later& later = kemo::platform::threadLocalObject<Later>();
        EXPECT_EQ(&later, &kemo::platform::threadLocalObject<Later>()) << "one object per thread";
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  // Every destructor has run by the time join returns.
  EXPECT_EQ(gIntactAtExit.load(), kThreads * kRounds);
  EXPECT_EQ(gDamagedAtExit.load(), 0);
  EXPECT_EQ(gNeighbourGoneAtExit.load(), 0);
}

struct TagA;
struct TagB;

TEST(ThreadLocalObject, TagsKeepObjectsOfOneTypeApart) {
  int& a = kemo::platform::threadLocalObject<int, TagA>();
  int& b = kemo::platform::threadLocalObject<int, TagB>();
  EXPECT_NE(&a, &b);
  EXPECT_EQ(&a, &(kemo::platform::threadLocalObject<int, TagA>()));
}

}  // namespace
}  // namespace kemo_test
