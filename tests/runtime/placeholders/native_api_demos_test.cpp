// The error demonstration entries: reports on standard output and -1 from
// the catch variant, the process ended with status 99 by the uncaught one.
// Memory exhaustion always runs against a small managed-memory budget.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>

#include "kemo.h"
#include "runtime/entry/managed_memory.h"
#include "runtime/entry/reported_errors.h"
#include "runtime/entry/stack_guard.h"
#include "runtime/entry_points.h"
#include "runtime/placeholders/native_api_demos.h"

namespace kemo_test {

using kemo::runtime::entry::currentRuntimeThread;
using kemo::runtime::entry::managedMemoryInUse;
using kemo::runtime::entry::managedMemoryLimit;
using kemo::runtime::entry::setManagedMemoryLimit;
using kemo::runtime::placeholders::NativeApiDemos;
namespace {

// Runs the error demonstrations and checks what they print, what they return and whether the
// process can go on. Kind 0 succeeds, 1 to 3 raise an illegal state, a stack overflow and memory
// exhaustion, and the other kinds tested count as unknown. The catch variant runs in the test
// process with its output captured, while failures of the uncaught variant need a child process.
// The managed arrays and the stack guard beneath them are also tested directly. This budget of 64
// MiB is the 67108864 bytes named in the expected message.
constexpr size_t kSmallBudget = size_t{64} << 20;

// Keeps managed memory small for the duration of a test.
class SmallManagedMemory {
 public:
  // Saves the old limit before setting the new one; the destructor restores it even when a failed
  // ASSERT leaves the test early, so later tests are not bound by it.
  explicit SmallManagedMemory(size_t bytes) : previous_(managedMemoryLimit()) { setManagedMemoryLimit(bytes); }
  ~SmallManagedMemory() { setManagedMemoryLimit(previous_); }

