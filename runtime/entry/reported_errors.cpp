/*
 * Turns a stored exception into text by rethrowing it and letting the catch clauses pick its type.
 * errorReport walks from the outermost error to its nested causes, with appendOne writing each one
 * and handing back the next. terminateOnEscapedError prints that report and ends the process.
 */
#include "runtime/entry/reported_errors.h"

#include <cstdio>
#include <cstdlib>

#include "platform/stack_trace.h"
#include "platform/stderr_line.h"

namespace kemo::runtime::entry {
namespace {

// Deep recursions make deep stacks; the innermost frames tell the story.
constexpr int kMaxReportedFrames = 32;
// Errors nested deeper than this are left out of a report.
constexpr int kMaxCauses = 16;

// Keeps an absent message apart from an empty one, which still counts as a message.
RuntimeError withMessage(std::optional<std::string> message) {
  return message ? RuntimeError(std::move(*message)) : RuntimeError();
}

void appendFrames(std::string& report, const std::vector<std::string>& frames) {
  for (const std::string& frame : frames) {
    report += "\tat ";
    report += frame;
    report += '\n';
  }
}

// Appends the first line and frames of `error`; returns the error nested in
// it, if any.
std::exception_ptr appendOne(std::string& report, const std::exception_ptr& error) {
  try {
    // Handlers run from most derived to base; an earlier std::exception clause would hide type
    // names and frames.
    std::rethrow_exception(error);
  } catch (const TypedRuntimeError& e) {
    report += e.typeName();
    if (e.message()) {
      report += ": " + *e.message();
    }
    report += '\n';
    appendFrames(report, e.stackTrace());
    // Errors thrown by std::throw_with_nested also derive from std::nested_exception, which only
    // the dynamic type reveals.
    auto* nested = dynamic_cast<const std::nested_exception*>(&e);
    return nested ? nested->nested_ptr() : nullptr;
  } catch (const RuntimeError& e) {
    report += e.message() ? "RuntimeError: " + *e.message() + "\n" : std::string("RuntimeError\n");
  } catch (const std::exception& e) {
    report += std::string("std::exception: ") + e.what() + "\n";
    auto* nested = dynamic_cast<const std::nested_exception*>(&e);
    return nested ? nested->nested_ptr() : nullptr;
  } catch (...) {
    report += "unknown error\n";
  }
  return nullptr;
}

}  // namespace

// Stores the typeName pointer uncopied, so it must outlive the error, as string literals do.
TypedRuntimeError::TypedRuntimeError(const char* typeName, std::optional<std::string> message)
    : RuntimeError(withMessage(std::move(message))),
      typeName_(typeName),
      // Leaves out this constructor's own frame.
      stackTrace_(platform::captureStackTrace(1, kMaxReportedFrames)) {}

bool isFatalError(const std::exception_ptr& error) noexcept {
  if (!error) {
    return false;
  }
  try {
    // Only the outermost type counts: an IllegalStateError nesting an OutOfMemoryError gives
    // false.
    std::rethrow_exception(error);
  } catch (const StackOverflowError&) {
    return true;
  } catch (const OutOfMemoryError&) {
    return true;
  } catch (...) {
    return false;
  }
}

std::string errorReport(const std::exception_ptr& error) {
  std::string report;
  if (!error) {
    return "null\n";
  }
  std::exception_ptr next = appendOne(report, error);
  // The first error is already written, so a chain of 20 prints 17 and drops 3.
  for (int depth = 0; next && depth < kMaxCauses; ++depth) {
    report += "Caused by: ";
    next = appendOne(report, next);
  }
  return report;
}

void terminateOnEscapedError(const std::exception_ptr& error) noexcept {
  std::string report = "Unhandled exception: ";
  try {
    report += errorReport(error);
  } catch (...) {
    report += "(no report: out of memory)\n";
  }
  // std::_Exit does not flush stdio buffers, so pending output would be lost without this.
  std::fflush(stdout);
  platform::writeStderrText(report);
  std::_Exit(kEscapedErrorExitStatus);
}

}  // namespace kemo::runtime::entry
