#pragma once
// The convention every runtime entry point follows: the calling thread's
// runtime handle comes first; any error raised during the entry's work is
// printed as one line on standard error and turned into the entry's failure
// value, so no error ever leaves an entry point.

#include <exception>
#include <utility>

#include "runtime/entry/exception_handlers.h"
#include "runtime/entry/object_handle_table.h"
#include "runtime/entry/reported_errors.h"
#include "runtime/entry/runtime_error.h"
#include "runtime/entry/runtime_thread.h"

namespace kemo::runtime::entry {

// Refuses a thread handle that is not a live attachment of the calling
// thread (a null handle included): such a handle is reported like any other
// entry error instead of ending the process.
inline void requireCallingThread(RuntimeThreadHandle thread) {
  if (!isCallingThreadAttachment(thread)) {
    throw RuntimeError("Invalid runtime thread handle");
  }
}

// Runs `body` as the work of an entry with result type R: returns its result,
// or prints the error (ExceptionHandlers::printErrorMessage) and returns
// `failure`.
template <class R, class Body>
R runEntry(RuntimeThreadHandle thread, R failure, Body&& body) noexcept {
  try {
    requireCallingThread(thread);
    return std::forward<Body>(body)();
  } catch (...) {
    ExceptionHandlers::printErrorMessage(std::current_exception());
    return failure;
  }
}

// runEntry for an entry without result.
template <class Body>
void runVoidEntry(RuntimeThreadHandle thread, Body&& body) noexcept {
  try {
    requireCallingThread(thread);
    std::forward<Body>(body)();
  } catch (...) {
    ExceptionHandlers::printErrorMessage(std::current_exception());
  }
}

// An entry without error handler: its result, or `refused` when the thread
// handle is not the calling thread's (printed like any entry error); an
// error that escapes `body` ends the process through the runtime's handling
// of escaped errors (terminateOnEscapedError).
template <class R, class Body>
R runEntryLettingErrorsEscape(RuntimeThreadHandle thread, R refused, Body&& body) noexcept {
  if (!isCallingThreadAttachment(thread)) {
    ExceptionHandlers::printErrorMessage(std::make_exception_ptr(RuntimeError("Invalid runtime thread handle")));
    return refused;
  }
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    terminateOnEscapedError(std::current_exception());
  }
}

// A release entry: the release procedure on `kind`'s table. Never prints and
// never fails, whatever the handles are.
inline void runReleaseEntry(RuntimeThreadHandle thread, HandleKind kind, RuntimeObjectHandle handle) noexcept {
  if (!isCallingThreadAttachment(thread) || handle == 0) {
    return;
  }
  try {
    releaseObjectHandle(objectHandleTable(kind), handle);
  } catch (...) {
    // Only the table's first creation can throw; there is nothing to free then.
  }
}

}  // namespace kemo::runtime::entry
