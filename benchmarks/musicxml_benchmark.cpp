// The MusicXML graft timed phase by phase on a large score of our own, and
// MuseScore 3 timed opening and saving the same file, as a yardstick of what
// a musician already waits for. A measurement, not a test: ctest does not run
// it; scripts/benchmark.sh does.
//
//   musicxml_benchmark [--staves 8] [--measures 500] [--runs 3] [--no-musescore]
//                      [--no-mscz] [--keep]
//
// It writes the score into a fresh temporary folder: single-staff parts and
// two-staff parts (two voices on the upper staff), 4/4 in D major, chords,
// triplets, ties, articulations and dynamics. Measure 1 of staff 1 is the
// source (a dotted quarter with an accent, an eighth, an eighth-note triplet,
// a quarter); the other measures are mostly half and whole notes whose onsets
// fit it, with some quarters, eighths and quarter-note triplets that do not.
// Its generator (score_generator) knows which voice-measures fit, so the
// result is checked exactly: CREATE must rewrite those and no others, the
// written file must read back with the grafted voices as the host held them
// and every other voice as it was, and each grafted voice must have the
// source's rhythm and accent. Exit status 1 when it does not, 2 for bad usage
// or a plug-in that does not load, 3 when the command line or MuseScore failed
// to run (reported, the ratio left out). No mscore3 on PATH only leaves
// MuseScore out.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "benchmarks/score_generator.h"
#include "emulator/melvio_emulator.h"
#include "hosts/render.h"
#include "musicxml/graft.h"
#include "musicxml/score_file.h"

namespace {

namespace fs = std::filesystem;
using melvio_emu::Host;
using musicxml::CellId;
using score_generator::Generate;
using score_generator::GeneratedScore;
using score_generator::QuarterNoteScore;
using score_generator::QuarterParts;
using score_generator::StepOf;


// ---------------------------------------------------------------------------
// Timing.

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Phases {
  double import = 0;
  double select = 0;
  double plugin = 0;  // SET SOURCE and CREATE
  double exported = 0;  // the document rewritten and written to the file
  double Total() const { return import + select + plugin + exported; }
};

// One graft as the command line does it, phase by phase. Empty, after
// printing why, when a step fails.
std::optional<Phases> GraftOnce(const std::string& input, const std::string& output, const std::string& source,
                                const std::string& destination, musicxml::Grafter& grafter) {
  Phases phases;
  musicxml::InputError error;
  Clock::time_point start = Clock::now();
  if (!grafter.Import(input, error)) {
    std::fprintf(stderr, "musicxml_benchmark: %s\n", error.Line().c_str());
    return std::nullopt;
  }
  phases.import = Since(start);

  start = Clock::now();
  musicxml::Selection from;
  musicxml::Selection to;
  if (!grafter.Select(source, from, error) || !grafter.Select(destination, to, error)) {
    std::fprintf(stderr, "musicxml_benchmark: %s\n", error.Line().c_str());
    return std::nullopt;
  }
  phases.select = Since(start);

  start = Clock::now();
  std::string refusal;
  if (!grafter.SetSource(from, refusal) || !grafter.Create(to, refusal)) {
    std::fprintf(stderr, "musicxml_benchmark: the plug-in refused: %s\n", refusal.c_str());
    return std::nullopt;
  }
  phases.plugin = Since(start);

  start = Clock::now();
  if (!grafter.Export(error)) {
    std::fprintf(stderr, "musicxml_benchmark: %s\n", error.Line().c_str());
    return std::nullopt;
  }
  std::string problem;
  if (!musicxml::WriteScoreFile(output, *grafter.Score().file.document, problem)) {
    std::fprintf(stderr, "musicxml_benchmark: %s\n", problem.c_str());
    return std::nullopt;
  }
  phases.exported = Since(start);
  return phases;
}

struct ProcessRun {
  bool ok = false;
  double seconds = 0;
  double cpuSeconds = 0;      // user and system time of the program alone
  int64_t peakKilobytes = 0;  // its resident set at its largest
  std::string problem;
};

// A program run to its end, its output into a log; wall time from the fork to
// the wait, and what the system counted for the program (not for this one,
// whose own memory holds the score it wrote). Given ten minutes at most.
ProcessRun RunProcess(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
                      const std::string& log) {
  ProcessRun run;
  std::fflush(nullptr);  // or the child writes what is still buffered once more
  const Clock::time_point start = Clock::now();
  const pid_t child = fork();
  if (child < 0) {
    run.problem = std::string("fork: ") + std::strerror(errno);
    return run;
  }
  if (child == 0) {
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    if (std::freopen(log.c_str(), "w", stdout) == nullptr || dup2(fileno(stdout), fileno(stderr)) < 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  for (;;) {
    const pid_t done = wait4(child, &status, WNOHANG, &usage);
    if (done == child) break;
    if (done < 0) {
      run.problem = std::string("waitpid: ") + std::strerror(errno);
      return run;
    }
    if (Since(start) > 600) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      run.problem = "still running after 10 minutes";
      return run;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  run.seconds = Since(start);
  run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.peakKilobytes = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    run.problem = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status)) : "killed by a signal";
    run.problem += " (see " + log + ")";
    return run;
  }
  run.ok = true;
  return run;
}

// The best of `runs` runs that must each leave a non-empty output; empty,
// with the problem, when one fails.
std::optional<std::vector<double>> TimeProcess(const std::vector<std::string>& argv,
                                               const std::vector<std::pair<std::string, std::string>>& env,
                                               const std::string& output, const std::string& log, int32_t runs,
                                               std::string& problem) {
  std::vector<double> seconds;
  for (int32_t run = 0; run < runs; ++run) {
    std::error_code ignored;
    fs::remove(output, ignored);
    const ProcessRun result = RunProcess(argv, env, log);
    if (!result.ok) {
      problem = result.problem;
      return std::nullopt;
    }
    if (!fs::exists(output, ignored) || fs::file_size(output, ignored) == 0) {
      problem = "no output written (see " + log + ")";
      return std::nullopt;
    }
    seconds.push_back(result.seconds);
  }
  return seconds;
}

double Best(const std::vector<double>& seconds) { return *std::min_element(seconds.begin(), seconds.end()); }

std::string Milliseconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", seconds * 1000);
  return text;
}

