// CREATE timed with the standard clock, for the configurations that have no
// Google Benchmark library (the i386 build): the score of create_scenario at
// 1 000 and 10 000 destination measures unless sizes are given, a few timed
// runs each, every run checked as create_benchmark checks it (every stretch
// merged, no frame misused). One more run, not timed, counts the heap as
// create_benchmark's work_peak does. Exits non-zero when a run fails.
//
//   create_timing [--repetitions=N] [destination measures...]
//
// Per size it prints the destination entries, the best and the median time
// per entry, the host calls per entry (Host::CallsReceived during CREATE),
// the working peak of the heap and the most frames live at once.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "benchmarks/allocation_counter.h"
#include "benchmarks/create_scenario.h"
#include "emulator/melvio_emulator.h"

namespace {

using melvio_emu::Host;

struct Run {
  double seconds = 0;
  uint64_t calls = 0;
};

// The timed CREATE alone, a function of its own so that a profiler can be
// told to look only at it (valgrind --toggle-collect='*TimedCreate*').
[[gnu::noinline]] bool TimedCreate(PluginModule& plugin, QREGION destination, double& seconds) {
  const auto start = std::chrono::steady_clock::now();
  const bool ran = create_scenario::Create(plugin, destination);
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ran;
}

// Prepares the score, runs CREATE and checks the result; empty after
// printing what went wrong.
std::optional<Run> RunOnce(PluginModule& plugin, int16_t measures) {
  std::string error;
  const std::optional<QREGION> destination = create_scenario::Prepare(plugin, measures, error);
  if (!destination) {
    std::fprintf(stderr, "create_timing: %d measures: %s\n", measures, error.c_str());
    return std::nullopt;
  }
  const uint64_t callsBefore = Host::Instance().CallsReceived();
  double seconds = 0;
  const bool ran = TimedCreate(plugin, *destination, seconds);
  const uint64_t calls = Host::Instance().CallsReceived() - callsBefore;
  if (!ran) {
    std::fprintf(stderr, "create_timing: %d measures: CREATE was refused\n", measures);
    return std::nullopt;
  }
  if (const std::string wrong = create_scenario::CheckMerged(measures); !wrong.empty()) {
    std::fprintf(stderr, "create_timing: %d measures: %s\n", measures, wrong.c_str());
    return std::nullopt;
  }
  return Run{seconds, calls};
}

bool Measure(PluginModule& plugin, int16_t measures, int repetitions) {
  std::string error;
  if (!create_scenario::Prepare(plugin, measures, error)) {
    std::fprintf(stderr, "create_timing: %d measures: %s\n", measures, error.c_str());
    return false;
  }
  const int64_t entries = create_scenario::CountDestinationEntries(measures);
  std::vector<double> perEntry;
  uint64_t calls = 0;
  for (int i = 0; i < repetitions; ++i) {
    const std::optional<Run> run = RunOnce(plugin, measures);
    if (!run) return false;
    perEntry.push_back(run->seconds * 1e6 / static_cast<double>(entries));
    calls = run->calls;
  }
  std::sort(perEntry.begin(), perEntry.end());
  const size_t middle = perEntry.size() / 2;
  const double median =
      perEntry.size() % 2 == 1 ? perEntry[middle] : (perEntry[middle - 1] + perEntry[middle]) / 2;

  // The heap and the frames, counted in one more run outside the timed ones.
  const std::optional<QREGION> destination = create_scenario::Prepare(plugin, measures, error);
  if (!destination) {
    std::fprintf(stderr, "create_timing: %d measures: %s\n", measures, error.c_str());
    return false;
  }
  Host::Instance().Frames().ResetPeakLiveFrames();
  allocation_counter::Open();
  const bool ran = create_scenario::Create(plugin, *destination);
  const allocation_counter::Window heap = allocation_counter::Close();
  const std::string wrong = ran ? create_scenario::CheckMerged(measures) : "CREATE was refused";
  if (!wrong.empty()) {
    std::fprintf(stderr, "create_timing: %d measures: %s\n", measures, wrong.c_str());
    return false;
  }

  std::printf("%8d %9lld %11.2f %11.2f %13.1f %14.1f %11zu\n", measures, static_cast<long long>(entries),
              perEntry.front(), median, static_cast<double>(calls) / static_cast<double>(entries),
              static_cast<double>(heap.peak - heap.end) / 1024, Host::Instance().Frames().PeakLiveFrames());
  std::fflush(stdout);
  return true;
}

// A whole number from min to max, else empty.
std::optional<int> Number(std::string_view text, int min, int max) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const int value = std::atoi(std::string(text).c_str());
  if (value < min || value > max) return std::nullopt;
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr std::string_view RepetitionsOption = "--repetitions=";
  constexpr int MaxMeasures = 32000;
  int repetitions = 5;
  std::vector<int16_t> sizes;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    std::optional<int> value;
    if (argument.starts_with(RepetitionsOption)) {
      value = Number(argument.substr(RepetitionsOption.size()), 1, 1000);
      if (value) repetitions = *value;
    } else {
      value = Number(argument, 1, MaxMeasures);
      if (value) sizes.push_back(static_cast<int16_t>(*value));
    }
    if (!value) {
      std::fprintf(stderr, "usage: create_timing [--repetitions=N] [destination measures (1 to %d)...]\n",
                   MaxMeasures);
      return 2;
    }
  }
  if (sizes.empty()) sizes = {1000, 10000};

  std::string error;
  std::unique_ptr<PluginModule> plugin = create_scenario::LoadPlugin(error);
  if (plugin == nullptr) {
    std::fprintf(stderr, "create_timing: %s\n", error.c_str());
    return 1;
  }
  std::printf("CREATE, %d timed runs per size, %zu-bit build\n", repetitions, sizeof(void*) * 8);
  std::printf("%8s %9s %11s %11s %13s %14s %11s\n", "measures", "entries", "best us/e", "median us/e",
              "calls/entry", "work peak KiB", "peak frames");
  bool ok = true;
  for (const int16_t measures : sizes) ok = Measure(*plugin, measures, repetitions) && ok;
  create_scenario::Unload(*plugin);
  return ok ? 0 : 1;
}
