#include "runtime/placeholders/native_api_demos.h"

#include <new>
#include <string>
#include <vector>

#include "kemo.h"
#include "platform/stderr_line.h"
#include "runtime/entry/managed_memory.h"
#include "runtime/entry/runtime_entry.h"
#include "runtime/entry/stack_guard.h"

namespace kemo::runtime::placeholders {
namespace {

using entry::ExceptionHandlers;
using entry::RuntimeError;

// The report of `error` on standard output; never throws.
void reportOnStandardOutput(const std::exception_ptr& error) noexcept {
  try {
    platform::writeStdoutText(entry::errorReport(error));
  } catch (...) {
    // Not even the report could be built: its first line must do.
    ExceptionHandlers::printErrorMessage(error);
  }
}

}  // namespace

int32_t NativeApiDemos::raise(int32_t kind) {
  switch (kind) {
    case 0:
      return 0;
    case 1:
      throw entry::IllegalStateError("Requested illegal state exception");
    case 2:
      return overflowStack(5);
    case 3:
      exhaustMemory();
    default:
      throw entry::InvalidArgumentError("Requested unknown exception type");
  }
}

[[gnu::noinline]] int32_t NativeApiDemos::overflowStack(int32_t value) {
  if (value < 0) {
    return value;
  }
  entry::StackGuard::forCurrentThread().check();
  // A frame of real size that stays live across the call, so the recursion
  // uses the stack and cannot be turned into a loop. A quarter kilobyte a
  // call keeps the depth of an 8 MiB stack near 30 000 calls, within what
  // tools that shadow the call stack (thread sanitizer: 65 536) can follow.
  volatile int32_t frame[64];
  frame[0] = value;
  return overflowStack(value + 1) + frame[0];
}

void NativeApiDemos::exhaustMemory(size_t arrayLength) {
  if (arrayLength == 0) {
    throw entry::InvalidArgumentError("Arrays of no elements never exhaust memory");
  }
  std::vector<entry::ManagedDoubleArray> kept;
  try {
    for (;;) {
      kept.emplace_back(arrayLength);
    }
  } catch (const std::bad_alloc&) {
    // The list itself could not grow: memory is exhausted all the same.
    std::throw_with_nested(entry::OutOfMemoryError("Out of memory while keeping " + std::to_string(kept.size()) +
                                                   " managed arrays"));
  }
}

int32_t NativeApiDemos::throwCatchException(RuntimeThreadHandle thread, int32_t kind) noexcept {
  return entry::runEntryLettingErrorsEscape(thread, kFailed, [&]() -> int32_t {
    try {
      return raise(kind);
    } catch (...) {
      // Whatever the error, an exhausted stack or memory included: the
      // stack and the arrays are already given back when it arrives here.
      reportOnStandardOutput(std::current_exception());
      return kFailed;
    }
  });
}

int32_t NativeApiDemos::throwUncaughtException(RuntimeThreadHandle thread, int32_t kind) noexcept {
  return entry::runEntryLettingErrorsEscape(thread, kFailed, [&] { return raise(kind); });
}

}  // namespace kemo::runtime::placeholders

// Declared in include/kemo.h, which exports them from every build.
extern "C" {

KEMO_RUNTIME_ENTRY int32_t kemo_demo_catch_exception(RuntimeThreadHandle thread, int32_t kind) {
  return kemo::runtime::placeholders::NativeApiDemos::throwCatchException(thread, kind);
}

KEMO_RUNTIME_ENTRY int32_t kemo_demo_uncaught_exception(RuntimeThreadHandle thread, int32_t kind) {
  return kemo::runtime::placeholders::NativeApiDemos::throwUncaughtException(thread, kind);
}

}  // extern "C"
