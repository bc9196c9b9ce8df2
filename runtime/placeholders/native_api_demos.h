#pragma once
// Two entries that show a client program how errors inside the runtime
// component behave at the C boundary: kemo_demo_catch_exception catches the
// error it provokes and reports it on standard output; the uncaught variant
// lets it escape, which ends the process (exit status 99). Both are exported
// by every build (declared in include/kemo.h); the library never calls them.

#include <cstddef>
#include <cstdint>

#include "runtime/entry_points.h"

namespace kemo::runtime::placeholders {

struct NativeApiDemos {
  // What an entry answers for a thread handle that is not the calling
  // thread's attachment, and what the catch variant answers for any error.
  static constexpr int32_t kFailed = -1;
  // The arrays exhaustMemory allocates: the largest 32-bit signed integer
  // divided by four, in doubles (about 4 GiB each).
  static constexpr size_t kExhaustArrayLength = 2147483647 / 4;

  // kind 0 returns 0; every other kind raises (see raise) and the error's
  // full report goes to standard output; the result is then -1.
  static int32_t throwCatchException(RuntimeThreadHandle thread, int32_t kind) noexcept;
  // kind 0 returns 0; every other kind ends the process with exit status 99
  // after "Unhandled exception: " and the report on standard error.
  static int32_t throwUncaughtException(RuntimeThreadHandle thread, int32_t kind) noexcept;

  // 0: returns 0. 1: IllegalStateError "Requested illegal state exception".
  // 2: overflowStack until the stack guard raises StackOverflowError.
  // 3: exhaustMemory until the managed-memory budget raises
  // OutOfMemoryError. Any other kind: InvalidArgumentError "Requested
  // unknown exception type".
  static int32_t raise(int32_t kind);

  // Calls itself with ever larger values until the calling thread's stack
  // guard raises StackOverflowError; a negative value ends it (never passed).
  static int32_t overflowStack(int32_t value);

  // Allocates managed arrays of `arrayLength` doubles, keeping every one,
  // until managed memory is exhausted (OutOfMemoryError); the arrays are
  // given back as the error leaves. Tests pass small arrays together with a
  // small budget; arrayLength must not be 0.
  [[noreturn]] static void exhaustMemory(size_t arrayLength = kExhaustArrayLength);
};

}  // namespace kemo::runtime::placeholders
