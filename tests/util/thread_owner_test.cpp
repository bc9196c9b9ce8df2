// The thread owner: threads it starts see its stop at once in every kind of
// wait (sleeps, socket waits, a queue's own condition through the stop
// hook), wakes reach every thread once without being lost, and an owner
// that was told to stop starts nothing more.
#include "util/thread_owner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/connection.h"

namespace kemo_test {
namespace {

using namespace std::chrono_literals;
using kemo::util::ThreadContext;
using kemo::util::ThreadOwner;
using Clock = std::chrono::steady_clock;

// Far beyond any test's run: a wait that lasts this long was not woken.
constexpr auto kForever = 1h;
// What "at once" may take on a loaded machine.
constexpr auto kPrompt = 5s;

template <typename Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds timeout = 10000ms) {
  const auto deadline = Clock::now() + timeout;
  while (!predicate()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(ThreadOwnerThread, StopEndsEveryKindOfWaitAtOnce) {
  // A socket aimed where nobody listens; one send gives it its port.
  std::unique_ptr<kemo::platform::Connection> socket = kemo::platform::createUdpConnection("127.0.0.1", 9, false);
  ASSERT_NE(socket, nullptr);
  socket->send("x", 1);

  // A queue the owner cannot see: its own mutex and condition, ended by the
  // stop hook.
  std::mutex queueMutex;
  std::condition_variable queueChanged;
  bool queueClosed = false;
  ThreadOwner owner([&] {
    {
      const std::lock_guard<std::mutex> lock(queueMutex);
      queueClosed = true;
    }
    queueChanged.notify_all();
  });

  std::atomic<int> running{0};
  std::atomic<int> ended{0};
  ASSERT_TRUE(owner.start([&](ThreadContext& thread) {
    ++running;
    while (!thread.stopRequested()) thread.sleepUntil(Clock::now() + kForever);
    ++ended;
  }));
  ASSERT_TRUE(owner.start([&](ThreadContext& thread) {
    ++running;
    while (!thread.stopRequested()) thread.sleepUntilWoken();
    ++ended;
  }));
  ASSERT_TRUE(owner.start([&](ThreadContext& thread) {
    ++running;
    while (!thread.stopRequested()) socket->waitReadable(1000 * 3600, &thread.stopSignal());
    ++ended;
  }));
  ASSERT_TRUE(owner.start([&](ThreadContext&) {
    ++running;
    std::unique_lock<std::mutex> lock(queueMutex);
    queueChanged.wait(lock, [&] { return queueClosed; });
    ++ended;
  }));
  ASSERT_TRUE(eventually([&] { return running == 4; }));
  std::this_thread::sleep_for(50ms);  // every thread in its wait
  EXPECT_EQ(ended.load(), 0);

  const auto start = Clock::now();
  owner.requestStop();
  EXPECT_TRUE(owner.stopRequested());
  owner.join();
  EXPECT_EQ(ended.load(), 4);
  EXPECT_LT(Clock::now() - start, kPrompt);

  // Spent: nothing more starts, and joining again is harmless.
  EXPECT_FALSE(owner.start([](ThreadContext&) {}));
  owner.join();
}

// A wake that comes while the thread is busy (between reading its settings
// and going to sleep) is kept for its next sleep, and each thread of the
// owner takes it once.
TEST(ThreadOwnerThread, WakesReachEveryThreadOnceAndAreNeverLost) {
  ThreadOwner owner;
  std::atomic<int> setting{0};
  std::atomic<int> seenByFirst{0};
  std::atomic<int> seenBySecond{0};
  std::atomic<int> wakeUps{0};
  std::atomic<int> started{0};
  std::mutex gate;  // held by the test while a thread must stay busy
  std::unique_lock<std::mutex> busy(gate);
  auto body = [&](std::atomic<int>& seenBy) {
    return [&, &seen = seenBy](ThreadContext& thread) {
      ++started;
      while (!thread.stopRequested()) {
        { const std::lock_guard<std::mutex> wait(gate); }
        seen = setting.load();
        thread.sleepUntilWoken();
        ++wakeUps;
      }
    };
  };
  ASSERT_TRUE(owner.start(body(seenByFirst)));
  ASSERT_TRUE(owner.start(body(seenBySecond)));
  ASSERT_TRUE(eventually([&] { return started == 2; }));
  setting = 1;
  owner.wake();  // both threads are still held at the gate
  busy.unlock();
  ASSERT_TRUE(eventually([&] { return wakeUps >= 2; }));
  // The kept wake ended exactly one sleep of each; both now sleep again.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(wakeUps.load(), 2);
  EXPECT_EQ(seenByFirst.load(), 1);
  EXPECT_EQ(seenBySecond.load(), 1);

  setting = 2;
  owner.wake();
  ASSERT_TRUE(eventually([&] { return seenByFirst == 2 && seenBySecond == 2; }));
  owner.join();
}

TEST(ThreadOwnerThread, SleepUntilReachesItsDeadlineUnlessWoken) {
  ThreadOwner owner;
  std::atomic<bool> reached{false};
  std::atomic<bool> woken{true};
  std::atomic<bool> done{false};
  ASSERT_TRUE(owner.start([&](ThreadContext& thread) {
    const auto deadline = Clock::now() + 20ms;
    reached = thread.sleepUntil(deadline) && Clock::now() >= deadline;
    woken = !thread.sleepUntil(Clock::now() + kForever);
    done = true;
    thread.sleepUntilWoken();  // the stop ends this one
  }));
  std::this_thread::sleep_for(200ms);
  owner.wake();
  ASSERT_TRUE(eventually([&] { return done.load(); }));
  EXPECT_TRUE(reached);
  EXPECT_TRUE(woken);
  owner.join();
}

// Stopping from one of the owner's own threads (once nothing else starts
// or joins): every thread ends, and the join that thread makes does not
// wait for itself.
TEST(ThreadOwnerThread, AThreadMayStopAndJoinItsOwnOwner) {
  auto owner = std::make_unique<ThreadOwner>();
  std::atomic<bool> otherEnded{false};
  std::atomic<bool> allStarted{false};
  std::atomic<bool> joined{false};
  ASSERT_TRUE(owner->start([&](ThreadContext& thread) {
    thread.sleepUntilWoken();
    otherEnded = thread.stopRequested();
  }));
  ASSERT_TRUE(owner->start([&](ThreadContext&) {
    while (!allStarted) std::this_thread::sleep_for(1ms);
    owner->join();
    joined = true;
  }));
  allStarted = true;
  ASSERT_TRUE(eventually([&] { return joined.load(); }));
  EXPECT_TRUE(otherEnded);
  owner.reset();
}

}  // namespace
}  // namespace kemo_test
