// Physical groups against simulated modules on loopback: acknowledged-command
// round trips per second, and the time to create and release a group, for
// groups of 1, 8 and 100 modules. The simulated modules all run on one poll
// thread, so large groups partly measure the simulation too.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "groups/physical_group.h"
#include "messages/presence_bits.h"
#include "sim/simulated_modules.h"

namespace {

using kemo::groups::GroupCommand;
using kemo::groups::ModuleEndpoint;
using kemo::groups::PhysicalGroup;

struct Bench {
  explicit Bench(size_t count) {
    for (size_t i = 0; i < count; ++i) {
      kemo::sim::SimulatedModuleConfig config;
      config.hostByte = static_cast<int>(i + 1);
      config.moduleAddress = static_cast<uint32_t>(10 + i);
      config.keepReceived = 0;  // the simulator's records are not read here
      const kemo::sim::SimulatedModule& module = modules.add(config);
      endpoints.push_back(ModuleEndpoint{module.address(), module.moduleAddress()});
      macs.push_back(module.mac());
    }
  }
  std::unique_ptr<PhysicalGroup> group() const {
    return PhysicalGroup::create(KemoMacAddress{{2, 0, 0, 0, 0, 1}}, macs, endpoints, nullptr);
  }

  kemo::sim::SimulatedModules modules;
  std::vector<ModuleEndpoint> endpoints;
  std::vector<KemoMacAddress> macs;
};

GroupCommand velocityCommand(size_t count) {
  GroupCommand command(count);
  for (size_t i = 0; i < count; ++i) {
    command[i].float_fields[KemoCommandFloatVelocity] = 0.5f;
    kemo::messages::markPresent(command[i], KemoFieldKindFloat, KemoCommandFloatVelocity);
  }
  return command;
}

// One iteration: the group command goes to every module and every module
// answers. Feedback is paused so that only the request/reply path runs.
void BM_AcknowledgedCommand(benchmark::State& state) {
  const size_t count = static_cast<size_t>(state.range(0));
  Bench bench(count);
  std::unique_ptr<PhysicalGroup> group = bench.group();
  if (!group) {
    state.SkipWithError("group not created");
    return;
  }
  group->setFeedbackFrequencyHz(0.0f);
  const GroupCommand command = velocityCommand(count);
  if (!group->sendCommandWithAcknowledgement(command, 5000)) {
    state.SkipWithError("modules do not answer");
    return;
  }
  int64_t failures = 0;
  for (auto _ : state) {
    if (!group->sendCommandWithAcknowledgement(command, 5000)) ++failures;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["module_acks_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * static_cast<int64_t>(count)),
                         benchmark::Counter::kIsRate);
  state.counters["failures"] = static_cast<double>(failures);
  group->preRelease();
}
BENCHMARK(BM_AcknowledgedCommand)->Arg(1)->Arg(8)->Arg(100)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Create (feedback threads start), open the request/reply connections with
// one acknowledged command (not timed), release (every thread joined).
void BM_GroupCreateAndRelease(benchmark::State& state) {
  const size_t count = static_cast<size_t>(state.range(0));
  Bench bench(count);
  const GroupCommand command = velocityCommand(count);
  double createSeconds = 0;
  double releaseSeconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<PhysicalGroup> group = bench.group();
    const auto created = std::chrono::steady_clock::now();
    if (!group) {
      state.SkipWithError("group not created");
      return;
    }
    group->sendCommandWithAcknowledgement(command, 5000);
    const auto releaseStart = std::chrono::steady_clock::now();
    group->preRelease();
    group.reset();
    const auto end = std::chrono::steady_clock::now();
    const double create = std::chrono::duration<double>(created - start).count();
    const double release = std::chrono::duration<double>(end - releaseStart).count();
    createSeconds += create;
    releaseSeconds += release;
    state.SetIterationTime(create + release);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["create_ms"] = 1000.0 * createSeconds / n;
  state.counters["release_ms"] = 1000.0 * releaseSeconds / n;
}
BENCHMARK(BM_GroupCreateAndRelease)->Arg(1)->Arg(8)->Arg(100)->Iterations(3)->UseManualTime()->Unit(
    benchmark::kMillisecond);

}  // namespace