std::string AllRuns(const std::vector<double>& seconds) {
  std::string text;
  for (const double value : seconds) {
    if (!text.empty()) text += ", ";
    char number[32];
    std::snprintf(number, sizeof number, "%.1f", value * 1000);
    text += number;
  }
  return text;
}

// ---------------------------------------------------------------------------
// Checking.

std::map<CellId, std::string> NotateCells(const musicxml::ImportedScore& score) {
  std::map<CellId, std::string> notation;
  const melvio_emu::FrameStore& frames = Host::Instance().Frames();
  for (const auto& [cell, source] : score.cells) {
    notation[cell] = frames.Notate(cell.staff, cell.measure, cell.measure, cell.layer);
  }
  return notation;
}

std::string Name(const CellId& cell) {
  return "staff " + std::to_string(cell.staff) + ", measure " + std::to_string(cell.measure) + ", layer " +
         std::to_string(cell.layer + 1);
}

// The grafted voices have the source's rhythm: as many entries, each of the
// same written duration and tuplets, and the source's articulations on each.
bool HasSourceRhythm(const CellId& cell, std::string& problem) {
  const melvio_emu::FrameStore& frames = Host::Instance().Frames();
  const std::vector<QXENTRY> source = frames.Entries(1, 1, 0);
  const std::vector<QXENTRY> copy = frames.Entries(cell.staff, cell.measure, cell.layer);
  if (source.size() != copy.size()) {
    problem = Name(cell) + " has " + std::to_string(copy.size()) + " entries, the source " + std::to_string(source.size());
    return false;
  }
  for (size_t i = 0; i < source.size(); ++i) {
    const bool durations = melvio_emu::WrittenDuration(source[i]) == melvio_emu::WrittenDuration(copy[i]);
    const bool tuplets = frames.TupletsOf(source[i]).size() == frames.TupletsOf(copy[i]).size();
    const std::vector<int16_t> wanted = frames.ArticulationsOf(source[i]);
    const std::vector<int16_t> got = frames.ArticulationsOf(copy[i]);
    const bool articulations = std::all_of(wanted.begin(), wanted.end(), [&](int16_t id) {
      return std::find(got.begin(), got.end(), id) != got.end();
    });
    if (!durations || !tuplets || !articulations) {
      problem = Name(cell) + ", entry " + std::to_string(i + 1) + ": not the source's " +
                (!durations ? "duration" : !tuplets ? "tuplet" : "articulations") + ": " +
                frames.Notate(cell.staff, cell.measure, cell.measure, cell.layer);
      return false;
    }
  }
  return true;
}

