#include "groups/datagram_ring_buffer.h"

#include "groups/feedback_connection.h"
#include "messages/reported_modules.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using kemo::groups::DatagramRingBuffer;

TEST(DatagramRingBuffer, AFullRingLosesItsOldestAndCountsIt) {
  auto ring = std::make_unique<DatagramRingBuffer>();
  for (uint8_t i = 0; i < 25; ++i) {
    const uint8_t bytes[2] = {i, static_cast<uint8_t>(i + 1)};
    ASSERT_TRUE(ring->push(i % 3, 1000 + i, bytes, sizeof bytes));
  }
  EXPECT_EQ(ring->count(), 24u);
  EXPECT_EQ(ring->overwrites(), 1u);
  for (uint8_t expected = 1; expected < 25; ++expected) {
    uint8_t out[4] = {};
    int32_t module = -1;
    uint64_t time = 0;
    ASSERT_EQ(ring->pop(&module, &time, out, sizeof out, 0), 2u);
    EXPECT_EQ(out[0], expected);
    EXPECT_EQ(module, expected % 3);
    EXPECT_EQ(time, 1000u + expected);
  }
  EXPECT_EQ(ring->pop(nullptr, nullptr, nullptr, 0, 0), 0u);
}

TEST(DatagramRingBuffer, RefusesWhatASlotCannotHoldAndCutsToTheCallersCapacity) {
  auto ring = std::make_unique<DatagramRingBuffer>();
  std::vector<uint8_t> big(DatagramRingBuffer::kSlotBytes + 1, 7);
  EXPECT_FALSE(ring->push(0, 0, big.data(), big.size()));
  EXPECT_FALSE(ring->push(0, 0, big.data(), 0));
  EXPECT_FALSE(ring->push(0, 0, nullptr, 3));
  ASSERT_TRUE(ring->push(0, 0, big.data(), DatagramRingBuffer::kSlotBytes));
  uint8_t small[4] = {};
  EXPECT_EQ(ring->pop(nullptr, nullptr, small, sizeof small, 0), DatagramRingBuffer::kSlotBytes);
  EXPECT_EQ(small[3], 7);
}

TEST(DatagramRingBufferThread, PopWaitsForAPushAndEndsOnWake) {
  auto ring = std::make_unique<DatagramRingBuffer>();
  std::thread pusher([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const uint8_t byte = 9;
    ring->push(1, 5, &byte, 1);
  });
  uint8_t out = 0;
  EXPECT_EQ(ring->pop(nullptr, nullptr, &out, 1, -1), 1u);
  EXPECT_EQ(out, 9);
  pusher.join();

  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ring->wake();
  });
  EXPECT_EQ(ring->pop(nullptr, nullptr, &out, 1, -1), 0u);  // returns instead of waiting forever
  waker.join();
  EXPECT_EQ(ring->pop(nullptr, nullptr, &out, 1, -1), 0u);  // and so does every later wait
}

TEST(DatagramRingBuffer, PopManyTakesTheOldestFirstUpToItsMax) {
  DatagramRingBuffer ring(4);
  for (uint8_t i = 0; i < 6; ++i) ring.push(i, 100 + i, &i, 1);  // 0 and 1 overwritten
  std::vector<DatagramRingBuffer::Datagram> out(3);
  std::vector<int> taken;
  for (size_t n : {3u, 1u}) {
    ASSERT_EQ(ring.popMany(out.data(), out.size(), 0), n);
    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ(out[i].length, 1u);
      EXPECT_EQ(out[i].receiveTimeUs, 100u + out[i].bytes[0]);
      EXPECT_EQ(out[i].moduleIndex, out[i].bytes[0]);
      taken.push_back(out[i].bytes[0]);
    }
  }
  EXPECT_EQ(taken, (std::vector<int>{2, 3, 4, 5}));
  EXPECT_EQ(ring.popMany(out.data(), out.size(), 0), 0u);
  EXPECT_EQ(ring.pushes(), 6u);
}

