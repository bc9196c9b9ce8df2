/*
 * Turns a caught error into one line on standard error by rethrowing it and letting the handlers
 * pick out its message.
 */
#include "runtime/entry/exception_handlers.h"

#include <string>

#include "platform/stderr_line.h"
#include "runtime/entry/runtime_error.h"

namespace kemo::runtime::entry {

void ExceptionHandlers::printErrorMessage(const std::exception_ptr& error) noexcept {
  static constexpr const char* kNoMessage = "null";
  if (!error) {
    platform::writeStderrLine(kNoMessage);
    return;
  }
  try {
    std::rethrow_exception(error);
  } catch (const RuntimeError& e) {
    // The message is optional: an error raised without one, as checkSource does for a null source,
    // prints "null".
    const auto& message = e.message();
    platform::writeStderrLine(message ? std::string_view(*message) : std::string_view(kNoMessage));
  } catch (const std::exception& e) {
    platform::writeStderrLine(e.what());
  } catch (...) {
    platform::writeStderrLine(kNoMessage);
  }
}

}  // namespace kemo::runtime::entry
