// The macOS layer's own code that needs no interface list: the thread stack
// bounds (from the stack's top and size, as macOS reports them) and the
// crash-handler entry, which installs nothing. Runs on macOS and in the
// KEMO_MACOS_LAYER_ON_LINUX build.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/crash_handlers.h"
#include "platform/thread_stack.h"

namespace {

struct StackSeen {
  std::optional<uintptr_t> lowest;
  uintptr_t local = 0;
};

void* seeStack(void* out) {
  auto* seen = static_cast<StackSeen*>(out);
  volatile int local = 0;
  seen->local = reinterpret_cast<uintptr_t>(&local);
  seen->lowest = kemo::platform::currentThreadStackLowest();
  return nullptr;
}

TEST(MacosThreadStack, LowestAddressOfAStackTheThreadWasGiven) {
  // A stack of our own: its lowest address is known exactly.
  constexpr size_t kSize = 256 * 1024;
  const std::unique_ptr<char[]> stack(new char[kSize + 4096]);
  const auto pageAligned = (reinterpret_cast<uintptr_t>(stack.get()) + 4095) & ~uintptr_t{4095};
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstack(&attributes, reinterpret_cast<void*>(pageAligned), kSize), 0);
  StackSeen seen;
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, seeStack, &seen), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);

  ASSERT_TRUE(seen.lowest.has_value());
  EXPECT_EQ(*seen.lowest, pageAligned);
  EXPECT_GT(seen.local, *seen.lowest);
  EXPECT_LT(seen.local, pageAligned + kSize);
}

TEST(MacosThreadStack, TheCallersFrameLiesAboveTheLowestAddress) {
  StackSeen seen;
  seeStack(&seen);  // the main thread
  ASSERT_TRUE(seen.lowest.has_value());
  EXPECT_LT(*seen.lowest, seen.local);
  // No sane stack is larger than a gigabyte.
  EXPECT_LT(seen.local - *seen.lowest, uintptr_t{1} << 30);
}

bool sameAction(const struct sigaction& a, const struct sigaction& b) {
  return a.sa_handler == b.sa_handler && a.sa_flags == b.sa_flags;
}

TEST(MacosCrashHandlers, InstallNothing) {
  const int kSignals[] = {SIGSEGV, SIGILL, SIGABRT, SIGBUS, SIGFPE};
  struct sigaction before[5];
  for (size_t i = 0; i < 5; ++i) ASSERT_EQ(sigaction(kSignals[i], nullptr, &before[i]), 0);

  kemo::platform::CrashReportOptions options;
  options.waitForDebugger = true;
  kemo::platform::installCrashHandlers(options);

  for (size_t i = 0; i < 5; ++i) {
    struct sigaction after;
    ASSERT_EQ(sigaction(kSignals[i], nullptr, &after), 0);
    EXPECT_TRUE(sameAction(before[i], after)) << "signal " << kSignals[i];
  }
}

}  // namespace