// With a hand-over that gathers, a sleeping popper is woken by the push
// that completes the set of modules or fills the batch, not by the ones
// before; and a few datagrams wait no longer than the linger.
TEST(DatagramRingBufferThread, GathersBatchesButHandsOverACompletedSetAtOnce) {
  using namespace std::chrono_literals;
  struct Case {
    const char* what;
    std::vector<int32_t> first;  // pushed while the popper waits, not enough to wake it
    int32_t last;                // the push that wakes it
  };
  const Case cases[] = {
      {"the set of three modules completes", {0, 1, 1}, 2},
      {"four datagrams make a batch", {0, 0, 1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DatagramRingBuffer::HandOver handOver;
    handOver.modules = 3;
    handOver.batch = 4;
    handOver.linger = std::chrono::seconds(60);
    DatagramRingBuffer ring(24, handOver);
    std::vector<DatagramRingBuffer::Datagram> out(8);
    std::atomic<size_t> taken{0};
    std::atomic<bool> done{false};
    std::thread popper([&] {
      taken = ring.popMany(out.data(), out.size(), 60000);
      done = true;
    });
    while (!ring.popperSleeps()) std::this_thread::sleep_for(1ms);
    const uint8_t byte = 1;
    for (int32_t module : c.first) ring.push(module, 0, &byte, 1);
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(done.load()) << "woken before the set or the batch was there";
    ring.push(c.last, 0, &byte, 1);
    popper.join();
    EXPECT_EQ(taken.load(), c.first.size() + 1);
    for (size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(out[i].moduleIndex, c.first[i]);
    EXPECT_EQ(out[c.first.size()].moduleIndex, c.last);
  }

  // A popper that finds one datagram waiting takes it once its linger ends.
  DatagramRingBuffer::HandOver handOver;
  handOver.modules = 3;
  handOver.batch = 4;
  handOver.linger = 30ms;
  DatagramRingBuffer ring(24, handOver);
  const uint8_t byte = 1;
  ring.push(0, 0, &byte, 1);
  std::vector<DatagramRingBuffer::Datagram> out(8);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ring.popMany(out.data(), out.size(), 60000), 1u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 25ms);

  // One that sleeps on an empty ring takes a lone datagram once its linger
  // ends too, not at the end of its own time-out: a reply that completes no
  // group feedback (a silent module, traffic that stopped) is not held back.
  std::atomic<size_t> taken{0};
  std::thread popper([&] { taken = ring.popMany(out.data(), out.size(), 60000); });
  while (!ring.popperSleeps()) std::this_thread::sleep_for(1ms);  // asleep on the empty ring
  const auto pushed = std::chrono::steady_clock::now();
  ring.push(0, 0, &byte, 1);
  popper.join();
  EXPECT_EQ(taken.load(), 1u);
  EXPECT_GE(std::chrono::steady_clock::now() - pushed, 25ms) << "handed over before its linger";
  EXPECT_LT(std::chrono::steady_clock::now() - pushed, 30s) << "held until the popper's own time-out";
  // A stop ends a gathering wait too.
  ring.push(1, 0, &byte, 1);
  ring.wake();
  EXPECT_EQ(ring.popMany(out.data(), out.size(), 60000), 1u);
  EXPECT_EQ(ring.popMany(out.data(), out.size(), 60000), 0u);
}

// The ring counts reports from the consumer's own record plus what waits: a
// datagram the consumer took and threw away does not count, so the one that
// really completes the set is handed over at once, whether it came before
// the consumer looks again or while it sleeps.
TEST(DatagramRingBufferThread, CountsReportsFromTheConsumersRecord) {
  using namespace std::chrono_literals;
  DatagramRingBuffer::HandOver handOver;
  handOver.modules = 2;
  handOver.batch = 8;
  handOver.linger = std::chrono::seconds(60);
  for (bool asleep : {false, true}) {
    SCOPED_TRACE(asleep ? "completed while the consumer sleeps" : "completed before the consumer looks again");
    DatagramRingBuffer ring(24, handOver);
    kemo::messages::ReportedModules consumed(2);
    std::vector<DatagramRingBuffer::Datagram> out(8);
    const uint8_t byte = 1;
    ring.push(0, 0, &byte, 1);
    ring.push(1, 0, &byte, 1);  // a datagram on module 1's socket that gives no feedback
    ASSERT_EQ(ring.popMany(out.data(), out.size(), 0, &consumed), 2u);
    consumed.markReported(0);  // the consumer kept module 0's report only

    if (!asleep) ring.push(1, 0, &byte, 1);
    std::atomic<size_t> taken{0};
    const auto start = std::chrono::steady_clock::now();
    std::thread popper([&] { taken = ring.popMany(out.data(), out.size(), 20000, &consumed); });
    if (asleep) {
      while (!ring.popperSleeps()) std::this_thread::sleep_for(1ms);
      ring.push(1, 0, &byte, 1);
    }
    popper.join();
    EXPECT_EQ(taken.load(), 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "the completing datagram waited in the ring";
  }
}

TEST(DatagramRingBuffer, LargeGroupsGetTwoRoundsOfSlots) {
  using kemo::groups::GroupFeedbackConnection;
  const std::pair<size_t, size_t> cases[] = {{1, 24}, {12, 24}, {13, 26}, {100, 200}};
  for (const auto& [modules, slots] : cases) {
    EXPECT_EQ(GroupFeedbackConnection::ringSlotsFor(modules), slots) << modules;
  }
  DatagramRingBuffer ring(3);
  const uint8_t byte = 1;
  for (int i = 0; i < 5; ++i) ring.push(0, 0, &byte, 1);
  EXPECT_EQ(ring.count(), 3u);
  EXPECT_EQ(ring.overwrites(), 2u);
}

}  // namespace
