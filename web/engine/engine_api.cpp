/*
 * Holds one score file as bytes and rewrites it graft by graft, answering each request as a JSON
 * string that matches what the command line would print. Load stores the bytes and imports them
 * through the grafter, then describes the parts and measures. Each Graft first re-imports from the
 * stored bytes, so every graft works on the file the previous one wrote. It then checks both
 * spans, sets the source, reads the destination's stretches from the emulated host's frames,
 * creates, exports and writes the file again, and only then replaces the stored bytes. The C entry
 * points at the end drive one static Engine and keep the last answer in a static string.
 */
#include "web/engine/engine_api.h"

#include <cstdio>
#include <exception>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "emulator/melvio_emulator.h"
#include "musicxml/score_file.h"
#include "musicxml/score_time.h"

namespace rhythmgraft_web {

namespace {

using musicxml::ImportedScore;
using musicxml::InputError;
using musicxml::Selection;

// Host units per quarter note, as int32 so that beat arithmetic with frame positions stays in one
// type.
constexpr auto QuarterUnits = static_cast<int32_t>(musicxml::QuarterUnits);
// The version passed on every frame load, measure and free below.
constexpr uint32_t FrameVersion = 0x0F000200;

std::string Json(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Kind is "error" for bad input and "refusal" for a plug-in's refusal; the page tells the two
// apart by this key.
std::string Failure(const char* kind, const std::string& text) {
  return std::string("{\"ok\":false,\"") + kind + "\":" + Json(text) + "}";
}

// The command line's one line for bad input.
std::string BadInput(const InputError& error) { return Failure("error", "rhythmgraft: " + error.Line()); }

// Counts the bytes a write would produce and keeps none of them.
class ByteCounter : public musicxml::ByteSink {
 public:
  void Append(const char*, size_t count) override { size += count; }
  size_t size = 0;
};

// The number printed for a measure (its position when the file prints none).
std::string PrintedNumber(const ImportedScore& score, int16_t measure) {
  // Measures are numbered from 1 here, so measure 1 reads index 0 of the first part; an empty or
  // absent number attribute falls back to the position.
  const std::string number =
      score.parts.front().measures[static_cast<size_t>(measure - 1)].node.attribute("number").value();
  return number.empty() ? std::to_string(measure) : number;
}

// Shape:
// {"ok":true,"parts":[{"id","name","firstStaff","staffCount"}...],"staffCount":N,"measures":["1","2",...]},
// with one printed number for each measure.
std::string Describe(const ImportedScore& score) {
  std::string json = "{\"ok\":true,\"parts\":[";
  for (size_t i = 0; i < score.parts.size(); ++i) {
    const musicxml::Part& part = score.parts[i];
    json += std::string(i == 0 ? "" : ",") + "{\"id\":" + Json(part.id) + ",\"name\":" + Json(part.name) +
            ",\"firstStaff\":" + std::to_string(part.firstStaff) + ",\"staffCount\":" +
            std::to_string(part.staffCount) + "}";
  }
  json += "],\"staffCount\":" + std::to_string(score.staves.size()) + ",\"measures\":[";
  for (int16_t measure = 1; measure <= score.measureCount; ++measure) {
    json += std::string(measure == 1 ? "" : ",") + Json(PrintedNumber(score, measure));
  }
  return json + "]}";
}

// The selection in the command line's notation: a staff name, or two joined by "-", then ":" and
// the measure or range; staff 1 with measures 3 to 7 gives "<name>:3-7".
std::string StavesText(const ImportedScore& score, const Span& span) {
  std::string text = score.StaffName(span.firstStaff);
  if (span.lastStaff != span.firstStaff) text += "-" + score.StaffName(span.lastStaff);
  text += ":" + std::to_string(span.firstMeasure);
  if (span.lastMeasure != span.firstMeasure) text += "-" + std::to_string(span.lastMeasure);
  return text;
}

// Staves must lie in 1..staves.size() and measures in 1..measureCount, each pair with first ≤
// last. A zero or negative value from the C entry points fails here.
bool InScore(const ImportedScore& score, const Span& span) {
  return span.firstStaff >= 1 && span.firstStaff <= span.lastStaff &&
         static_cast<size_t>(span.lastStaff) <= score.staves.size() && span.firstMeasure >= 1 &&
         span.firstMeasure <= span.lastMeasure && span.lastMeasure <= score.measureCount;
}

// A musician's name for a voice of a staff: the part's name, its staff
// when it has several, its voice when the staff has several.
std::string VoiceName(const ImportedScore& score, int16_t staff, int16_t layer) {
  // Staves are 1-based, hence staff - 1.
  const musicxml::ScoreStaff& info = score.staves[static_cast<size_t>(staff - 1)];
  const musicxml::Part& part = score.parts[info.part];
  std::string name = part.name.empty() ? part.id : part.name;
  if (part.staffCount > 1) name += " staff " + std::to_string(info.staffInPart);
  // A layer past the listed voices gets no voice suffix rather than an out-of-range read.
  if (info.voices.size() > 1 && static_cast<size_t>(layer) < info.voices.size()) {
    name += " voice " + info.voices[static_cast<size_t>(layer)];
  }
  return name;
}

// "beat 2½": quarter-note beats counted from 1, the common fractions as
// musicians write them (a tuplet's thirds fall between host units: within a
// unit counts).
std::string Beat(int32_t position) {
  struct Fraction {
    int32_t numerator;
    int32_t denominator;
    const char* glyph;
  };
  static const Fraction Fractions[] = {{1, 2, "½"}, {1, 3, "⅓"}, {2, 3, "⅔"}, {1, 4, "¼"}, {3, 4, "¾"}, {1, 6, "⅙"},
                                       {5, 6, "⅚"}, {1, 8, "⅛"}, {3, 8, "⅜"}, {5, 8, "⅝"}, {7, 8, "⅞"}};
  // With Q units per quarter, a position of 2.5·Q gives whole 2 and rest Q/2, which reads "beat
  // 3½".
  const int32_t whole = position / QuarterUnits;
  const int32_t rest = position % QuarterUnits;
  const std::string text = "beat " + std::to_string(whole + 1);
  if (rest == 0) return text;
  for (const Fraction& fraction : Fractions) {
    // A fraction matches when rest·d − n·Q is within ±d, meaning rest is within one unit of n/d of
    // a quarter, so a triplet third that is not a whole number of units still matches ⅓. Halves
    // are tried first.
    const int32_t apart = rest * fraction.denominator - fraction.numerator * QuarterUnits;
    if (apart >= -fraction.denominator && apart <= fraction.denominator) return text + fraction.glyph;
  }
  char decimal[32];
  // No listed fraction fits: the beat is printed to two decimals, computed afresh from the whole
  // position.
  std::snprintf(decimal, sizeof decimal, "beat %.2f", 1.0 + position / static_cast<double>(QuarterUnits));
  return decimal;
}

// How much music the voice holds in the measure, as the host measures it.
int32_t FilledDuration(int16_t staff, int16_t measure, int16_t layer) {
  melvio_emu::FrameStore& frames = melvio_emu::Host::Instance().Frames();
  // A missing frame counts as empty (0). A loaded frame is freed after measuring, so each load
  // here is matched by one free.
  QXTGF2005a* frame = frames.Load(0, staff, measure, layer, 0, FrameVersion);
  if (frame == nullptr) return 0;
  const int32_t duration = frames.Duration(frame, FrameVersion);
  frames.Free(frame, FrameVersion);
  return duration;
}

struct StretchReport {
  int took = 0;
  // Each entry is one reason, already naming the voice and the printed measure.
  std::vector<std::string> left;  // "Viola m. 6: an onset at beat 2½ is not in the source"
};

// The destination cut as CREATE cuts it, each stretch of every voice told
// whether its rhythm takes the source's, and why not.
StretchReport ReportStretches(const ImportedScore& score, const Span& source, const Span& destination) {
  const melvio_emu::FrameStore& frames = melvio_emu::Host::Instance().Frames();
  // The stretch length in measures; the destination is cut into runs of this many.
  const int16_t span = static_cast<int16_t>(source.lastMeasure - source.firstMeasure + 1);
  // Onsets are keyed by offset within the stretch and position, so source measure 2's beats match
  // only the second measure of each stretch. Only layer 0 of the source's first staff is read.
  std::set<std::pair<int32_t, int32_t>> onsets;
  std::vector<int32_t> sourceLengths;
  for (int16_t m = 0; m < span; ++m) {
    const auto measure = static_cast<int16_t>(source.firstMeasure + m);
    // The host's records are packed: their fields are copied, never bound.
    for (const QXENTRY& entry : frames.Entries(source.firstStaff, measure, 0)) {
      const int32_t position = entry.measurePosition;
      onsets.emplace(m, position);
    }
    sourceLengths.push_back(FilledDuration(source.firstStaff, measure, 0));
  }
  StretchReport report;
  for (int16_t staff = destination.firstStaff; staff <= destination.lastStaff; ++staff) {
    for (int16_t layer = 0; layer < frames.LayerCount(); ++layer) {
      // Only whole stretches are visited. With a two-measure source and destination 3–7, the
      // stretches are 3–4 and 5–6, and measure 7 is not reported.
      for (int32_t first = destination.firstMeasure; first + span - 1 <= destination.lastMeasure; first += span) {
        // A stretch on the source's own staff and layer that overlaps the source's measures is
        // neither counted nor reported.
        const bool isSource = staff == source.firstStaff && layer == 0 && first <= source.lastMeasure &&
                              source.firstMeasure <= first + span - 1;
        std::string why;
        bool empty = true;
        // Scanning stops at the first reason, so each stretch gives at most one entry in left.
        for (int16_t m = 0; m < span && why.empty(); ++m) {
          const auto measure = static_cast<int16_t>(first + m);
          const std::vector<QXENTRY> entries = frames.Entries(staff, measure, layer);
          if (!entries.empty()) empty = false;
          const std::string where = VoiceName(score, staff, layer) + " m. " + PrintedNumber(score, measure) + ": ";
          for (const QXENTRY& entry : entries) {
            const int32_t position = entry.measurePosition;
            if (onsets.count({m, position}) == 0) {
              why = where + "an onset at " + Beat(position) + " is not in the source";
              break;
            }
          }
          // A voice with notes that holds less music than the source's matching measure does not
          // fit, even when every onset matches.
          if (why.empty() && !entries.empty() &&
              FilledDuration(staff, measure, layer) < sourceLengths[static_cast<size_t>(m)]) {
            why = where + "the voice ends before the source's measure does";
          }
        }
        // Stretches with no entries in any measure are left out of both counts.
        if (empty || isSource) continue;
        if (why.empty()) {
          ++report.took;
        } else {
          report.left.push_back(why);
        }
      }
    }
  }
  return report;
}

std::string Message(const StretchReport& report) {
  // For example, took 19 with one left gives "19 stretches took the pattern; 1 did not fit:
  // <reason>."
  std::string text = std::to_string(report.took) + (report.took == 1 ? " stretch" : " stretches") + " took the pattern";
  if (report.left.empty()) return text + ".";
  text += "; " + std::to_string(report.left.size()) + " did not fit: ";
  for (size_t i = 0; i < report.left.size(); ++i) text += (i == 0 ? "" : "; ") + report.left[i];
  return text + ".";
}

}  // namespace

std::string GraftedName(const std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  const size_t dot = name.find_last_of('.');
  // The extension is the last dot after the last slash or backslash, and never a dot at index 0,
  // so ".xml" becomes ".xml-grafted" while "a.b.xml" becomes "a.b-grafted.xml".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash) && dot > 0;
  const std::string stem = hasExtension ? name.substr(0, dot) : name;
  const std::string extension = hasExtension ? name.substr(dot) : "";
  constexpr const char* Suffix = "-grafted";
  // 8 is the length of "-grafted"; a stem that already ends in it is returned unchanged, so
  // grafting a grafted file keeps its name.
  if (stem.size() >= 8 && stem.compare(stem.size() - 8, 8, Suffix) == 0) return name;
  return stem + Suffix + extension;
}

// The name and grafted name are set before importing and stay set on failure. The bytes are
// cleared, so a later Graft answers "no score is loaded".
std::string Engine::Load(std::string bytes, const std::string& name) {
  file_ = std::move(bytes);
  name_ = name;
  graftedName_ = rhythmgraft_web::GraftedName(name);
  InputError error;
  if (!Reimport(error)) {
    file_.clear();
    return BadInput(error);
  }
  return Describe(grafter_.Score());
}

// The grafter rebuilds its score from file_ on every call; nothing from an earlier import is
// reused.
bool Engine::Reimport(InputError& error) { return grafter_.ImportBytes(file_, name_, error); }

// The file is measured before it is made, so that its bytes are held once at
// their size: a rewrite may write several times the text it read, and a
// string growing by doubling would need up to three times that at once.
bool Engine::WriteWhole(const musicxml::ScoreDocument& document, std::string& bytes, std::string& problem) const {
  ByteCounter counted;
  // Both passes must write the same bytes for the reserve to fit; a problem from either pass ends
  // the write.
  if (!musicxml::WriteScore(graftedName_, document, counted, problem)) return false;
  musicxml::StringSink sink;
  sink.text.reserve(counted.size);
  if (!musicxml::WriteScore(graftedName_, document, sink, problem)) return false;
  bytes = std::move(sink.text);
  return true;
}

std::string Engine::Graft(const Span& source, const Span& destination) {
  InputError error;
  // When file_ is empty, Reimport is never called and error stays empty, so the default message is
  // filled in.
  if (file_.empty() || !Reimport(error)) {
    if (error.message.empty()) error = InputError{name_, "", "no score is loaded"};
    return BadInput(error);
  }
  const ImportedScore& score = grafter_.Score();
  // Both spans are bounds-checked before the grafter sees them.
  for (const Span* span : {&source, &destination}) {
    if (!InScore(score, *span)) {
      return BadInput(InputError{name_, "selection", "names staves or measures the score does not have"});
    }
  }
  const auto selection = [](const Span& span) {
    return Selection{span.firstStaff, span.lastStaff, span.firstMeasure, span.lastMeasure};
  };
  const Selection from = selection(source);
  const Selection to = selection(destination);
  // The spans are checked under their command-line names, so error lines name the selection as the
  // command line does.
  if (!grafter_.Check(from, StavesText(score, source), error) || !grafter_.Check(to, StavesText(score, destination), error)) {
    return BadInput(error);
  }
  std::string refusal;
  // Every return before file_ is replaced leaves the loaded bytes and name as they were.
  if (!grafter_.SetSource(from, refusal)) return Failure("refusal", refusal);
  // The stretches are read after SetSource and before Create, while the frames still hold the
  // destination's rhythm.
  const StretchReport report = ReportStretches(score, source, destination);
  if (!grafter_.Create(to, refusal)) return Failure("refusal", refusal);
  if (!grafter_.Export(error)) return BadInput(error);
  std::string written;
  std::string problem;
  if (!WriteWhole(*grafter_.Score().file.document, written, problem)) return Failure("error", "rhythmgraft: " + problem);
  file_ = std::move(written);
  // Later imports and writes use the grafted name, which GraftedName leaves unchanged from here
  // on.
  name_ = graftedName_;

  std::string json = "{\"ok\":true,\"cells\":[";
  const char* separator = "";
  // Each changed cell is written as [staff,measure,layer]; the test counts these brackets against
  // the command line's count.
  for (const musicxml::CellId& cell : grafter_.Changed()) {
    json += separator;
    json += "[" + std::to_string(cell.staff) + "," + std::to_string(cell.measure) + "," + std::to_string(cell.layer) + "]";
    separator = ",";
  }
  json += "],\"took\":" + std::to_string(report.took) + ",\"left\":[";
  for (size_t i = 0; i < report.left.size(); ++i) json += (i == 0 ? "" : ",") + Json(report.left[i]);
  return json + "],\"message\":" + Json(Message(report)) + ",\"name\":" + Json(graftedName_) + "}";
}

}  // namespace rhythmgraft_web

namespace {

rhythmgraft_web::Engine& TheEngine() {
  // One engine for the program; every rg_ function works on it.
  static rhythmgraft_web::Engine engine;
  return engine;
}

std::string& Result() {
  // The last answer. The pointers that rg_ functions return point into it and stay valid until the
  // next call that sets it.
  static std::string result;
  return result;
}

// Nothing thrown crosses into JavaScript: it becomes the command line's line.
template <typename Work>
const char* Answer(Work work) {
  try {
    // An exception from a library call becomes an {"ok":false,"error":...} answer; running out of
    // memory gets its own message.
    Result() = work();
  } catch (const std::bad_alloc&) {
    Result() = "{\"ok\":false,\"error\":\"rhythmgraft: not enough memory for this score\"}";
  } catch (const std::exception& failure) {
    Result() = "{\"ok\":false,\"error\":\"rhythmgraft: " + std::string(failure.what()) + "\"}";
  }
  return Result().c_str();
}

// Clamps to the int16 range, so 40000 becomes 32767, before the value is put into a Span.
int16_t Number(int value) { return static_cast<int16_t>(value < -32768 ? -32768 : value > 32767 ? 32767 : value); }

}  // namespace

extern "C" {

// Returns 1 when the plug-in loaded and 0 otherwise; the error text LoadPlugin leaves is read with
// rg_result.
int rg_init(const char* pluginPath) {
  std::string error;
  // No path: the plug-in where the program keeps it.
  const bool named = pluginPath != nullptr && *pluginPath != '\0';
  const bool loaded = TheEngine().LoadPlugin(named ? pluginPath : PluginModule::PathBesideProgram(), error);
  Result() = error;
  return loaded ? 1 : 0;
}

const char* rg_load(const char* bytes, size_t size, const char* name) {
  // The size is taken explicitly, so bytes containing NULs, as in an .mxl container, are kept
  // whole.
  return Answer([&] { return TheEngine().Load(std::string(bytes, size), name); });
}

const char* rg_graft(int sourceStaff, int sourceFirst, int sourceLast, int firstStaff, int lastStaff,
                     int firstMeasure, int lastMeasure) {
  // The source is always a single staff, first and last staff both sourceStaff.
  const rhythmgraft_web::Span source{Number(sourceStaff), Number(sourceStaff), Number(sourceFirst), Number(sourceLast)};
  const rhythmgraft_web::Span destination{Number(firstStaff), Number(lastStaff), Number(firstMeasure),
                                          Number(lastMeasure)};
  return Answer([&] { return TheEngine().Graft(source, destination); });
}

const char* rg_result() { return Result().c_str(); }
// The held file as written by the last successful Graft or Load. Read it with rg_file_size, since
// a container is binary.
const char* rg_file_data() { return TheEngine().File().data(); }
size_t rg_file_size() { return TheEngine().File().size(); }
// Set by Load, even when the load failed.
const char* rg_file_name() { return TheEngine().GraftedName().c_str(); }
}
