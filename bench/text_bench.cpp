// Number parsing as the file readers use it.
#include "util/text.h"

#include <benchmark/benchmark.h>

// Only the parse is timed: the text is fixed outside the loop.
static void BM_StrtodC(benchmark::State& state) {
  const char* text = "-1.2345678e-3";
  for (auto _ : state) {
    size_t count = 0;
    benchmark::DoNotOptimize(kemo::util::strtodC(text, &count));
  }
}
BENCHMARK(BM_StrtodC);

static void BM_SplitAnyNumberList(benchmark::State& state) {
  // Ten numbers parted by spaces, one tab and one newline; the separator set's carriage return
  // never occurs.
  const std::string text = "0.1 0.2 0.3\t0.4\n0.5 0.6 0.7 0.8 0.9 1.0";
  for (auto _ : state) {
    benchmark::DoNotOptimize(kemo::util::splitAny(text, " \t\r\n"));
  }
}
BENCHMARK(BM_SplitAnyNumberList);
