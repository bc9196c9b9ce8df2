#pragma once

#include <string>

// The object behind a KemoStringPtr: one byte string, embedded NULs allowed.
struct KemoString_ {
  explicit KemoString_(std::string t) : text(std::move(t)) {}
  const std::string text;
};
