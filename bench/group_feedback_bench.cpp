// The group feedback path end to end on loopback: N simulated modules, the
// library's pacer, receive threads, dispatch thread, synchroniser and group
// delivery, at 100 Hz and 1 kHz. Reported per run:
//   delivered_hz     group feedbacks handed to the handler per second
//   requested_hz     the feedback rate asked for
//   loss_mean_pct, loss_max_pct   per-module share of request rounds whose
//                    reply produced no feedback record (mean and worst module)
//   p50_us, p99_us   receive of the completing datagram -> handler call
//   cpu_pct          CPU time of the library's feedback threads, in % of one
//                    core (per second of feedback)
//   allocs_per_dgram heap allocations on those threads per received datagram
//   ring_overwrites  datagrams lost to a full ring
// The simulated modules run on threads of their own (not counted); on
// loopback the pacer's CPU also holds the delivery of each request into a
// simulator's socket and the wake-up of its thread.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "allocation_counter.h"
#include "groups/connected_group.h"
#include "groups/feedback_clock.h"
#include "messages/handles.h"

namespace {

using namespace std::chrono_literals;

std::set<pid_t> threadIds() {
  std::set<pid_t> ids;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') ids.insert(static_cast<pid_t>(std::atoi(entry->d_name)));
    }
    closedir(dir);
  }
  return ids;
}

// Nanoseconds a thread has run on a CPU.
uint64_t threadCpuNs(pid_t tid) {
  std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/schedstat");
  uint64_t ns = 0;
  file >> ns;
  return ns;
}

uint64_t cpuNs(const std::vector<pid_t>& tids) {
  uint64_t total = 0;
  for (pid_t tid : tids) total += threadCpuNs(tid);
  return total;
}

struct Probe {
  explicit Probe(size_t modules) : lastSequence(modules, 0) { latencies.resize(4'000'000); }
  std::atomic<bool> recording{false};
  std::atomic<size_t> calls{0};
  std::vector<uint32_t> latencies;  // microseconds, preallocated
  std::atomic<size_t> latencyCount{0};
  std::vector<uint64_t> lastSequence;  // written by the dispatch thread only
};

void probeHandler(KemoGroupFeedbackPtr handle, void* userData) {
  const uint64_t now = kemo::groups::feedbackClockMicroseconds();
  auto& probe = *static_cast<Probe*>(userData);
  const auto& group = *kemo::messages::fromHandle(handle);
  uint64_t newest = 0;
  for (size_t i = 0; i < group.size(); ++i) {
    newest = std::max(newest, group[i].uint64_fields[KemoFeedbackUInt64ReceiveTimeUs]);
    probe.lastSequence[i] = group[i].uint64_fields[KemoFeedbackUInt64SequenceNumber];
  }
  if (!probe.recording.load(std::memory_order_relaxed)) return;
  probe.calls.fetch_add(1, std::memory_order_relaxed);
  const size_t at = probe.latencyCount.fetch_add(1, std::memory_order_relaxed);
  if (at < probe.latencies.size()) probe.latencies[at] = static_cast<uint32_t>(now > newest ? now - newest : 0);
}

