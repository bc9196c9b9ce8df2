#pragma once

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

#include "kemo.h"

namespace kemo::messages {

// Fresh-record values: float components are NaN (0x7FC00000) so that an unset
// slot can never pass for a real measurement; everything else is zero.
constexpr float kUnsetFloat = std::numeric_limits<float>::quiet_NaN();
constexpr KemoVector3f kUnsetVector3f{kUnsetFloat, kUnsetFloat, kUnsetFloat};
constexpr KemoQuaternionf kUnsetQuaternionf{kUnsetFloat, kUnsetFloat, kUnsetFloat, kUnsetFloat};

template <class T, std::size_t N>
void fillArray(T (&array)[N], const T& value) {
  std::fill(std::begin(array), std::end(array), value);
}

// Zeroes a plain array of C value types (bytes, integers, pin cells, angles).
template <class T, std::size_t N>
void zeroArray(T (&array)[N]) {
  std::memset(array, 0, sizeof(array));
}

}  // namespace kemo::messages