// Prints each fault (the first few of a kind) and answers whether there was none.
bool CheckResult(const GeneratedScore& generated, const std::vector<CellId>& changed,
                 const std::map<CellId, std::string>& before, const std::map<CellId, std::string>& grafted,
                 const std::string& output, int32_t staves, int32_t measures) {
  bool good = true;
  int32_t reported = 0;
  const auto fault = [&](const std::string& text) {
    good = false;
    if (++reported <= 10) std::printf("  FAULT: %s\n", text.c_str());
  };
  if (changed.empty()) fault("CREATE rewrote no voice-measure");
  const std::set<CellId> rewritten(changed.begin(), changed.end());
  for (const CellId& cell : generated.fitting) {
    if (rewritten.count(cell) == 0) fault(Name(cell) + " fits the source but was not rewritten");
  }
  for (const CellId& cell : rewritten) {
    if (generated.fitting.count(cell) == 0) fault(Name(cell) + " does not fit the source but was rewritten");
  }

  musicxml::ImportedScore reread;
  musicxml::InputError error;
  if (!musicxml::ImportScore(output, reread, error)) {
    fault("the written score does not read back: " + error.Line());
    return false;
  }
  if (reread.staves.size() != static_cast<size_t>(staves) || reread.measureCount != measures) {
    fault("the written score reads back with " + std::to_string(reread.staves.size()) + " staves and " +
          std::to_string(reread.measureCount) + " measures");
  }
  const std::map<CellId, std::string> after = NotateCells(reread);
  for (const auto& [cell, music] : before) {
    const auto now = after.find(cell);
    const std::string read = now == after.end() ? "(missing)" : now->second;
    const auto graft = grafted.find(cell);
    const std::string& wanted = graft != grafted.end() ? graft->second : music;
    if (read != wanted) {
      fault(Name(cell) + (graft != grafted.end() ? " (rewritten)" : " (kept)") + " reads back as \"" + read +
            "\", not \"" + wanted + "\"");
    }
  }
  std::string problem;
  for (const CellId& cell : rewritten) {
    if (!HasSourceRhythm(cell, problem)) fault(problem);
  }
  if (reported > 10) std::printf("  ... and %d more\n", reported - 10);
  return good;
}

// ---------------------------------------------------------------------------
// Memory and time against the score's length.


// Whether the written score holds every destination voice-measure with its
// own pitches in the source's rhythm, its staccato on each note. Prints the
// first fault.
bool QuarterGraftHolds(const std::string& output, int32_t measures) {
  musicxml::ImportedScore score;
  musicxml::InputError error;
  if (!musicxml::ImportScore(output, score, error)) {
    std::printf("  FAULT: the written score does not read back: %s\n", error.Line().c_str());
    return false;
  }
  const melvio_emu::FrameStore& frames = Host::Instance().Frames();
  // The source's notation gives the mark of a quarter with a staccato.
  std::istringstream source(frames.Notate(1, 1, 1, 0));
  std::string pitch;
  std::string quarter;
  source >> pitch >> quarter;
  for (int16_t staff = 1; staff <= QuarterParts; ++staff) {
    for (int16_t measure = 2; measure <= measures; ++measure) {
      std::string wanted;
      for (int32_t note = 0; note < 4; ++note) {
        wanted += std::string(wanted.empty() ? "" : " ") + StepOf(staff, measure, note) + "4 " + quarter;
      }
      const std::string read = frames.Notate(staff, measure, measure, 0);
      if (read != wanted) {
        std::printf("  FAULT: staff %d, measure %d reads back as \"%s\", not \"%s\"\n", staff, measure, read.c_str(),
                    wanted.c_str());
        return false;
      }
    }
  }
  return true;
}

struct ScaledRun {
  int32_t measures = 0;
  size_t bytes = 0;
  ProcessRun best;  // the fastest by wall time; its memory is every run's
};

std::string Megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  return text;
}

