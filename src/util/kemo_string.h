#pragma once

#include <string>

#include "kemo.h"
#include "util/handle_cast.h"

namespace kemo::util {

// The object behind a KemoStringPtr: one byte string, embedded NULs allowed.
struct KemoString {
  explicit KemoString(std::string t) : text(std::move(t)) {}
  const std::string text;
};

KEMO_HANDLE_CASTS(KemoStringPtr, KemoString)

}  // namespace kemo::util