void BM_GroupFeedback(benchmark::State& state) {
  const auto moduleCount = static_cast<size_t>(state.range(0));
  const auto hz = static_cast<float>(state.range(1));
  const auto window = std::chrono::milliseconds(state.range(2));

  // Spread the modules over several simulator threads so the simulator is
  // not what limits the rate: one thread per 25 modules, up to 4, taking
  // the modules in turn. Each thread then has requests of a round coming
  // faster than it answers them and stays awake through the round: on
  // loopback the pacer's send itself delivers the datagram and wakes the
  // thread that waits for it, a cost that real modules across a network
  // never put on the pacer, so the fewer such wake-ups the closer its cost
  // comes to what it costs there.
  constexpr size_t kModulesPerSimulator = 25;
  const size_t simulators =
      std::clamp<size_t>((moduleCount + kModulesPerSimulator - 1) / kModulesPerSimulator, 1, 4);
  std::vector<std::unique_ptr<kemo::sim::SimulatedModules>> sims;
  std::vector<kemo::sim::SimulatedModule*> modules;
  for (size_t s = 0; s < simulators; ++s) sims.push_back(std::make_unique<kemo::sim::SimulatedModules>());
  for (size_t i = 0; i < moduleCount; ++i) {
    kemo::sim::SimulatedModuleConfig config;
    config.hostByte = static_cast<int>(i + 1);
    config.id = 0x100 + i;
    config.moduleAddress = 10 + static_cast<uint32_t>(i);
    config.keepReceived = 0;  // the simulator's records are not read here
    modules.push_back(&sims[i % simulators]->add(config));
  }

  const std::set<pid_t> before = threadIds();
  Probe probe(moduleCount);
  auto group = std::make_unique<kemo_test::ConnectedGroup>(kemo_test::endpointsOf(modules), 0x1234);
  if (group->connection() == nullptr) {
    state.SkipWithError("feedback connection did not start");
    return;
  }
  std::vector<pid_t> library;
  for (pid_t tid : threadIds()) {
    if (!before.count(tid)) library.push_back(tid);
  }
  kemo_bench::watchThreads(library);
  group->registerFeedbackHandler(probeHandler, &probe);
  group->setFeedbackFrequencyHz(hz);
  std::this_thread::sleep_for(700ms);  // warm-up: sockets, buffers, message capacity

  for (auto _ : state) {
    auto* connection = group->connection();
    const auto startStats = connection->stats();
    const std::vector<uint64_t> startSequence = probe.lastSequence;
    const uint64_t startCpu = cpuNs(library);
    // Threads start in order: pacer, receive threads, dispatch thread.
    const std::vector<pid_t> pacer(library.begin(), library.begin() + 1);
    const std::vector<pid_t> dispatcher(library.end() - 1, library.end());
    const uint64_t startPacer = cpuNs(pacer);
    const uint64_t startDispatch = cpuNs(dispatcher);
    const uint64_t startAllocations = kemo_bench::countedAllocations();
    kemo_bench::setCounting(true);
    probe.recording = true;
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(window);
    probe.recording = false;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    kemo_bench::setCounting(false);
    const uint64_t cpu = cpuNs(library) - startCpu;
    const uint64_t pacerCpu = cpuNs(pacer) - startPacer;
    const uint64_t dispatchCpu = cpuNs(dispatcher) - startDispatch;
    const uint64_t allocations = kemo_bench::countedAllocations() - startAllocations;
    const auto endStats = connection->stats();
    const std::vector<uint64_t> endSequence = probe.lastSequence;

    const double rounds = static_cast<double>(endStats.requestsSent - startStats.requestsSent);
    double lossSum = 0.0;
    double lossMax = 0.0;
    for (size_t i = 0; i < moduleCount; ++i) {
      const double records = static_cast<double>(endSequence[i] - startSequence[i]);
      const double loss = rounds > 0 ? std::max(0.0, 1.0 - records / rounds) : 1.0;
      lossSum += loss;
      lossMax = std::max(lossMax, loss);
    }
    const size_t samples = std::min(probe.latencyCount.load(), probe.latencies.size());
    std::vector<uint32_t> sorted(probe.latencies.begin(), probe.latencies.begin() + static_cast<long>(samples));
    std::sort(sorted.begin(), sorted.end());
    auto percentile = [&](double p) {
      return sorted.empty() ? 0.0 : static_cast<double>(sorted[static_cast<size_t>(p * (sorted.size() - 1))]);
    };
    const double datagrams = static_cast<double>(endStats.datagramsReceived - startStats.datagramsReceived);

    state.counters["requested_hz"] = hz;
    state.counters["delivered_hz"] = static_cast<double>(probe.calls.load()) / seconds;
    state.counters["loss_mean_pct"] = 100.0 * lossSum / static_cast<double>(moduleCount);
    state.counters["loss_max_pct"] = 100.0 * lossMax;
    state.counters["p50_us"] = percentile(0.50);
    state.counters["p99_us"] = percentile(0.99);
    state.counters["cpu_pct"] = 100.0 * static_cast<double>(cpu) / 1e9 / seconds;
    state.counters["pacer_cpu_pct"] = 100.0 * static_cast<double>(pacerCpu) / 1e9 / seconds;
    state.counters["dispatch_cpu_pct"] = 100.0 * static_cast<double>(dispatchCpu) / 1e9 / seconds;
    state.counters["rounds_hz"] = rounds / seconds;
    state.counters["allocs_per_dgram"] = datagrams > 0 ? static_cast<double>(allocations) / datagrams : 0.0;
    state.counters["ring_overwrites"] = static_cast<double>(endStats.ringOverwrites - startStats.ringOverwrites);
    state.counters["dropped"] = static_cast<double>(endStats.datagramsDropped - startStats.datagramsDropped);
  }
  group->preRelease();
}

BENCHMARK(BM_GroupFeedback)
    ->ArgNames({"modules", "hz", "window_ms"})
    ->Args({8, 100, 3000})
    ->Args({8, 1000, 3000})
    ->Args({32, 100, 3000})
    ->Args({32, 1000, 3000})
    ->Args({100, 100, 3000})
    ->Args({100, 1000, 3000})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