// The rhythmgraft graft command over the whole length of quarter-note scores
// of a tenth of the measures and of all of them, as a process of its own:
// its wall and processor time (the best of the runs) and its peak resident
// set, per input byte and per destination voice-measure.
int MeasureScaling(int32_t measures, int32_t runs, const fs::path& folder) {
  const std::string program = (fs::read_symlink("/proc/self/exe").parent_path() / "rhythmgraft").string();
  std::printf(
      "rhythmgraft graft over %d parts of quarter notes, --source P1:1 --to P1-P%d:2-N, each the best of %d "
      "runs, as a process of its own\n",
      QuarterParts, QuarterParts, runs);
  std::printf("  %9s %14s %12s %10s %10s %11s %15s %16s\n", "measures", "XML bytes", "dest. cells", "wall", "CPU",
              "peak RSS", "RSS/XML byte", "RSS/dest. cell");
  std::vector<ScaledRun> scaled;
  for (const int32_t size : {measures / 10, measures}) {
    const std::string input = (folder / ("quarters-" + std::to_string(size) + ".musicxml")).string();
    const std::string output = (folder / ("quarters-" + std::to_string(size) + "-grafted.musicxml")).string();
    ScaledRun run{size, 0, {}};
    {
      const std::string xml = QuarterNoteScore(size);
      run.bytes = xml.size();
      std::ofstream file(input, std::ios::binary);
      file << xml;
    }
    const std::string destination = "P1-P" + std::to_string(QuarterParts) + ":2-" + std::to_string(size);
    const std::vector<std::string> argv = {program, "graft",     input, "--source", "P1:1",
                                           "--to",  destination, "-o",  output};
    for (int32_t attempt = 0; attempt < runs; ++attempt) {
      const ProcessRun once = RunProcess(argv, {}, (folder / "scaling.log").string());
      if (!once.ok) {
        std::printf("  rhythmgraft graft failed on %d measures: %s\n", size, once.problem.c_str());
        return 3;
      }
      if (attempt == 0 || once.seconds < run.best.seconds) run.best = once;
    }
    const double cells = static_cast<double>(QuarterParts) * (size - 1);
    const double peak = static_cast<double>(run.best.peakKilobytes) * 1024;
    std::printf("  %9d %14zu %12.0f %8.2f s %8.2f s %11s %15.1f %13.1f KB\n", size, run.bytes, cells, run.best.seconds,
                run.best.cpuSeconds, Megabytes(peak).c_str(), peak / static_cast<double>(run.bytes),
                peak / cells / 1024);
    if (!QuarterGraftHolds(output, size)) return 1;
    scaled.push_back(run);
  }
  const ScaledRun& small = scaled.front();
  const ScaledRun& large = scaled.back();
  std::printf("  time for %d measures over time for %d: %.1fx wall, %.1fx CPU (the aim: at most 11x)\n", large.measures,
              small.measures, large.best.seconds / small.best.seconds, large.best.cpuSeconds / small.best.cpuSeconds);
  std::printf("  peak RSS for %d measures: %s, %.1f times the XML (the aim: at most 8 times, %s, and a few MB)\n",
              large.measures, Megabytes(static_cast<double>(large.best.peakKilobytes) * 1024).c_str(),
              static_cast<double>(large.best.peakKilobytes) * 1024 / static_cast<double>(large.bytes),
              Megabytes(8.0 * static_cast<double>(large.bytes)).c_str());
  std::printf("  ok: every destination voice-measure reads back with its own pitches in the source's rhythm\n");
  return 0;
}

