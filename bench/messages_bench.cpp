// One float slot across a 100-module group through the quv* accessors.
// Items are modules, so items_per_second inverts to ns per module.
#include "kemo.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr uint32_t kModules = 100;

struct Group {
  Group() : handle(kemoGroupCommandCreate(kModules)), refs(kModules), values(kModules), out(kModules) {
    for (uint32_t i = 0; i < kModules; ++i) {
      kemoCommandGetReference(kemoGroupCommandGetModuleCommand(handle, i), &refs[i]);
      values[i] = 0.5f * static_cast<float>(i);
    }
  }
  ~Group() { kemoGroupCommandRelease(handle); }
  KemoGroupCommandPtr handle;
  std::vector<KemoMessageReference> refs;
  std::vector<float> values;
  std::vector<float> out;
};

void BM_QuvCommandSetFloat(benchmark::State& state) {
  Group g;
  for (auto _ : state) {
    quvCommandSetFloat(g.refs.data(), g.values.data(), kModules, KemoCommandFloatVelocity);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kModules);
}
BENCHMARK(BM_QuvCommandSetFloat);

// Floats have no bulk getter: a client tests presence through quv and reads
// the value through the reference, as here.
void BM_QuvCommandGetFloat(benchmark::State& state) {
  Group g;
  quvCommandSetFloat(g.refs.data(), g.values.data(), kModules, KemoCommandFloatVelocity);
  std::vector<uint8_t> has(kModules);
  for (auto _ : state) {
    quvCommandHasField(has.data(), g.refs.data(), kModules, KemoCommandFloatVelocity);
    for (uint32_t i = 0; i < kModules; ++i) {
      g.out[i] = has[i] ? g.refs[i].float_fields[KemoCommandFloatVelocity] : 0.0f;
    }
    benchmark::DoNotOptimize(g.out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kModules);
}
BENCHMARK(BM_QuvCommandGetFloat);

// The float getter that does go through quv: a numbered-float value.
void BM_QuvCommandGetNumberedFloat(benchmark::State& state) {
  Group g;
  for (auto _ : state) {
    quvCommandGetNumberedFloat(g.out.data(), g.refs.data(), kModules, 3, 0);
    benchmark::DoNotOptimize(g.out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kModules);
}
BENCHMARK(BM_QuvCommandGetNumberedFloat);

void BM_QuvCommandSetHighResAngle(benchmark::State& state) {
  Group g;
  std::vector<double> angles(kModules);
  for (uint32_t i = 0; i < kModules; ++i) angles[i] = 0.37 * i - 10.0;
  for (auto _ : state) {
    quvCommandSetHighResAngle(g.refs.data(), angles.data(), kModules, KemoCommandHighResAnglePosition);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kModules);
}
BENCHMARK(BM_QuvCommandSetHighResAngle);

}  // namespace
