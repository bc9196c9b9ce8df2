#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kemo.h"

namespace kemo::discovery {

// What discovery knows about one module, keyed by its module id (the
// sender_id of its replies).
struct LookupEntry {
  uint64_t id = 0;
  // Daisy-chain neighbours: towards the head (upstream) and away from it.
  bool upstreamKnown = false;
  uint64_t upstreamId = 0;
  bool downstreamKnown = false;
  uint64_t downstreamId = 0;
  // Empty until a reply carries them.
  std::string name;
  std::string family;
  // From the first reply; a module's MAC and module address never change.
  KemoMacAddress mac{};
  int moduleAddress = 0;
  // Sender of the latest reply: dotted text and the value in network byte
  // order (the first byte in memory is the first number of the text).
  std::string ipAddress;
  uint32_t ipv4 = 0;
  // Whole seconds of the lookup's clock when the module was last heard.
  int64_t lastSeenSeconds = 0;

  bool matchesName(std::string_view pattern) const;
  bool matchesFamily(std::string_view pattern) const;
};

// A module is stale once more than this many seconds passed since it was
// last heard (counted in whole seconds, so 6 s or more).
constexpr int64_t kStaleAfterSeconds = 5;
inline bool isStale(int64_t lastSeenSeconds, int64_t nowSeconds) {
  return nowSeconds - lastSeenSeconds > kStaleAfterSeconds;
}

// Whether `pattern` holds a wildcard (`*` or `?`).
bool hasWildcard(std::string_view pattern);

// Whole-text match of `text` against `pattern`, where `*` stands for any run
// of bytes (also none), `?` for exactly one byte, and every other byte for
// itself. Iterative, so no input can exhaust the stack.
bool matchesPattern(std::string_view text, std::string_view pattern);

// Exact comparison for a pattern without wildcards, matchesPattern otherwise.
bool matchesNameOrFamily(std::string_view text, std::string_view pattern);

}  // namespace kemo::discovery
