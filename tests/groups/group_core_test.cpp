// What every kind of group shares: lifetime, handlers, the latest feedback
// and its wait, layout files and the log hooks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "groups/fake_group.h"
#include "support/temp_dir.h"
#include "kemo.h"
#include "messages/handles.h"

namespace {

using kemo::groups::GroupFeedback;
using kemo_test::FakeGroup;
using namespace std::chrono_literals;

// A group feedback whose every record carries `value` in Float 0.
GroupFeedback feedbackOf(size_t modules, float value) {
  GroupFeedback feedback(modules);
  for (size_t i = 0; i < modules; ++i) {
    feedback[i].float_fields[0] = value;
    feedback[i].message_bitfield[0] = 1;
  }
  return feedback;
}

// Tests both ends of the accepted range, their direct neighbours and the extremes of int32_t,
// starting from the default of 250.
TEST(GroupCore, CommandLifetimeAcceptsMinusOneTo5000) {
  struct Case {
    int32_t value;
    bool accepted;
  };
  const Case cases[] = {{-1, true}, {0, true}, {5000, true}, {-2, false}, {5001, false}, {INT32_MIN, false},
                        {INT32_MAX, false}};
  FakeGroup group(2);
  EXPECT_EQ(group.getCommandLifetime(), 250);
  int32_t expected = 250;
  for (const Case& c : cases) {
    EXPECT_EQ(group.setCommandLifetime(c.value), c.accepted) << c.value;
    // A refused value must leave the last accepted one in force: after 5000, the attempts with -2
    // and 5001 still read back 5000.
    if (c.accepted) expected = c.value;
    EXPECT_EQ(group.getCommandLifetime(), expected) << c.value;
  }
}

TEST(GroupCore, NextFeedbackHandsOutEachStoredFeedbackOnceAndOnlyTheLatest) {
  FakeGroup group(2);
  GroupFeedback out(2);
  EXPECT_FALSE(group.getNextFeedback(out, 0));  // nothing yet
  GroupFeedback wrongSize(3);
  group.storeFeedback(feedbackOf(2, 1.0f));
  EXPECT_FALSE(group.getNextFeedback(wrongSize, 1000));  // refused at once, flag kept
  // Replaces the 1.0 feedback that was never fetched, so the next call yields 2.0 and the one
  // after it finds nothing.
  group.storeFeedback(feedbackOf(2, 2.0f));
  ASSERT_TRUE(group.getNextFeedback(out, 0));
  EXPECT_EQ(out[1].float_fields[0], 2.0f);
  EXPECT_FALSE(group.getNextFeedback(out, 0));
  EXPECT_FALSE(group.getNextFeedback(out, -5));
  EXPECT_FALSE(group.storeFeedback(feedbackOf(3, 9.0f)));  // a set of the wrong size is not stored
  EXPECT_FALSE(group.getNextFeedback(out, 0));
}

TEST(GroupCoreThread, NextFeedbackWaitsUntilStoredOrTimesOut) {
  FakeGroup group(1);
  GroupFeedback out(1);
  const auto start = std::chrono::steady_clock::now();
  // Only a lower bound is checked, on the steady clock, because a loaded machine may wake the
  // caller well after the 30 ms.
  EXPECT_FALSE(group.getNextFeedback(out, 30));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);

  // The delay lets the main thread normally enter its wait before the store. If the store wins the
  // race the test still passes, since a stored feedback stays available until it is fetched.
  std::thread producer([&] {
    std::this_thread::sleep_for(20ms);
    group.storeFeedback(feedbackOf(1, 7.0f));
  });
  EXPECT_TRUE(group.getNextFeedback(out, 5000));
  EXPECT_EQ(out[0].float_fields[0], 7.0f);
  producer.join();
}

TEST(GroupCoreThread, SeveralWaitersShareOneFeedback) {
  FakeGroup group(1);
  std::atomic<int> got{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      GroupFeedback out(1);
      // The first waiter to take the feedback uses it up, so the other two run into their 300 ms
      // timeout. Each waiter has its own output buffer; only the counter is shared, hence atomic.
      if (group.getNextFeedback(out, 300)) ++got;
    });
  }
  std::this_thread::sleep_for(30ms);
  group.storeFeedback(feedbackOf(1, 1.0f));
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(got.load(), 1);
}

struct Calls {
  std::vector<float> seen;
};
// The user data must be a Calls object that outlives the registration. Only record 0 is kept,
// which is enough because feedbackOf gives all records the same value.
void recordHandler(KemoGroupFeedbackPtr feedback, void* userData) {
  auto* group = kemo::messages::fromHandle(feedback);
  static_cast<Calls*>(userData)->seen.push_back((*group)[0].float_fields[0]);
}

TEST(GroupCore, HandlersRunInOrderPerDeliveryAndCanBeCleared) {
  FakeGroup group(2);
  Calls first, second;
  group.registerFeedbackHandler(recordHandler, &first);
  group.registerFeedbackHandler(recordHandler, &second);
  group.registerFeedbackHandler(recordHandler, &first);  // twice: called twice
  group.deliverFeedback(feedbackOf(2, 3.0f));
  EXPECT_EQ(first.seen, (std::vector<float>{3.0f, 3.0f}));
  EXPECT_EQ(second.seen, (std::vector<float>{3.0f}));
  group.clearFeedbackHandlers();
  group.deliverFeedback(feedbackOf(2, 4.0f));
  EXPECT_EQ(first.seen.size(), 2u);
  GroupFeedback out(2);
  ASSERT_TRUE(group.getNextFeedback(out, 0));  // delivery also stores
  EXPECT_EQ(out[0].float_fields[0], 4.0f);
}

