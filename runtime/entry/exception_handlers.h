#pragma once

#include <exception>

namespace kemo::runtime::entry {

struct ExceptionHandlers {
  // Writes the error's message, or "null" when it has none, as one line on
  // standard error (under the stream's lock, so concurrent lines do not
  // interleave). Nothing else is written. Never throws.
  static void printErrorMessage(const std::exception_ptr& error) noexcept;
};

}  // namespace kemo::runtime::entry