struct Options {
  int32_t staves = 8;
  int32_t measures = 500;
  int32_t runs = 3;
  int32_t scaling = 0;  // the larger score's measures; 0 for the graft against MuseScore
  bool musescore = true;
  bool mscz = true;
  bool keep = false;
};

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto number = [&](int32_t& into, int32_t low, int32_t high) {
      if (i + 1 >= argc) return false;
      char* end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || value < low || value > high) return false;
      into = static_cast<int32_t>(value);
      return true;
    };
    bool ok = true;
    if (arg == "--staves") {
      ok = number(options.staves, 1, 64);
    } else if (arg == "--measures") {
      ok = number(options.measures, 2, 30000);
    } else if (arg == "--runs") {
      ok = number(options.runs, 1, 100);
    } else if (arg == "--no-musescore") {
      options.musescore = false;
    } else if (arg == "--no-mscz") {
      options.mscz = false;
    } else if (arg == "--keep") {
      options.keep = true;
    } else if (arg == "--scaling") {
      ok = number(options.scaling, 20, 30000);
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr,
                   "usage: musicxml_benchmark [--staves 1-64] [--measures 2-30000] [--runs N] [--no-musescore] "
                   "[--no-mscz] [--keep]\n"
                   "       musicxml_benchmark --scaling 20-30000 [--runs N] [--keep]\n");
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) return 2;

  char pattern[] = "/tmp/rg-xmlbench-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) {
    std::perror("musicxml_benchmark: mkdtemp");
    return 2;
  }
  const fs::path folder = made;
  const auto cleanUp = [&] {
    if (options.keep) {
      std::printf("files kept in %s\n", folder.c_str());
    } else {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  };
  if (options.scaling != 0) {
    const int status = MeasureScaling(options.scaling, options.runs, folder);
    cleanUp();
    return status;
  }
  const std::string input = (folder / "score.musicxml").string();
  const std::string output = (folder / "grafted.musicxml").string();

  const Clock::time_point generating = Clock::now();
  const GeneratedScore generated = Generate(options.staves, options.measures);
  {
    std::ofstream file(input, std::ios::binary);
    file << generated.xml;
    if (!file) {
      std::fprintf(stderr, "musicxml_benchmark: cannot write %s\n", input.c_str());
      return 2;
    }
  }
  const double generationSeconds = Since(generating);
  const std::string source = "P1:1";
  const std::string destination = "P1-" + generated.parts.back().id + ":2-" + std::to_string(options.measures);

  std::printf("score: %d staves in %zu parts, %d measures of 4/4 in D major, %zu voice-measures, %zu entries; "
              "%.2f MB of MusicXML, written in %s\n",
              options.staves, generated.parts.size(), options.measures, generated.cells, generated.entries,
              static_cast<double>(generated.xml.size()) / 1e6, Milliseconds(generationSeconds).c_str());
  std::printf("graft: source %s onto %s (%zu voice-measures fit the source)\n", source.c_str(), destination.c_str(),
              generated.fitting.size());

  // The score as imported, before any graft, for the check.
  musicxml::Grafter grafter;
  std::string problem;
  if (!grafter.LoadPlugin(PluginModule::PathBesideProgram(), problem)) {
    std::fprintf(stderr, "musicxml_benchmark: the plug-in cannot be loaded: %s\n", problem.c_str());
    return 2;
  }
  musicxml::InputError error;
  if (!grafter.Import(input, error)) {
    std::fprintf(stderr, "musicxml_benchmark: %s\n", error.Line().c_str());
    return 1;
  }
  const std::map<CellId, std::string> before = NotateCells(grafter.Score());
  size_t hostEntries = 0;
  for (const auto& [cell, ignored] : grafter.Score().cells) {
    hostEntries += Host::Instance().Frames().Entries(cell.staff, cell.measure, cell.layer).size();
  }

  std::vector<Phases> runs;
  for (int32_t run = 0; run < options.runs; ++run) {
    // The last run's score and host history let go of outside the timing,
    // as a fresh process would not have them.
    grafter.Score() = musicxml::ImportedScore{};
    Host::Instance().Reset();
    const std::optional<Phases> phases = GraftOnce(input, output, source, destination, grafter);
    if (!phases) return 1;
    runs.push_back(*phases);
  }
  const std::vector<CellId> changed = grafter.Changed();
  const uint64_t createCalls = grafter.CreateHostCalls();
  std::map<CellId, std::string> grafted;
  for (const CellId& cell : changed) {
    grafted[cell] = Host::Instance().Frames().Notate(cell.staff, cell.measure, cell.measure, cell.layer);
  }

  const auto best = [&](double Phases::*phase) {
    double value = runs.front().*phase;
    for (const Phases& run : runs) value = std::min(value, run.*phase);
    return value;
  };
  const auto all = [&](double Phases::*phase) {
    std::vector<double> values;
    for (const Phases& run : runs) values.push_back(run.*phase);
    return AllRuns(values);
  };
  std::vector<double> totals;
  for (const Phases& run : runs) totals.push_back(run.Total());
  const double bestTotal = Best(totals);

  std::printf("\nrhythmgraft in process, best of %d (every run, ms)\n", options.runs);
  std::printf("  %-34s %12s   %s\n", "import (read, parse, host score)", Milliseconds(best(&Phases::import)).c_str(),
              all(&Phases::import).c_str());
  std::printf("  %-34s %12s   %s\n", "selections checked", Milliseconds(best(&Phases::select)).c_str(),
              all(&Phases::select).c_str());
  std::printf("  %-34s %12s   %s\n", "plug-in: SET SOURCE + CREATE", Milliseconds(best(&Phases::plugin)).c_str(),
              all(&Phases::plugin).c_str());
  std::printf("  %-34s %12s   %s\n", "export + write", Milliseconds(best(&Phases::exported)).c_str(),
              all(&Phases::exported).c_str());
  std::printf("  %-34s %12s   %s\n", "total", Milliseconds(bestTotal).c_str(), AllRuns(totals).c_str());
  std::printf("  host entries %zu; CREATE made %llu host calls, rewrote %zu voice-measures and left %zu\n", hostEntries,
              static_cast<unsigned long long>(createCalls), changed.size(), before.size() - changed.size());

  // The whole command, as a musician runs it: process start, the plug-in
  // loaded, the same graft.
  const std::string program = (fs::read_symlink("/proc/self/exe").parent_path() / "rhythmgraft").string();
  const std::string commandOutput = (folder / "command.musicxml").string();
  std::optional<std::vector<double>> command =
      TimeProcess({program, "graft", input, "--source", source, "--to", destination, "-o", commandOutput}, {},
                  commandOutput, (folder / "rhythmgraft.log").string(), options.runs, problem);
  if (!command) {
    std::printf("rhythmgraft graft: failed: %s\n", problem.c_str());
  } else {
    std::printf("  %-34s %12s   %s\n", "whole command (fork, exec, wait)", Milliseconds(Best(*command)).c_str(),
                AllRuns(*command).c_str());
  }

  bool musescoreFailed = false;
  std::optional<std::vector<double>> musescore;
  const std::string mscore = options.musescore ? musicxml::FindOnPath("mscore3") : "";
  if (!options.musescore) {
    std::printf("\nMuseScore 3: not run (--no-musescore)\n");
  } else if (mscore.empty()) {
    std::printf("\nMuseScore 3: mscore3 is not on PATH; only our times are reported\n");
  } else {
    const fs::path runtime = folder / "xdg-runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    const std::vector<std::pair<std::string, std::string>> env = {{"QT_QPA_PLATFORM", "offscreen"},
                                                                    {"XDG_RUNTIME_DIR", runtime.string()}};
    std::printf("\nMuseScore 3 (%s), best of %d (every run, ms)\n", mscore.c_str(), options.runs);
    const std::string saved = (folder / "musescore.musicxml").string();
    musescore = TimeProcess({mscore, "-o", saved, input}, env, saved, (folder / "musescore.log").string(),
                            options.runs, problem);
    if (!musescore) {
      musescoreFailed = true;
      std::printf("  open + save as MusicXML: failed: %s\n", problem.c_str());
    } else {
      std::printf("  %-34s %12s   %s\n", "open + save as MusicXML", Milliseconds(Best(*musescore)).c_str(),
                  AllRuns(*musescore).c_str());
    }
    if (options.mscz) {
      const std::string mscz = (folder / "musescore.mscz").string();
      const std::optional<std::vector<double>> native =
          TimeProcess({mscore, "-o", mscz, input}, env, mscz, (folder / "musescore-mscz.log").string(), options.runs,
                      problem);
      if (!native) {
        std::printf("  open + save as .mscz: failed: %s\n", problem.c_str());
      } else {
        std::printf("  %-34s %12s   %s\n", "open + save as .mscz", Milliseconds(Best(*native)).c_str(),
                    AllRuns(*native).c_str());
      }
    }
  }
  if (musescore) {
    std::printf("\nratio, MuseScore open + save as MusicXML to our graft:\n");
    if (command) {
      std::printf("  to the whole rhythmgraft command: %.1fx\n", Best(*musescore) / Best(*command));
    }
    std::printf("  to the in-process total:          %.1fx\n", Best(*musescore) / bestTotal);
  }

  std::printf("\ncheck of the graft (the last in-process run):\n");
  const bool good = CheckResult(generated, changed, before, grafted, output, options.staves, options.measures);
  if (good) {
    std::printf("  ok: the %zu fitting voice-measures rewritten and no other; the file reads back with them as the "
                "host held them, each with the source's rhythm and accent, and every other voice as it was\n",
                changed.size());
  }
  cleanUp();
  if (!good) return 1;
  if (!command || musescoreFailed) return 3;
  return 0;
}
