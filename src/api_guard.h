// The one catch-all of the C boundary. Every exported function runs its body
// through `guard`, so no exception (out of memory included) ever crosses into
// a C caller: anything thrown becomes the export's failure value.
#pragma once

#include <type_traits>
#include <utility>

#include "kemo.h"

namespace kemo::api {

// The value an export answers when its body throws: status 4 for status
// codes, null for handles, and the zero value of any other result type.
template <typename R>
constexpr R failureValue() noexcept {
  if constexpr (std::is_same_v<R, KemoStatusCode>) {
    return KemoStatusFailure;
  } else if constexpr (std::is_void_v<R>) {
    return;
  } else {
    return R{};
  }
}

// Runs `body` and returns its result; any exception gives `failure`.
template <typename Body, typename R = std::invoke_result_t<Body&>>
R guard(Body&& body, R failure) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

// Runs `body` and returns its result; any exception gives the result type's
// failure value (status 4, null, 0, or nothing for void exports).
template <typename Body>
auto guard(Body&& body) noexcept -> std::invoke_result_t<Body&> {
  using R = std::invoke_result_t<Body&>;
  try {
    return body();
  } catch (...) {
    return failureValue<R>();
  }
}

}  // namespace kemo::api
