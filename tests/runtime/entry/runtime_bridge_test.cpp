// Runtime creation, thread attachment and detachment at thread exit.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "runtime/entry/runtime_bridge.h"
#include "runtime/entry/runtime_thread.h"

namespace kemo_test {

using namespace kemo::runtime::entry;
namespace {

// Checks how threads get hold of the one runtime of the process: a thread's first request attaches
// it, creating the runtime if there is none, later requests return the same handle, and thread
// exit detaches it. The lower-level attach, detach and create calls are tested for ownership and
// refused arguments. Runtime and creation count outlive a single test, so counts are compared with
// values taken at the start of the test.
TEST(RuntimeThreadBridge, ExactlyOneRuntimeWhenManyThreadsArriveTogether) {
  // In a fresh process (as ctest runs each test) no runtime exists yet, so
  // this is the race on the very first creation.
  const bool hadRuntime = libraryRuntime() != nullptr;
  const int creationsBefore = runtimeCreationCount();
  constexpr int kThreads = 16;
  std::atomic<int> arrived{0};
  std::vector<RuntimeInstance> runtimes(kThreads, nullptr);
  std::vector<RuntimeThreadHandle> handles(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      arrived.fetch_add(1);
      // Holds every thread until all 16 have arrived, so that their first requests overlap and
      // really compete for the creation.
      while (arrived.load() < kThreads) {
        std::this_thread::yield();
      }
      // Each thread writes only its own element, and the main thread reads them after the joins.
      handles[i] = currentRuntimeThread();
      runtimes[i] = runtimeOfThread(handles[i]);
      EXPECT_EQ(currentRuntimeThread(), handles[i]);  // one attachment per thread
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  // Threads that lose the race must use the winner's runtime, so the count grows by one, or by
  // none if a runtime already existed.
  EXPECT_EQ(runtimeCreationCount() - creationsBefore, hadRuntime ? 0 : 1);
  ASSERT_NE(libraryRuntime(), nullptr);
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_NE(handles[i], nullptr) << i;
    EXPECT_EQ(runtimes[i], libraryRuntime()) << i;
  }
}

TEST(RuntimeThreadBridge, ThreadExitDetachesAndTheRuntimeIsReused) {
  RuntimeInstance runtime = runtimeOfThread(currentRuntimeThread());
  ASSERT_NE(runtime, nullptr);
  const int creations = runtimeCreationCount();
  // The request above has attached this thread, so it is already part of the count.
  const int attachedBefore = attachedThreadCount(runtime);

  // The second round shows that the runtime survives the detachment of a thread and serves the
  // next one.
  for (int round = 0; round < 2; ++round) {
    int attachedInside = 0;
    RuntimeInstance seen = nullptr;
    std::thread([&] {
      seen = runtimeOfThread(currentRuntimeThread());
      // Must follow the request in the line above, which is what attaches this thread and raises
      // the count by one.
      attachedInside = attachedThreadCount(runtime);
    }).join();
    EXPECT_EQ(seen, runtime);
    EXPECT_EQ(attachedInside, attachedBefore + 1);
    EXPECT_EQ(attachedThreadCount(runtime), attachedBefore);  // detached at exit
  }
  EXPECT_EQ(runtimeCreationCount(), creations);
}

TEST(RuntimeThreadBridge, ThreadsThatNeverAskAreNeverAttached) {
  RuntimeInstance runtime = runtimeOfThread(currentRuntimeThread());
  const int attachedBefore = attachedThreadCount(runtime);
  // Starts at -1, which no count equals, so the check cannot pass unless the thread has stored its
  // result.
  int attachedInside = -1;
  std::thread([&] { attachedInside = attachedThreadCount(runtime); }).join();
  EXPECT_EQ(attachedInside, attachedBefore);
}

TEST(RuntimeThreadInterface, AttachAndDetachBelongToTheCallingThread) {
  RuntimeThreadHandle mine = currentRuntimeThread();
  RuntimeInstance runtime = runtimeOfThread(mine);
  ASSERT_NE(runtime, nullptr);

  // Attaching an attached thread again gives its attachment back.
  RuntimeThreadHandle again = nullptr;
  EXPECT_EQ(attachThread(runtime, &again), kRuntimeSuccess);
  EXPECT_EQ(again, mine);

  std::thread([&] {
    // Another thread's handle is neither usable nor detachable here.
    EXPECT_FALSE(isCallingThreadAttachment(mine));
    EXPECT_EQ(runtimeOfThread(mine), nullptr);
    EXPECT_EQ(detachThread(mine), kRuntimeNotAttached);

    // An explicit attach and detach; a second detach of the stale handle is
    // refused without touching it.
    RuntimeThreadHandle own = nullptr;
    ASSERT_EQ(attachThread(runtime, &own), kRuntimeSuccess);
    EXPECT_TRUE(isCallingThreadAttachment(own));
    EXPECT_EQ(detachThread(own), kRuntimeSuccess);
    EXPECT_FALSE(isCallingThreadAttachment(own));
    EXPECT_EQ(detachThread(own), kRuntimeNotAttached);
  }).join();
  // The refused detach from the other thread must have left this attachment intact.
  EXPECT_TRUE(isCallingThreadAttachment(mine));
}

TEST(RuntimeThreadInterface, RefusedArguments) {
  const int creations = runtimeCreationCount();
  RuntimeInstance runtime = nullptr;
  RuntimeThreadHandle thread = nullptr;
  const RuntimeCreateParams unknown{1};
  const RuntimeCreateParams defaults{};
  // Outputs start as null and are checked after all the calls: a refused call must neither write
  // them nor create a runtime.
  EXPECT_EQ(createRuntime(&unknown, &runtime, &thread), kRuntimeUnsupportedParams);
  EXPECT_EQ(createRuntime(nullptr, &runtime, &thread), kRuntimeNullArgument);
  EXPECT_EQ(createRuntime(&defaults, nullptr, &thread), kRuntimeNullArgument);
  EXPECT_EQ(attachThread(nullptr, &thread), kRuntimeNullArgument);
  // Holds in a fresh process too, where libraryRuntime() may itself be null, since a null runtime
  // gets the same answer.
  EXPECT_EQ(attachThread(libraryRuntime(), nullptr), kRuntimeNullArgument);
  EXPECT_EQ(detachThread(nullptr), kRuntimeNullArgument);
  EXPECT_EQ(runtime, nullptr);
  EXPECT_EQ(thread, nullptr);
  EXPECT_EQ(runtimeCreationCount(), creations);
  EXPECT_EQ(attachedThreadCount(nullptr), 0);
}

}  // namespace
}  // namespace kemo_test
