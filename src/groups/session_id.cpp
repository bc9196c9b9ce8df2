#include "groups/session_id.h"

#include <chrono>
#include <exception>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "util/mac_address.h"

namespace kemo::groups {

namespace {

// Seeded once from the system's entropy source; the clock and thread id
// stand in where the platform has none to give.
std::mt19937& generator() {
  static std::mt19937 engine = [] {
    std::seed_seq::result_type entropy = 0;
    try {
      entropy = std::random_device{}();
    } catch (const std::exception&) {
      entropy = 0;
    }
    const auto now = static_cast<std::seed_seq::result_type>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count());
    const auto thread = static_cast<std::seed_seq::result_type>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    std::seed_seq seed{entropy, now, thread};
    return std::mt19937(seed);
  }();
  return engine;
}

uint16_t randomLowBits() {
  static std::mutex mutex;
  const std::lock_guard<std::mutex> lock(mutex);
  return static_cast<uint16_t>(generator()() & 0xffff);
}

}  // namespace

uint64_t makeSessionId(const KemoMacAddress& localMac) {
  return (util::macToUInt64(localMac) & ~uint64_t{0xffff}) | randomLowBits();
}

}  // namespace kemo::groups
