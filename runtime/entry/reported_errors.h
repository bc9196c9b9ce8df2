#pragma once
// Errors that name their type and remember the call stack they were raised
// from, for the runtime's full error reports; and the runtime's handling of
// an error that escapes an entry point.

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "runtime/entry/runtime_error.h"

namespace kemo::runtime::entry {

class TypedRuntimeError : public RuntimeError {
 public:
  const char* typeName() const noexcept { return typeName_; }
  // Innermost frame first, as captured when the error was made.
  const std::vector<std::string>& stackTrace() const noexcept { return stackTrace_; }

 protected:
  TypedRuntimeError(const char* typeName, std::optional<std::string> message);

 private:
  const char* typeName_;
  std::vector<std::string> stackTrace_;
};

// An operation asked for in a state that does not allow it.
class IllegalStateError : public TypedRuntimeError {
 public:
  explicit IllegalStateError(std::string message) : TypedRuntimeError("IllegalStateError", std::move(message)) {}
};

// An argument outside what the operation accepts.
class InvalidArgumentError : public TypedRuntimeError {
 public:
  explicit InvalidArgumentError(std::string message)
      : TypedRuntimeError("InvalidArgumentError", std::move(message)) {}
};

// The calling thread's stack is (nearly) exhausted; raised before the last
// safe margin is used up, never by touching the guard page.
class StackOverflowError : public TypedRuntimeError {
 public:
  StackOverflowError() : TypedRuntimeError("StackOverflowError", std::nullopt) {}
};

// The runtime's managed memory is exhausted (its budget, or the system).
class OutOfMemoryError : public TypedRuntimeError {
 public:
  explicit OutOfMemoryError(std::string message) : TypedRuntimeError("OutOfMemoryError", std::move(message)) {}
};

// True for the conditions the runtime never swallows: an exhausted stack and
// exhausted managed memory.
bool isFatalError(const std::exception_ptr& error) noexcept;

// The full report of `error`: "<type>: <message>" (the type alone when there
// is no message) on the first line, its call stack one frame a line ("\tat
// <frame>"), then "Caused by: " and the same for each error nested in it.
// Lines end with a line feed.
std::string errorReport(const std::exception_ptr& error);

// Exit status of a process ended by an error that escaped an entry point.
constexpr int kEscapedErrorExitStatus = 99;

// The runtime's handling of an error that escapes an entry point: writes
// "Unhandled exception: " followed by the error's full report to standard
// error and ends the process with kEscapedErrorExitStatus, without running
// static destructors (other threads may still be inside the runtime).
[[noreturn]] void terminateOnEscapedError(const std::exception_ptr& error) noexcept;

}  // namespace kemo::runtime::entry