// Two threads deliver at once while the handler checks that every record
// of the buffer it reads belongs to the same group feedback.
void consistentHandler(KemoGroupFeedbackPtr feedback, void* userData) {
  // The records are compared twice with a yield in between, which gives the other delivering
  // thread a chance to overwrite the buffer while this handler still holds it. Each differing
  // record adds to the shared counter, which is atomic as handlers may run on either thread.
  auto& group = *kemo::messages::fromHandle(feedback);
  for (size_t i = 1; i < group.size(); ++i) {
    if (group[i].float_fields[0] != group[0].float_fields[0]) {
      ++*static_cast<std::atomic<int>*>(userData);
    }
  }
  std::this_thread::yield();
  for (size_t i = 1; i < group.size(); ++i) {
    if (group[i].float_fields[0] != group[0].float_fields[0]) {
      ++*static_cast<std::atomic<int>*>(userData);
    }
  }
}

TEST(GroupCoreConcurrent, HandlersAlwaysSeeOneWholeGroupFeedback) {
  FakeGroup group(8);
  std::atomic<int> torn{0};
  group.registerFeedbackHandler(consistentHandler, &torn);
  auto deliver = [&](float base) {
    // The two threads use the separate ranges 0 to 999 and 100000 to 100999, all exact as floats,
    // so records mixed from two deliveries can never look equal.
    for (int i = 0; i < 1000; ++i) group.deliverFeedback(feedbackOf(8, base + static_cast<float>(i)));
  };
  std::thread a(deliver, 0.0f);
  std::thread b(deliver, 100000.0f);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    GroupFeedback out(8);
    while (!done) {
      // The reader checks the fetching path in the same way: a copy taken while a store is under
      // way must not mix two feedbacks.
      if (group.getNextFeedback(out, 0)) {
        for (size_t m = 1; m < 8; ++m) {
          if (out[m].float_fields[0] != out[0].float_fields[0]) ++torn;
        }
      }
    }
  });
  a.join();
  b.join();
  // Set only after both deliverers have joined, so the reader keeps polling for as long as they
  // run. It must be joined in turn before the counter is read.
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
}

// The missing path and the null path must fail before the send hook is reached, which is why
// layoutSends has to stay 0.
TEST(GroupCore, LayoutFileIsReadWholeOrNothingIsSent) {
  FakeGroup group(1);
  EXPECT_FALSE(group.sendLayout("/nonexistent/dir/layout.bin", 0, {}, 100));
  EXPECT_FALSE(group.sendLayout(nullptr, 0, {}, 100));
  EXPECT_EQ(group.layoutSends, 0);

  const std::string path = ::testing::TempDir() + "group_core_layout.bin";
  {
    // The inner scope closes the stream, so the bytes are in the file before sendLayout opens it.
    std::ofstream file(path, std::ios::binary);
    // The length is given explicitly because of the zero byte in the middle: handling the content
    // as a C string would stop after "ab" and lose the rest.
    file.write("ab\0cd", 5);
  }
  EXPECT_TRUE(group.sendLayout(path.c_str(), 0, {7, -9}, 100));
  EXPECT_EQ(group.sentLayout, std::string("ab\0cd", 5));
  EXPECT_EQ(group.sentValues.first, 7);
  EXPECT_EQ(group.sentValues.second, -9);
  std::remove(path.c_str());
}

// Only regular files are read: a FIFO nobody writes (the NUL device on
// Windows) or a folder fails at once instead of keeping the caller.
TEST(GroupCore, LayoutFromSomethingOtherThanAFileFailsAtOnce) {
  kemo_test::TempDir dir;
  FakeGroup group(1);
  for (const std::string& path : {kemo_test::specialFilePath(dir), dir.path().string()}) {
    EXPECT_FALSE(group.sendLayout(path.c_str(), 0, {}, 100)) << path;
  }
  EXPECT_EQ(group.layoutSends, 0);
}

TEST(GroupCore, LogHooksKeepTheFileNameWhileLogging) {
  FakeGroup group(1);
  // Starts non-empty to show that a failed stop clears the caller's string instead of leaving the
  // old text in it.
  std::string name = "stale";
  EXPECT_FALSE(group.stopLog(&name));  // nothing running
  EXPECT_EQ(name, "");

  EXPECT_TRUE(group.startLog("/tmp", "a.kemolog", &name));
  EXPECT_EQ(name, "/tmp/a.kemolog");
  // Null folder and file name fall back to "./default.kemolog", as the stop below shows, and a
  // null output pointer is accepted.
  EXPECT_TRUE(group.startLog(nullptr, nullptr, nullptr));  // replaces the name
  EXPECT_TRUE(group.stopLog(&name));
  EXPECT_EQ(name, "./default.kemolog");
  EXPECT_FALSE(group.stopLog(&name)) << "the stop forgot the log";
  EXPECT_EQ(name, "");

  // Makes the fake refuse the start. The stop that follows must then behave as if no log had ever
  // run, returning false with an empty name.
  group.refuseLog = true;
  EXPECT_FALSE(group.startLog("/tmp", "b.kemolog", &name));
  EXPECT_FALSE(group.stopLog(&name)) << "a refused start keeps no name";
  EXPECT_EQ(name, "");
}

}  // namespace