 private:
  size_t previous_;
};

struct Captured {
  int32_t result;
  std::string out;
  std::string err;
};

Captured catchVariant(KemoRuntimeThreadPtr thread, int32_t kind) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int32_t result = kemo_demo_catch_exception(thread, kind);
  // Both captures have to be ended on each call, because GoogleTest aborts when a capture is
  // started while another of the same stream is active.
  std::string err = ::testing::internal::GetCapturedStderr();
  return {result, ::testing::internal::GetCapturedStdout(), err};
}

std::string firstLine(const std::string& text) {
  // Without a newline find returns npos, and substr then yields the whole text.
  return text.substr(0, text.find('\n'));
}

TEST(NativeApiDemos, CatchVariantReportsEachKindOnStandardOutput) {
  SmallManagedMemory budget(kSmallBudget);
  struct Case {
    int32_t kind;
    const char* firstLine;
  };
  // The request in kind 3 is 536870911 elements of 8 bytes, 4294967288 in all, so the very first
  // array already exceeds the budget.
  const Case cases[] = {
      {1, "IllegalStateError: Requested illegal state exception"},
      {2, "StackOverflowError"},
      {3, "OutOfMemoryError: Managed memory exhausted: 4294967288 more bytes exceed the limit of 67108864 bytes"},
      {4, "InvalidArgumentError: Requested unknown exception type"},
      {-1, "InvalidArgumentError: Requested unknown exception type"},
      {INT32_MAX, "InvalidArgumentError: Requested unknown exception type"},
      {INT32_MIN, "InvalidArgumentError: Requested unknown exception type"},
  };
  KemoRuntimeThreadPtr thread = kemoRuntimeGetCurrentThread();
  ASSERT_NE(thread, nullptr);
  for (const Case& c : cases) {
    const Captured captured = catchVariant(thread, c.kind);
    EXPECT_EQ(captured.result, -1) << c.kind;
    EXPECT_EQ(firstLine(captured.out), c.firstLine) << c.kind;
    EXPECT_EQ(captured.err, "") << c.kind;
    // The call stack follows, one frame a line.
    const std::string rest = captured.out.substr(captured.out.find('\n') + 1);
    // rfind with start position 0 can match only at the beginning, which makes this a prefix
    // check.
    EXPECT_EQ(rest.rfind("\tat ", 0), 0u) << c.kind << ": " << captured.out;
    EXPECT_EQ(captured.out.back(), '\n');
    // The process goes on: the stack is unwound and the arrays given back.
    EXPECT_EQ(managedMemoryInUse(), 0u) << c.kind;
    // A following kind 0 call shows that the thread and its handle still work after the error.
    EXPECT_EQ(catchVariant(thread, 0).result, 0) << "after " << c.kind;
  }
}

TEST(NativeApiDemos, KindZeroReturnsZeroAndPrintsNothing) {
  KemoRuntimeThreadPtr thread = kemoRuntimeGetCurrentThread();
  const Captured caught = catchVariant(thread, 0);
  EXPECT_EQ(caught.result, 0);
  EXPECT_EQ(caught.out + caught.err, "");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(kemo_demo_uncaught_exception(thread, 0), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr() + ::testing::internal::GetCapturedStdout(), "");
}

TEST(NativeApiDemos, AThreadHandleNotOfTheCallingThreadIsRefused) {
  // The handle is checked before the kind: otherwise kind 0 would return 0, and kind 1 would
  // report on standard output or end the process.
  for (int32_t kind : {0, 1}) {
    const Captured caught = catchVariant(nullptr, kind);
    EXPECT_EQ(caught.result, -1);
    EXPECT_EQ(caught.out, "");
    EXPECT_EQ(caught.err, "Invalid runtime thread handle\n");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(kemo_demo_uncaught_exception(nullptr, kind), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Invalid runtime thread handle\n");
  }
}

TEST(NativeApiDemosThread, EachThreadOverflowsOnlyItsOwnStackWithItsOwnHandle) {
  KemoRuntimeThreadPtr mainThread = kemoRuntimeGetCurrentThread();
  int32_t withOwnHandle = 0;
  int32_t withForeignHandle = 0;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  std::thread other([&] {
    // Kind 0 would succeed with a valid handle, so the -1 can come only from the foreign handle.
    withForeignHandle = kemo_demo_catch_exception(mainThread, 0);
    withOwnHandle = kemo_demo_catch_exception(kemoRuntimeGetCurrentThread(), 2);
  });
  other.join();
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Only the refused handle writes here; the overflow report goes to standard output.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Invalid runtime thread handle\n");
  EXPECT_EQ(withForeignHandle, -1);
  EXPECT_EQ(withOwnHandle, -1);
  EXPECT_EQ(firstLine(out), "StackOverflowError");
  EXPECT_EQ(kemo_demo_catch_exception(mainThread, 0), 0);
}

TEST(NativeApiDemos, MemoryIsExhaustedArrayByArrayAndGivenBackAfterwards) {
  // Eight arrays of 8 KiB fit a budget of 64 KiB; the ninth does not.
  SmallManagedMemory budget(64 * 1024);
  std::string message;
  try {
    NativeApiDemos::exhaustMemory(1024);
  } catch (const kemo::runtime::entry::OutOfMemoryError& e) {
    message = e.what();
  }
  // The message gives the size of the refused array alone, 1024 * 8 bytes, not the total in use.
  EXPECT_EQ(message, "Managed memory exhausted: 8192 more bytes exceed the limit of 65536 bytes");
  EXPECT_EQ(managedMemoryInUse(), 0u);
}

TEST(NativeApiDemos, ManagedArraysAreZeroAndCountAgainstTheBudget) {
  SmallManagedMemory budget(1024);
  kemo::runtime::entry::ManagedDoubleArray array(100);
  EXPECT_EQ(managedMemoryInUse(), 800u);
  EXPECT_EQ(array.data()[99], 0.0);
  // 800 + 29 * 8 = 1032 exceeds 1024. The refused array must not be counted, or the sums below
  // would be wrong.
  EXPECT_THROW(kemo::runtime::entry::ManagedDoubleArray(29), kemo::runtime::entry::OutOfMemoryError);
  // A move hands over the charge together with the memory, so the total stays at 800.
  kemo::runtime::entry::ManagedDoubleArray moved(std::move(array));
  EXPECT_EQ(managedMemoryInUse(), 800u);
  // The new array is charged while the old one still exists: 800 + 224 = 1024, exactly the limit,
  // which is allowed. The assignment then gives back the 800.
  moved = kemo::runtime::entry::ManagedDoubleArray(28);
  EXPECT_EQ(managedMemoryInUse(), 224u);
  // Guards against wrapped sizes: with a 64-bit size_t the byte count wraps to 2^64 - 8, and
  // adding the 224 in use would wrap again to a harmless-looking 216.
  EXPECT_THROW(kemo::runtime::entry::ManagedDoubleArray(SIZE_MAX / 4), kemo::runtime::entry::OutOfMemoryError);
}

TEST(NativeApiDemos, StackGuardLeavesShallowFramesAlone) {
  const auto& guard = kemo::runtime::entry::StackGuard::forCurrentThread();
  EXPECT_GT(guard.remaining(), 0u);
  EXPECT_NO_THROW(guard.check());
  // Repeated calls on one thread return the same guard object.
  EXPECT_EQ(&guard, &kemo::runtime::entry::StackGuard::forCurrentThread());
}

// The uncaught variant: the process ends with status 99 after the report.
TEST(NativeApiDemosDeathTest, UncaughtVariantEndsTheProcessWithStatus99) {
  // This style runs the test binary anew for each death check instead of continuing in a forked
  // copy, which matters because other tests start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    int32_t kind;
    const char* firstLine;
  };
  const Case cases[] = {
      {1, "Unhandled exception: IllegalStateError: Requested illegal state exception"},
      {2, "Unhandled exception: StackOverflowError"},
      {3, "Unhandled exception: OutOfMemoryError: Managed memory exhausted"},
      {4, "Unhandled exception: InvalidArgumentError: Requested unknown exception type"},
      {-1, "Unhandled exception: InvalidArgumentError: Requested unknown exception type"},
  };
  for (const Case& c : cases) {
    // The statement runs in the child process, so the limit is set there and needs no restoring.
    // The pattern is anchored to the start of standard error and leaves the rest of the output
    // open.
    EXPECT_EXIT(
        {
          setManagedMemoryLimit(kSmallBudget);
          kemo_demo_uncaught_exception(kemoRuntimeGetCurrentThread(), c.kind);
        },
        ::testing::ExitedWithCode(99), std::string("^") + c.firstLine)
        << c.kind;
  }
}

}  // namespace
}  // namespace kemo_test
