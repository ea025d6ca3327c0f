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
// That run's score is then checked: every stretch merged, no frame misused.
//
//   create_benchmark [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "benchmarks/allocation_counter.h"
#include "emulator/melvio_emulator.h"
#include "hosts/plugin_loader.h"

namespace {

using melvio_emu::Host;

constexpr uint32_t HostVersion = 0x0F000200;
HWND const HostWindow = reinterpret_cast<HWND>(0x1000);
constexpr int16_t StaffCount = 4;
constexpr int16_t SourceMeasure = 1;
constexpr int16_t FirstDestinationMeasure = 2;

// The source: a dotted rhythm, a triplet and an articulation, in measure 1 of
// staff 1, layer 1.
constexpr const char* SourceNotation = "C5 q.@7 C5 e 3:2{C5 e C5 e C5 e} C5 q";

// The destination repeats these four measures. Every onset is one of the
// source's (0, dotted quarter, half, and the triplet's), so every stretch
// matches.
constexpr const char* UpperLayer[] = {
    "[C4 E4 G4] h 3:2{[F4 A4] e [F4 A4] e [F4 A4] e} [G4 B4] q",
    "[D4 F4 A4] q. [D4 F4] e [G4 B4 D5] h",
    "[E4 G4 C5] w",
    "[F4 A4 C5] h [G4 B4 D5] h",
};
constexpr const char* LowerLayer[] = {
    "C3 h G2 h",
    "D3 w",
    "C3 h 3:2{E3 e F3 e G3 e} C3 q",
    "F2 h G2 h",
};
constexpr int16_t FilledLayers = 2;

PluginModule* plugin = nullptr;

std::string Repeated(const char* const (&measures)[4], int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += " | ";
    text += measures[i % 4];
  }
  return text;
}

// A fresh document: the source in measure 1 of staff 1, then the
// destination, the host keeping no history (its logs would outgrow the score).
bool BuildScore(int16_t destinationMeasures, std::string& error) {
  Host& host = Host::Instance();
  host.Reset();
  host.SetKeepHistory(false);
  std::vector<int16_t> staves;
  for (int16_t staff = 1; staff <= StaffCount; ++staff) staves.push_back(staff);
  host.OpenDocument({.staves = staves,
                     .measureCount = static_cast<int16_t>(destinationMeasures + 1),
                     .measureDuration = 4 * melvio_emu::QuarterNote});
  melvio_emu::FrameStore& frames = host.Frames();
  melvio_emu::Outcome outcome = frames.PutLayer(1, SourceMeasure, 0, SourceNotation);
  const std::string upper = Repeated(UpperLayer, destinationMeasures);
  const std::string lower = Repeated(LowerLayer, destinationMeasures);
  for (int16_t staff = 1; staff <= StaffCount && outcome.ok(); ++staff) {
    outcome = frames.PutLayer(staff, FirstDestinationMeasure, 0, upper);
    if (outcome.ok()) outcome = frames.PutLayer(staff, FirstDestinationMeasure, 1, lower);
  }
  error = outcome.refusal;
  return outcome.ok();
}

QREGION Destination(int16_t destinationMeasures) {
  return melvio_emu::WholeMeasures(1, StaffCount, FirstDestinationMeasure,
                                   static_cast<int16_t>(FirstDestinationMeasure + destinationMeasures - 1));
}

int64_t CountDestinationEntries(int16_t destinationMeasures) {
  int64_t entries = 0;
  const melvio_emu::FrameStore& frames = Host::Instance().Frames();
  for (int16_t staff = 1; staff <= StaffCount; ++staff) {
    for (int16_t layer = 0; layer < FilledLayers; ++layer) {
      for (int measure = FirstDestinationMeasure; measure < FirstDestinationMeasure + destinationMeasures; ++measure)
        entries += static_cast<int64_t>(frames.Entries(staff, static_cast<int16_t>(measure), layer).size());
    }
  }
  return entries;
}

std::vector<int32_t> Onsets(const std::vector<QXENTRY>& entries) {
  std::vector<int32_t> onsets;
  for (const QXENTRY& entry : entries) onsets.push_back(entry.measurePosition);
  return onsets;
}

// Empty when every destination measure of both layers now has the source's
// rhythm and the host saw no misuse of its frames; else what is wrong.
std::string CheckMerged(int16_t destinationMeasures) {
  const melvio_emu::FrameStore& frames = Host::Instance().Frames();
  if (const auto problems = frames.Problems(); !problems.empty()) return problems.front().text;
  const std::vector<int32_t> rhythm = Onsets(frames.Entries(1, SourceMeasure, 0));
  for (int16_t staff = 1; staff <= StaffCount; ++staff) {
    for (int16_t layer = 0; layer < FilledLayers; ++layer) {
      for (int measure = FirstDestinationMeasure; measure < FirstDestinationMeasure + destinationMeasures; ++measure) {
        if (Onsets(frames.Entries(staff, static_cast<int16_t>(measure), layer)) != rhythm) {
          return "staff " + std::to_string(staff) + ", layer " + std::to_string(layer + 1) + ", measure " +
                 std::to_string(measure) + " was not merged: " +
                 frames.Notate(staff, static_cast<int16_t>(measure), static_cast<int16_t>(measure), layer);
        }
      }
    }
  }
  return {};
}

// The score, the source set: the destination region to run CREATE on, or
// null after reporting the failure.
std::optional<QREGION> Prepare(benchmark::State& state, int16_t measures) {
  Host& host = Host::Instance();
  std::string error;
  if (!BuildScore(measures, error)) {
    state.SkipWithError(("the score was refused: " + error).c_str());
    return std::nullopt;
  }
  QREGION source = melvio_emu::WholeMeasures(1, 1, SourceMeasure, SourceMeasure);
  host.CurrentDocument()->Select(source);
  plugin->Invoke(HostWindow, 0, &source, nullptr);
  if (!host.Alerts().empty() || plugin->GetMenuStatus(1) == 0) {
    state.SkipWithError("SET SOURCE was refused");
    return std::nullopt;
  }
  QREGION destination = Destination(measures);
  host.CurrentDocument()->Select(destination);
  return destination;
}

bool Create(benchmark::State& state, QREGION destination) {
  const bool ran = plugin->Invoke(HostWindow, 1, &destination, nullptr) == 1 && Host::Instance().Alerts().empty();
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
  const int64_t entries = CountDestinationEntries(measures);
  Host::Instance().Frames().ResetPeakLiveFrames();
  allocation_counter::Open();
  const bool ran = Create(state, *destination);
  const allocation_counter::Window heap = allocation_counter::Close();
  if (!ran) return;
  if (const std::string wrong = CheckMerged(measures); !wrong.empty()) {
    state.SkipWithError(wrong.c_str());
    return;
  }

  using benchmark::Counter;
  auto bytes = [](int64_t count) { return Counter(static_cast<double>(count), Counter::kDefaults, Counter::kIs1024); };
  state.SetComplexityN(entries);
  state.counters["entries"] = Counter(static_cast<double>(entries));
  state.counters["per_entry"] =
      Counter(static_cast<double>(entries), Counter::kIsIterationInvariantRate | Counter::kInvert);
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
  std::unique_ptr<PluginModule> module = PluginModule::Load(PluginModule::PathBesideProgram(), error);
  if (module == nullptr) {
    std::fprintf(stderr, "create_benchmark: %s\n", error.c_str());
    return 1;
  }
  plugin = module.get();
  plugin->Version(HostVersion);
  uint32_t flags = 0;
  plugin->Init(nullptr, &flags);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  plugin->Terminate(nullptr);
  return 0;
}
