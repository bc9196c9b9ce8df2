#pragma once
// The name of the file that a whole-file write fills before it takes the
// target's place (writeWholeFile, file_access.h). Internal to the platform
// layer.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kemo::platform {

// The longest part of the target's name that a replacement's name repeats,
// in characters: with the ending below it stays within the 255 that file
// systems allow for one name.
constexpr std::size_t kReplacementBaseLength = 200;

// The ending of a replacement's name: the process and a value unique within
// it (a counter and the clock), so that writers of one target, in one
// process or in several, pick different names. Callers create the file
// exclusively and take a new ending when the name is taken anyway. Plain
// ASCII, so that every target can widen it as it stands.
inline std::string replacementNameEnding(unsigned long long processId) {
  static std::atomic<unsigned long long> counter{0};
  const auto ticks = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  char text[80];
  std::snprintf(text, sizeof text, ".%llx-%llx-%llx.kemo-tmp", processId, counter.fetch_add(1) + 1,
                ticks & 0xFFFFFFFFull);
  return text;
}

}  // namespace kemo::platform
