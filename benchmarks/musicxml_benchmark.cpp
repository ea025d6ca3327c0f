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
// The generator knows which voice-measures fit, so the result is checked
// exactly: CREATE must rewrite those and no others, the written file must
// read back with the grafted voices as the host held them and every other
// voice as it was, and each grafted voice must have the source's rhythm and
// accent. Exit status 1 when it does not, 2 for bad usage or a plug-in that
// does not load, 3 when the command line or MuseScore failed to run (reported,
// the ratio left out). No mscore3 on PATH only leaves MuseScore out.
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

#include "emulator/melvio_emulator.h"
#include "hosts/musicxml/graft.h"
#include "hosts/musicxml/render.h"
#include "hosts/musicxml/score_file.h"

namespace {

namespace fs = std::filesystem;
using melvio_emu::Host;
using musicxml::CellId;

// ---------------------------------------------------------------------------
// The score.

constexpr int32_t Divisions = 6;  // a triplet eighth is 2
constexpr int32_t MeasureLength = 4 * Divisions;

// A pitch as a diatonic step count from C0, and its alteration.
struct Tone {
  int32_t diatonic = 0;
  int32_t alter = 0;
};

enum class Pattern {
  Source,
  Whole,
  Halves,
  DottedHalfQuarter,
  HalfTriplet,            // h 3:2{e e e} q: its onsets are the source's
  DottedQuarterEighthHalf,
  RestHalfHalf,
  Quarters,               // onset 1 is not the source's: left as it is
  Eighths,
  QuarterTriplets,
};

bool Fits(Pattern pattern) {
  return pattern != Pattern::Quarters && pattern != Pattern::Eighths && pattern != Pattern::QuarterTriplets;
}

enum class Role { Melody, Inner, Bass, Upper, Lower };

struct Event {
  int32_t duration = 0;
  const char* type = "quarter";
  bool dot = false;
  bool rest = false;
  std::vector<Tone> tones;
  bool tieStart = false;
  bool tieStop = false;
  int32_t tupletActual = 0;  // 3 in a triplet
  int32_t tupletNormal = 0;
  const char* tuplet = nullptr;  // "start" or "stop"
  const char* beam = nullptr;
  std::vector<const char*> articulations;
};

struct StaffPlan {
  Role role = Role::Melody;
  std::vector<int32_t> voices;  // MusicXML voice numbers, layer order
};

struct PartPlan {
  std::string id;
  std::string name;
  std::vector<StaffPlan> staves;
};

// D major: F and C sharp.
int32_t KeyAlter(int32_t diatonic) {
  const int32_t step = diatonic % 7;
  return step == 3 || step == 0 ? 1 : 0;
}

// A chord by measure, as its root's diatonic step from C (D is 1): I vi IV V
// I IV V/V V, the secondary dominant's third a G sharp.
int32_t RootOf(int32_t measure) {
  static constexpr int32_t Roots[] = {1, 6, 4, 5, 1, 4, 2, 5};
  return Roots[(measure - 1) % 8];
}

// Chord tone `index` (0 root, 1 third, 2 fifth, 3 the octave) of the measure,
// the lowest at or above `floor`.
Tone ChordTone(int32_t measure, int32_t index, int32_t floor) {
  const int32_t step = (RootOf(measure) + 2 * index) % 7;
  const int32_t diatonic = floor + ((step - floor % 7) + 7) % 7;
  int32_t alter = KeyAlter(diatonic);
  if (RootOf(measure) == 2 && index % 4 == 1) alter = 1;  // G sharp
  return Tone{diatonic, alter};
}

constexpr int32_t Octave(int32_t octave) { return 7 * octave; }

std::vector<Event> Rhythm(Pattern pattern) {
  const auto note = [](int32_t duration, const char* type, bool dot = false) {
    Event event;
    event.duration = duration;
    event.type = type;
    event.dot = dot;
    return event;
  };
  const auto triplet = [&](int32_t duration, const char* type) {
    std::vector<Event> three(3, note(duration, type));
    for (Event& event : three) {
      event.tupletActual = 3;
      event.tupletNormal = 2;
    }
    three[0].tuplet = "start";
    three[2].tuplet = "stop";
    if (std::strcmp(type, "eighth") == 0) {
      three[0].beam = "begin";
      three[1].beam = "continue";
      three[2].beam = "end";
    }
    return three;
  };
  std::vector<Event> events;
  const auto append = [&](std::vector<Event> more) { events.insert(events.end(), more.begin(), more.end()); };
  switch (pattern) {
    case Pattern::Source:
      events = {note(9, "quarter", true), note(3, "eighth")};
      events[0].articulations = {"accent"};
      append(triplet(2, "eighth"));
      events.push_back(note(6, "quarter"));
      break;
    case Pattern::Whole:
      events = {note(24, "whole")};
      break;
    case Pattern::Halves:
      events = {note(12, "half"), note(12, "half")};
      break;
    case Pattern::DottedHalfQuarter:
      events = {note(18, "half", true), note(6, "quarter")};
      break;
    case Pattern::HalfTriplet:
      events = {note(12, "half")};
      append(triplet(2, "eighth"));
      events.push_back(note(6, "quarter"));
      break;
    case Pattern::DottedQuarterEighthHalf:
      events = {note(9, "quarter", true), note(3, "eighth"), note(12, "half")};
      events[2].articulations = {"tenuto"};
      break;
    case Pattern::RestHalfHalf:
      events = {note(12, "half"), note(12, "half")};
      events[0].rest = true;
      break;
    case Pattern::Quarters:
      events = std::vector<Event>(4, note(6, "quarter"));
      for (Event& event : events) event.articulations = {"staccato"};
      break;
    case Pattern::Eighths:
      events = std::vector<Event>(8, note(3, "eighth"));
      for (size_t i = 0; i < events.size(); ++i) events[i].beam = i % 2 == 0 ? "begin" : "end";
      break;
    case Pattern::QuarterTriplets:
      events = triplet(4, "quarter");
      events.push_back(note(12, "half"));
      break;
  }
  return events;
}

// What each voice plays in a measure: mostly rhythms that fit the source.
Pattern PatternOf(Role role, size_t voiceIndex, int32_t measure, int32_t staff) {
  const auto pick = [&](std::initializer_list<Pattern> cycle) {
    return *(cycle.begin() + static_cast<size_t>(measure + staff) % cycle.size());
  };
  if (measure == 1) return staff == 1 ? Pattern::Source : Pattern::Whole;
  switch (role) {
    case Role::Melody:
    case Role::Inner:
      return pick({Pattern::Halves, Pattern::DottedQuarterEighthHalf, Pattern::HalfTriplet, Pattern::Whole,
                   Pattern::DottedHalfQuarter, Pattern::Quarters, Pattern::Halves, Pattern::Eighths});
    case Role::Bass:
      return pick({Pattern::Whole, Pattern::Halves, Pattern::DottedHalfQuarter, Pattern::Whole, Pattern::Halves,
                   Pattern::Quarters});
    case Role::Upper:
      if (voiceIndex == 0) {
        return pick({Pattern::Whole, Pattern::Halves, Pattern::DottedHalfQuarter, Pattern::Halves, Pattern::Quarters,
                     Pattern::Whole});
      }
      return pick({Pattern::RestHalfHalf, Pattern::Whole, Pattern::Halves, Pattern::RestHalfHalf, Pattern::Whole});
    case Role::Lower:
      return pick({Pattern::Whole, Pattern::Halves, Pattern::Whole, Pattern::DottedHalfQuarter, Pattern::Halves,
                   Pattern::Halves, Pattern::Whole, Pattern::QuarterTriplets});
  }
  return Pattern::Whole;
}

// The pitches of each event: chord tones around the role's register.
void Voice(std::vector<Event>& events, Role role, size_t voiceIndex, int32_t measure) {
  int32_t index = 0;
  for (Event& event : events) {
    if (event.rest) continue;
    switch (role) {
      case Role::Melody:
        event.tones = {ChordTone(measure, index % 4, Octave(4) + 5)};  // from A4
        break;
      case Role::Inner:
        event.tones = {ChordTone(measure, (index + 1) % 3, Octave(3) + 5)};
        break;
      case Role::Bass:
        event.tones = {ChordTone(measure, index % 2 == 0 ? 0 : 2, Octave(2) + 2)};
        break;
      case Role::Upper:
        if (voiceIndex == 0) {
          const int32_t inversion = index % 3;
          for (int32_t tone = 0; tone < 3; ++tone) {
            event.tones.push_back(ChordTone(measure, (inversion + tone) % 3, Octave(4) + 2 * tone));
          }
          std::sort(event.tones.begin(), event.tones.end(),
                    [](const Tone& a, const Tone& b) { return a.diatonic < b.diatonic; });
        } else {
          event.tones = {ChordTone(measure, index % 2, Octave(3) + 4)};
        }
        break;
      case Role::Lower:
        event.tones = {ChordTone(measure, 0, Octave(2) + 2), ChordTone(measure, 0, Octave(3) + 2)};
        break;
    }
    ++index;
  }
}

std::vector<PartPlan> PlanParts(int32_t staves) {
  struct Kind {
    const char* name;
    std::vector<Role> roles;
  };
  const std::vector<Kind> singles = {{"Flute", {Role::Melody}},
                                     {"Violin", {Role::Melody}},
                                     {"Viola", {Role::Inner}},
                                     {"Violoncello", {Role::Bass}}};
  const std::vector<Kind> doubles = {{"Piano", {Role::Upper, Role::Lower}}, {"Harp", {Role::Upper, Role::Lower}}};
  std::vector<PartPlan> parts;
  std::map<std::string, int32_t> used;
  size_t single = 0;
  size_t two = 0;
  for (int32_t left = staves; left > 0;) {
    const bool pair = parts.size() % 2 == 1 && left >= 2;
    const Kind& kind = pair ? doubles[two++ % doubles.size()] : singles[single++ % singles.size()];
    PartPlan part;
    part.id = "P" + std::to_string(parts.size() + 1);
    const int32_t count = ++used[kind.name];
    part.name = count == 1 ? kind.name : std::string(kind.name) + " " + std::to_string(count);
    for (const Role role : kind.roles) {
      StaffPlan staff;
      staff.role = role;
      staff.voices = role == Role::Upper ? std::vector<int32_t>{1, 2} : std::vector<int32_t>{role == Role::Lower ? 5 : 1};
      part.staves.push_back(staff);
    }
    left -= static_cast<int32_t>(kind.roles.size());
    parts.push_back(part);
  }
  return parts;
}

void Pitch(std::string& out, const Tone& tone) {
  static constexpr const char* Steps[] = {"C", "D", "E", "F", "G", "A", "B"};
  out += "<pitch><step>";
  out += Steps[tone.diatonic % 7];
  out += "</step>";
  if (tone.alter != 0) out += "<alter>" + std::to_string(tone.alter) + "</alter>";
  out += "<octave>" + std::to_string(tone.diatonic / 7) + "</octave></pitch>";
}

void WriteEvent(std::string& out, const Event& event, int32_t voice, int32_t staff) {
  const size_t notes = event.rest ? 1 : event.tones.size();
  for (size_t n = 0; n < notes; ++n) {
    out += "        <note>";
    if (n > 0) out += "<chord/>";
    if (event.rest) {
      out += "<rest/>";
    } else {
      Pitch(out, event.tones[n]);
    }
    out += "<duration>" + std::to_string(event.duration) + "</duration>";
    if (event.tieStop) out += "<tie type=\"stop\"/>";
    if (event.tieStart) out += "<tie type=\"start\"/>";
    out += "<voice>" + std::to_string(voice) + "</voice><type>" + event.type + "</type>";
    if (event.dot) out += "<dot/>";
    if (event.tupletActual != 0) {
      out += "<time-modification><actual-notes>" + std::to_string(event.tupletActual) + "</actual-notes><normal-notes>" +
             std::to_string(event.tupletNormal) + "</normal-notes></time-modification>";
    }
    if (staff != 0) out += "<staff>" + std::to_string(staff) + "</staff>";
    if (event.beam != nullptr && n == 0) out += std::string("<beam number=\"1\">") + event.beam + "</beam>";
    const bool notations = event.tieStart || event.tieStop || (event.tuplet != nullptr && n == 0) ||
                           (!event.articulations.empty() && n == 0);
    if (notations) {
      out += "<notations>";
      if (event.tieStop) out += "<tied type=\"stop\"/>";
      if (event.tieStart) out += "<tied type=\"start\"/>";
      if (event.tuplet != nullptr && n == 0) out += std::string("<tuplet type=\"") + event.tuplet + "\" bracket=\"yes\"/>";
      if (!event.articulations.empty() && n == 0) {
        out += "<articulations>";
        for (const char* articulation : event.articulations) out += std::string("<") + articulation + "/>";
        out += "</articulations>";
      }
      out += "</notations>";
    }
    out += "</note>\n";
  }
}

void WriteDirection(std::string& out, const std::string& type, const char* placement) {
  out += std::string("        <direction placement=\"") + placement + "\"><direction-type>" + type +
         "</direction-type><staff>1</staff></direction>\n";
}

struct GeneratedScore {
  std::string xml;
  std::vector<PartPlan> parts;
  std::set<CellId> fitting;  // the destination cells whose rhythm fits the source
  size_t entries = 0;        // notes, chords and rests, each counted once
  size_t cells = 0;
};

GeneratedScore Generate(int32_t staves, int32_t measures) {
  GeneratedScore score;
  score.parts = PlanParts(staves);
  std::string& out = score.xml;
  out.reserve(static_cast<size_t>(staves) * static_cast<size_t>(measures) * 1500);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
         "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 3.1 Partwise//EN\" "
         "\"http://www.musicxml.org/dtds/partwise.dtd\">\n"
         "<score-partwise version=\"3.1\">\n"
         "  <work><work-title>Benchmark Suite in D</work-title></work>\n"
         "  <identification><encoding><software>Rhythmgraft musicxml_benchmark</software></encoding></identification>\n"
         "  <part-list>\n";
  for (const PartPlan& part : score.parts) {
    out += "    <score-part id=\"" + part.id + "\"><part-name>" + part.name + "</part-name></score-part>\n";
  }
  out += "  </part-list>\n";

  int32_t hostStaff = 0;
  for (const PartPlan& part : score.parts) {
    out += "  <part id=\"" + part.id + "\">\n";
    const bool grand = part.staves.size() > 1;
    const int32_t firstStaff = hostStaff + 1;
    // A tie from a whole note into the next measure, by staff and voice.
    std::map<std::pair<size_t, size_t>, std::vector<Tone>> tiedInto;
    for (int32_t measure = 1; measure <= measures; ++measure) {
      out += "    <measure number=\"" + std::to_string(measure) + "\">\n";
      if (measure == 1) {
        out += "      <attributes><divisions>" + std::to_string(Divisions) +
               "</divisions><key><fifths>2</fifths><mode>major</mode></key><time><beats>4</beats><beat-type>4</beat-type></time>";
        if (grand) out += "<staves>2</staves>";
        for (size_t s = 0; s < part.staves.size(); ++s) {
          const Role role = part.staves[s].role;
          const std::string number = grand ? " number=\"" + std::to_string(s + 1) + "\"" : "";
          const char* clef = role == Role::Bass || role == Role::Lower ? "<sign>F</sign><line>4</line>"
                             : role == Role::Inner                     ? "<sign>C</sign><line>3</line>"
                                                                       : "<sign>G</sign><line>2</line>";
          out += "<clef" + number + ">" + clef + "</clef>";
        }
        out += "</attributes>\n";
        if (&part == &score.parts.front()) WriteDirection(out, "<words font-weight=\"bold\">Moderato</words>", "above");
        WriteDirection(out, "<dynamics><mf/></dynamics>", "below");
      } else if (measure % 8 == 1) {
        static constexpr const char* Dynamics[] = {"p", "f", "mp", "ff"};
        WriteDirection(out, std::string("<dynamics><") + Dynamics[(measure / 8) % 4] + "/></dynamics>", "below");
      } else if (measure % 16 == 5) {
        WriteDirection(out, "<words font-style=\"italic\">cresc.</words>", "below");
      }
      bool firstVoice = true;
      for (size_t s = 0; s < part.staves.size(); ++s) {
        const StaffPlan& staff = part.staves[s];
        const int32_t host = firstStaff + static_cast<int32_t>(s);
        for (size_t v = 0; v < staff.voices.size(); ++v) {
          if (!firstVoice) out += "        <backup><duration>" + std::to_string(MeasureLength) + "</duration></backup>\n";
          firstVoice = false;
          const Pattern pattern = PatternOf(staff.role, v, measure, host);
          std::vector<Event> events = Rhythm(pattern);
          Voice(events, staff.role, v, measure);
          const auto tie = tiedInto.find({s, v});
          if (tie != tiedInto.end()) {
            if (!events.front().rest) {
              events.front().tones = tie->second;
              events.front().tieStop = true;
            }
            tiedInto.erase(tie);
          }
          const bool single = staff.role == Role::Melody || staff.role == Role::Bass;
          if (pattern == Pattern::Whole && single && measure % 3 == 0 && measure < measures) {
            events.front().tieStart = true;
            tiedInto[{s, v}] = events.front().tones;
          }
          for (const Event& event : events) WriteEvent(out, event, staff.voices[v], grand ? static_cast<int32_t>(s + 1) : 0);
          score.entries += events.size();
          ++score.cells;
          if (measure > 1 && Fits(pattern)) {
            score.fitting.insert(CellId{static_cast<int16_t>(host), static_cast<int16_t>(measure), static_cast<int16_t>(v)});
          }
        }
      }
      if (measure == measures) out += "      <barline location=\"right\"><bar-style>light-heavy</bar-style></barline>\n";
      out += "    </measure>\n";
    }
    out += "  </part>\n";
    hostStaff += static_cast<int32_t>(part.staves.size());
  }
  out += "</score-partwise>\n";
  return score;
}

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

// The score the aim for memory is set on: parts of one voice of quarter
// notes, measure 1 of the first part with a staccato on each note, so that
// grafting it over the whole length rewrites every other voice-measure.
constexpr int32_t QuarterParts = 4;
constexpr char Steps[] = "CDEFGAB";

char StepOf(int32_t part, int32_t measure, int32_t quarter) { return Steps[(measure + quarter + part) % 7]; }

std::string QuarterNoteScore(int32_t measures) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"3.1\">\n<part-list>\n";
  out.reserve(static_cast<size_t>(QuarterParts) * static_cast<size_t>(measures) * 520);
  for (int32_t part = 1; part <= QuarterParts; ++part) {
    const std::string number = std::to_string(part);
    out += "<score-part id=\"P" + number + "\"><part-name>Part " + number + "</part-name></score-part>\n";
  }
  out += "</part-list>\n";
  for (int32_t part = 1; part <= QuarterParts; ++part) {
    out += "<part id=\"P" + std::to_string(part) + "\">\n";
    for (int32_t measure = 1; measure <= measures; ++measure) {
      out += "<measure number=\"" + std::to_string(measure) + "\">\n";
      if (measure == 1) {
        out +=
            "<attributes><divisions>1</divisions><key><fifths>0</fifths></key><time><beats>4</beats>"
            "<beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>\n";
      }
      for (int32_t quarter = 0; quarter < 4; ++quarter) {
        out += "<note><pitch><step>";
        out += StepOf(part, measure, quarter);
        out += "</step><octave>4</octave></pitch><duration>1</duration><voice>1</voice><type>quarter</type>";
        if (measure == 1 && part == 1) out += "<notations><articulations><staccato/></articulations></notations>";
        out += "</note>\n";
      }
      out += "</measure>\n";
    }
    out += "</part>\n";
  }
  out += "</score-partwise>\n";
  return out;
}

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
