// The condition variable behind every wait of the library's threads: a
// notification ends every wait in progress, timed or not; a timed wait ends
// near its deadline, also a short one (on Windows, not at the next step of
// the system's 1/64 s tick, which the Windows test programs emulate); and
// nothing of an earlier wait ends a later one early.
#include "platform/timed_condition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace kemo_test {
namespace {

using namespace std::chrono_literals;
using kemo::platform::TimedCondition;
using Clock = TimedCondition::Clock;

TEST(TimedConditionThread, ANotificationEndsEveryWaitInProgress) {
  TimedCondition condition;
  std::mutex mutex;
  bool released = false;  // guarded by mutex
  int waiting = 0;        // guarded by mutex
  std::atomic<int> ended{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, timed = i % 2 == 0] {
      std::unique_lock<std::mutex> lock(mutex);
      ++waiting;
      if (timed) {
        EXPECT_TRUE(condition.wait_until(lock, Clock::now() + 1h, [&] { return released; }));
      } else {
        condition.wait(lock, [&] { return released; });
      }
      ++ended;
    });
  }
  for (;;) {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      if (waiting == 4) break;
    }
    std::this_thread::sleep_for(1ms);
  }
  std::this_thread::sleep_for(50ms);  // all asleep by now
  EXPECT_EQ(ended.load(), 0);
  {
    const std::lock_guard<std::mutex> lock(mutex);
    released = true;
  }
  condition.notify_all();
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(ended.load(), 4);
}

// A millisecond wait lasts about a millisecond: the feedback pacer and the
// feedback ring's linger wait that long, a thousand times a second. Where
// timed waits end only at the next step of a 1/64 s tick, the median is
// 15.6 ms.
TEST(TimedConditionThread, AShortWaitEndsNearItsDeadline) {
  TimedCondition condition;
  std::mutex mutex;
  std::vector<double> waitedMs;
  std::unique_lock<std::mutex> lock(mutex);
  for (int i = 0; i < 21; ++i) {
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + 1ms;
    while (condition.wait_until(lock, deadline) == std::cv_status::no_timeout) {
    }
    const Clock::time_point end = Clock::now();
    EXPECT_GE(end, deadline);
    waitedMs.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(waitedMs.begin(), waitedMs.end());
  // Generous for a loaded machine; the fault is ten times the millisecond.
  EXPECT_LT(waitedMs[waitedMs.size() / 2], 8.0);
}

// What a wait leaves behind (a notification that came as it timed out, a
// timer still running after a notification ended it) does not end a later
// wait early, and a notification with nobody waiting is not kept.
TEST(TimedConditionThread, LaterWaitsRunTheirFullTime) {
  TimedCondition condition;
  std::mutex mutex;
  bool notified = false;  // guarded by mutex
  std::thread notifier;
  std::unique_lock<std::mutex> lock(mutex);
  // Ended by a notification long before its deadline.
  notifier = std::thread([&] {
    std::this_thread::sleep_for(5ms);
    {
      const std::lock_guard<std::mutex> guard(mutex);
      notified = true;
    }
    condition.notify_all();
  });
  EXPECT_TRUE(condition.wait_until(lock, Clock::now() + 30ms, [&] { return notified; }));
  notifier.join();
  lock.unlock();
  std::this_thread::sleep_for(60ms);  // its deadline passes meanwhile
  condition.notify_all();             // nobody waits
  lock.lock();
  for (int i = 0; i < 3; ++i) {
    const Clock::time_point deadline = Clock::now() + 40ms;
    EXPECT_EQ(condition.wait_until(lock, deadline), std::cv_status::timeout) << "wait " << i;
    EXPECT_GE(Clock::now(), deadline);
  }
  // A deadline already passed: no wait at all.
  EXPECT_EQ(condition.wait_until(lock, Clock::now() - 1ms), std::cv_status::timeout);
}

}  // namespace
}  // namespace kemo_test
