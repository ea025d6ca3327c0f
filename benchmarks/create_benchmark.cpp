// CREATE through the plug-in's entry points, as the host runs it, over a
// destination that grows: a one-measure source laid over 100, 1 000 and
// 10 000 measures of four staves with two layers filled (chords and triplets
// included), every stretch matching the source so that every one is merged.
//
// Each timed CREATE starts from the same score, built afresh outside the
// timed part; the time is reported per destination entry. One more CREATE,
// not timed, counts the heap (every allocation of the process, the plug-in's
// and the emulated host's included) and the entry frames the host lends out:
//   extra_peak    the heap's peak during CREATE above the heap at its start
//   score_growth  the heap at its end above the heap at its start: the
//                 rewritten score is larger (more entries, new tuplet and
//                 articulation records)
//   work_peak     extra_peak minus score_growth: what the command held beyond
//                 the score, at its worst
//   peak_frames   the most frames live at once
//   calls_per_entry  the host calls CREATE made (Host::CallsReceived) per
//                 destination entry: a figure that does not depend on the
//                 machine
// That run's score is then checked: every stretch merged, no frame misused.
//
//   create_benchmark [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "benchmarks/allocation_counter.h"
#include "benchmarks/create_scenario.h"
#include "emulator/melvio_emulator.h"

namespace {

using melvio_emu::Host;

PluginModule* plugin = nullptr;

// The score, the source set: the destination region to run CREATE on, or
// empty after reporting the failure.
std::optional<QREGION> Prepare(benchmark::State& state, int16_t measures) {
  std::string error;
  std::optional<QREGION> destination = create_scenario::Prepare(*plugin, measures, error);
  if (!destination) state.SkipWithError(error.c_str());
  return destination;
}

bool Create(benchmark::State& state, QREGION destination) {
  const bool ran = create_scenario::Create(*plugin, destination);
  if (!ran) state.SkipWithError("CREATE was refused");
  return ran;
}

void BM_Create(benchmark::State& state) {
  const auto measures = static_cast<int16_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    const std::optional<QREGION> destination = Prepare(state, measures);
    if (!destination) break;
    state.ResumeTiming();
    if (!Create(state, *destination)) break;
  }
  if (state.error_occurred()) return;

  const std::optional<QREGION> destination = Prepare(state, measures);
  if (!destination) return;
  const int64_t entries = create_scenario::CountDestinationEntries(measures);
  Host::Instance().Frames().ResetPeakLiveFrames();
  const uint64_t callsBefore = Host::Instance().CallsReceived();
  allocation_counter::Open();
  const bool ran = Create(state, *destination);
  const allocation_counter::Window heap = allocation_counter::Close();
  const uint64_t calls = Host::Instance().CallsReceived() - callsBefore;
  if (!ran) return;
  if (const std::string wrong = create_scenario::CheckMerged(measures); !wrong.empty()) {
    state.SkipWithError(wrong.c_str());
    return;
  }

  using benchmark::Counter;
  auto bytes = [](int64_t count) { return Counter(static_cast<double>(count), Counter::kDefaults, Counter::kIs1024); };
  state.SetComplexityN(entries);
  state.counters["entries"] = Counter(static_cast<double>(entries));
  state.counters["per_entry"] =
      Counter(static_cast<double>(entries), Counter::kIsIterationInvariantRate | Counter::kInvert);
  state.counters["calls_per_entry"] = Counter(static_cast<double>(calls) / static_cast<double>(entries));
  state.counters["extra_peak"] = bytes(heap.peak);
  state.counters["score_growth"] = bytes(heap.end);
  state.counters["work_peak"] = bytes(heap.peak - heap.end);
  state.counters["peak_frames"] = Counter(static_cast<double>(Host::Instance().Frames().PeakLiveFrames()));
}

BENCHMARK(BM_Create)
    ->ArgName("measures")
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  std::unique_ptr<PluginModule> module = create_scenario::LoadPlugin(error);
  if (module == nullptr) {
    std::fprintf(stderr, "create_benchmark: %s\n", error.c_str());
    return 1;
  }
  plugin = module.get();

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  create_scenario::Unload(*plugin);
  return 0;
}
