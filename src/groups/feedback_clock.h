#pragma once

#include <chrono>
#include <cstdint>

namespace kemo::groups {

// Microsecond stamps of the feedback path (request send times, receive
// times, log record times): the real-time clock on POSIX builds, so that
// stamps from several groups and log files line up with each other.
inline uint64_t feedbackClockMicroseconds() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace kemo::groups
