#include "groups/datagram_ring_buffer.h"

#include "groups/feedback_connection.h"

#include <gtest/gtest.h>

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
