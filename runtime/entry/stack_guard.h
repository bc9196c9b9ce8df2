#pragma once
// Detects an exhausted stack while there is still room to report it: code
// that may recurse deeply checks the calling thread's remaining stack and
// raises StackOverflowError once less than a safe margin is left, long
// before the guard page. No signal handling is involved.

#include <cstddef>
#include <cstdint>

namespace kemo::runtime::entry {

class StackGuard {
 public:
  // Room kept free below the deepest checked frame: enough to build the
  // error (its stack trace included), unwind and report, also with the
  // larger frames of sanitizer builds.
  static constexpr size_t kMargin = 256 * 1024;
  // When the platform cannot tell a thread's stack bounds, only this much
  // below the frame that first asked is taken as usable.
  static constexpr size_t kAssumedStackWithoutBounds = 64 * 1024;

  // The guard of the calling thread; its bounds are read once per thread.
  static const StackGuard& forCurrentThread() noexcept;

  // Raises StackOverflowError when the caller's frame lies less than the
  // margin above the lowest address of the thread's stack.
  void check() const;

  // Bytes left above the margin below the caller's frame; 0 when exhausted.
  size_t remaining() const noexcept;

 private:
  explicit StackGuard(uintptr_t limit) noexcept : limit_(limit) {}

  uintptr_t limit_;  // frames below this address are out of bounds
};

}  // namespace kemo::runtime::entry
