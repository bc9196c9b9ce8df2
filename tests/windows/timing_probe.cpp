// What the library's timed waits give its threads on Windows, measured under
// Wine twice: with Wine's own tick count and with the coarse one of a real
// Windows machine (coarse_tick_count.c). Two figures for each:
//
// - an imitation group asked for 1 kHz: handler calls per second, which is
//   the pacer's 1 ms sleeps (the feedback pacer sleeps the same way);
// - a lone reply: how long a datagram that completes no group feedback
//   waits in the feedback ring before the dispatch thread takes it (its
//   linger is 1 ms), with the feedback connection's own ring and dispatch
//   wait.
//
// Exits with 1 when, on the coarse tick, the imitation group falls below
// 500 Hz or the median lone reply waits longer than 5 ms. The network demo
// under Wine measures the feedback path itself
// (tests/examples/network_demo_under_wine.sh).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "groups/datagram_ring_buffer.h"
#include "groups/feedback_connection.h"
#include "kemo.h"
#include "windows/coarse_tick_count.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr float kAskedHz = 1000.0f;
constexpr double kMinImitationHz = 500.0;
constexpr double kMaxLoneReplyMs = 5.0;
constexpr int kLoneReplies = 25;
// What the dispatch thread waits for the ring in one pass.
constexpr int32_t kDispatchPopMs = 250;
// A group of three modules, as in the network demo.
constexpr size_t kModules = 3;

double imitationHz() {
  KemoGroupPtr group = kemoGroupCreateImitation(kModules);
  if (group == nullptr) return 0.0;
  std::atomic<uint64_t> calls{0};
  kemoGroupRegisterFeedbackHandler(
      group, [](KemoGroupFeedbackPtr, void* count) { static_cast<std::atomic<uint64_t>*>(count)->fetch_add(1); },
      &calls);
  kemoGroupSetFeedbackFrequencyHz(group, kAskedHz);
  std::this_thread::sleep_for(100ms);  // settled
  const uint64_t first = calls.load();
  const Clock::time_point start = Clock::now();
  std::this_thread::sleep_for(1s);
  const uint64_t counted = calls.load() - first;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  kemoGroupRelease(group);
  return static_cast<double>(counted) / seconds;
}

struct LoneReplies {
  double medianMs = 0.0;
  double worstMs = 0.0;
};

// Pushes one datagram at a time into an empty ring whose popper sleeps, as
// a module's lone reply comes to a dispatch thread with nothing to do.
LoneReplies loneReplies() {
  using kemo::groups::DatagramRingBuffer;
  using kemo::groups::GroupFeedbackConnection;
  DatagramRingBuffer ring(GroupFeedbackConnection::ringSlotsFor(kModules),
                          GroupFeedbackConnection::ringHandOverFor(kModules));
  std::atomic<int64_t> pushedAt{0};
  std::atomic<int> taken{0};
  std::atomic<bool> stop{false};
  std::vector<double> waitsMs;
  waitsMs.reserve(kLoneReplies);
  std::thread dispatch([&] {
    std::vector<DatagramRingBuffer::Datagram> batch(32);
    while (!stop.load()) {
      if (ring.popMany(batch.data(), batch.size(), kDispatchPopMs) == 0) continue;
      const auto waited = Clock::now().time_since_epoch().count() - pushedAt.load();
      waitsMs.push_back(std::chrono::duration<double, std::milli>(Clock::duration(waited)).count());
      taken.fetch_add(1);
    }
  });
  const uint8_t byte = 1;
  for (int i = 0; i < kLoneReplies; ++i) {
    while (!ring.popperSleeps()) std::this_thread::sleep_for(1ms);
    // Far apart, as replies that come alone are.
    std::this_thread::sleep_for(5ms);
    pushedAt = Clock::now().time_since_epoch().count();
    ring.push(0, 0, &byte, 1);
    // Waits that end on a time-out, here the timed sleeps of winpthreads,
    // are served by Wine's server, which then now and then rings the
    // dispatch thread's timer some milliseconds late: this thread only
    // yields until the datagram is taken.
    const Clock::time_point limit = Clock::now() + 2s;
    while (taken.load() <= i && Clock::now() < limit) std::this_thread::yield();
    if (taken.load() <= i) break;
  }
  stop = true;
  ring.wake();
  dispatch.join();
  LoneReplies result;
  if (waitsMs.size() < static_cast<size_t>(kLoneReplies)) {
    result.medianMs = result.worstMs = 1e9;  // some were never taken
    return result;
  }
  std::sort(waitsMs.begin(), waitsMs.end());
  result.medianMs = waitsMs[waitsMs.size() / 2];
  result.worstMs = waitsMs.back();
  return result;
}

bool measure(const char* tick, bool floors) {
  const double hz = imitationHz();
  const LoneReplies lone = loneReplies();
  std::printf("%s: imitation group %.0f Hz (asked %.0f Hz); lone reply handed over after %.2f ms (median of %d), "
              "worst %.2f ms\n",
              tick, hz, static_cast<double>(kAskedHz), lone.medianMs, kLoneReplies, lone.worstMs);
  if (!floors) return true;
  bool held = true;
  if (hz < kMinImitationHz) {
    std::printf("FAILED: the imitation group at %.0f Hz, below the floor of %.0f Hz\n", hz, kMinImitationHz);
    held = false;
  }
  if (lone.medianMs > kMaxLoneReplyMs) {
    std::printf("FAILED: lone replies wait %.2f ms, more than %.0f ms\n", lone.medianMs, kMaxLoneReplyMs);
    held = false;
  }
  return held;
}

}  // namespace

int main() {
  kemo_test_use_coarse_tick(0);
  measure("Wine's tick", false);
  kemo_test_use_coarse_tick(1);
  const bool held = measure("Coarse tick (1/64 s, as on Windows)", true);
  std::fflush(stdout);
  return held ? 0 : 1;
}
