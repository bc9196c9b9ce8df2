#pragma once

#include <string>

// The object behind a KemoStringPtr: one byte string, embedded NULs allowed.
// It stays at global scope: the public header names this struct tag.
struct KemoString_ {
  explicit KemoString_(std::string t) : text(std::move(t)) {}
  const std::string text;
};
