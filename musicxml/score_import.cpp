#include "musicxml/score_import.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "emulator/melvio_emulator.h"
#include "musicxml/score_time.h"

namespace musicxml {

namespace {

using melvio_emu::Host;

constexpr int16_t MaxMeasures = 32767;
// Host staves are numbered in 16 bits.
constexpr int16_t MaxStaves = 32767;
// The host keeps durations in 32 bits.
constexpr int64_t MaxDuration = INT32_MAX;

// A note, chord or rest of a voice, as the file gives it.
struct NoteEvent {
  Fraction onset;  // in host units from the measure's start
  Fraction real;   // its sounding duration in host units
  std::optional<int64_t> typed;  // the written duration its type and dots give
  bool rest = false;
  std::vector<Pitch> pitches;
  // Its tuplet: the time modification and the bracket marks.
  int actual = 0;
  int normal = 0;
  std::optional<int64_t> normalUnit;
  bool tupletStart = false;
  std::vector<uint16_t> articulations;
  std::string unheld;
};

struct VoiceKey {
  int16_t measure;
  std::string voice;
  // Spelled out: emscripten's standard library has no <=> for strings.
  friend bool operator<(const VoiceKey& a, const VoiceKey& b) {
    return std::tie(a.measure, a.voice) < std::tie(b.measure, b.voice);
  }
};

// A voice of a measure as read: the staff of its first note there (a note
// naming none is on staff 1), wherever the voice was before, and its notes
// in the host notation, or why the host cannot hold them.
struct VoiceReading {
  int16_t staff = 1;
  std::string notation;
  std::string unheld;
};

// The host notation of one voice of one measure; empty with the reason in
// unheld when the host cannot hold it.
std::string NotationOf(const std::vector<NoteEvent>& events, std::string& unheld);

// What one pass over a part finds. Each measure's voices are taken down in
// the host notation once the measure is read, so that a long score's notes
// are never all held at once.
struct PartReading {
  std::map<VoiceKey, VoiceReading> voices;
  int16_t staffCount = 1;
  std::vector<uint16_t> keys;              // the sounding key at each measure's start
  std::vector<int64_t> measureDurations;   // host units
};

bool IsWhole(const std::string& text) {
  if (text.empty() || text.size() > 9) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int ChildInt(const pugi::xml_node& node, const char* name, int fallback) {
  const pugi::xml_node child = node.child(name);
  if (!child) return fallback;
  const std::string text = child.text().get();
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  return end != text.c_str() ? static_cast<int>(std::clamp<long>(value, -1000000, 1000000)) : fallback;
}

// A whole number, positive or not; nothing for other text.
std::optional<long> WholeNumber(const std::string& text) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0') return std::nullopt;
  return value;
}

std::string Trimmed(const char* text) {
  std::string value = text;
  const size_t first = value.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return value.substr(first, value.find_last_not_of(" \t\r\n") - first + 1);
}

int16_t StaffOf(const pugi::xml_node& note) {
  return static_cast<int16_t>(std::clamp(ChildInt(note, "staff", 1), 1, 99));
}

// The key value the host stores for a sounding key of so many fifths.
uint16_t HostKey(int fifths, bool minor) {
  // Twelve fifths make the same key: Db for C#, Cb for B.
  fifths %= 12;
  if (fifths > 7) fifths -= 12;
  if (fifths < -7) fifths += 12;
  return static_cast<uint16_t>((minor ? 0x100 : 0) | static_cast<uint8_t>(static_cast<int8_t>(fifths)));
}

// How far a part may be written from its sound: the lowest clarinets are
// written three octaves and a step above it.
constexpr int MaxTranspositionOctaves = 4;
// Semitones an interval may differ from the major or perfect one of its
// steps: a doubly diminished third is three less.
constexpr int MaxIntervalAlteration = 3;

// The semitones of the major or perfect interval of so many diatonic steps,
// up or down.
int PlainSemitones(int steps) {
  static constexpr int Within[] = {0, 2, 4, 5, 7, 9, 11};
  const int size = std::abs(steps);
  const int semitones = 12 * (size / 7) + Within[size % 7];
  return steps < 0 ? -semitones : semitones;
}

// The steps of an interval given in semitones alone, as it is most plainly
// spelled: two semitones are a second, three a third.
int StepsOfSemitones(int semitones) {
  const int scaled = 7 * semitones + 6;
  return scaled >= 0 ? scaled / 12 : -((-scaled + 11) / 12);
}

// The fifths an interval moves a key by.
int FifthsOf(const Transposition& transposition) {
  return 7 * transposition.chromatic - 12 * transposition.diatonic;
}

class PartReader {
 public:
  PartReader(Part& part, PartReading& reading, const std::array<uint16_t, ArticulationKinds.size()>& articulations)
      : part_(part), reading_(reading), articulationIds_(articulations) {}

  // False, with the error's place and message, for bad input.
  bool Read(InputError& error) {
    int16_t index = 0;
    for (PartMeasure& measure : part_.measures) {
      ++index;
      measure.divisions = divisions_;
      measure.entering = divisions_;
      measure.transposition = transposition_;
      if (!ReadMeasure(index, measure, error)) return false;
    }
    return true;
  }

 private:
  bool Fail(InputError& error, int16_t measure, const std::string& message) {
    error.place = "part " + part_.id + ", measure " + std::to_string(measure);
    error.message = message;
    return false;
  }

  bool ReadAttributes(const pugi::xml_node& attributes, int16_t measure, PartMeasure& state, InputError& error) {
    if (const pugi::xml_node divisions = attributes.child("divisions")) {
      const std::optional<Fraction> value = ParseDecimal(divisions.text().get());
      if (!value || value->numerator <= 0 || value->denominator != 1) {
        return Fail(error, measure, "divisions must be a positive whole number");
      }
      divisions_ = value->numerator;
      if (cursor_ == Fraction{}) state.divisions = divisions_;
    }
    if (const pugi::xml_node key = attributes.child("key"); key && key.child("fifths")) {
      fifths_ = ChildInt(key, "fifths", 0);
      minor_ = Trimmed(key.child_value("mode")) == "minor";
    }
    if (const pugi::xml_node time = attributes.child("time"); time && time.child("beats")) {
      int64_t beats = 0;
      // "3+2" counts the beats of each group.
      for (const char* at = time.child_value("beats"); *at != '\0';) {
        char* end = nullptr;
        beats += std::clamp<long>(std::strtol(at, &end, 10), 0, 1000000);
        if (end == at) break;
        at = *end == '+' ? end + 1 : end;
      }
      const int beatType = ChildInt(time, "beat-type", 4);
      if (beats > 0 && beatType > 0) measureDuration_ = beats * 4 * QuarterUnits / beatType;
    }
    if (const pugi::xml_node transpose = attributes.child("transpose")) {
      if (!ReadTransposition(transpose, measure, error)) return false;
      if (cursor_ == Fraction{}) state.transposition = transposition_;
    }
    if (attributes.child("staves")) {
      reading_.staffCount =
          std::max(reading_.staffCount, static_cast<int16_t>(std::clamp(ChildInt(attributes, "staves", 1), 1, 99)));
    }
    return true;
  }

  // An interval no part is written at (beyond a few octaves, or more than
  // doubly augmented or diminished) would only spell its notes with ever more
  // sharps or flats: it is refused.
  bool ReadTransposition(const pugi::xml_node& transpose, int16_t measure, InputError& error) {
    const int octaves = ChildInt(transpose, "octave-change", 0);
    const int chromatic = ChildInt(transpose, "chromatic", 0) + 12 * octaves;
    const int diatonic = transpose.child("diatonic") ? ChildInt(transpose, "diatonic", 0) + 7 * octaves
                                                     : StepsOfSemitones(chromatic);
    if (std::abs(chromatic) > MaxTranspositionOctaves * 12 || std::abs(diatonic) > MaxTranspositionOctaves * 7 ||
        std::abs(chromatic - PlainSemitones(diatonic)) > MaxIntervalAlteration) {
      return Fail(error, measure,
                  "a transposition of " + std::to_string(chromatic) + " semitones in " + std::to_string(diatonic) +
                      " steps, which no part is written at (the most is " +
                      std::to_string(MaxTranspositionOctaves) + " octaves, doubly augmented or diminished)");
    }
    transposition_ = Transposition{diatonic, chromatic};
    return true;
  }

  bool Duration(const pugi::xml_node& node, int16_t measure, Fraction& units, InputError& error) {
    const std::optional<Fraction> value = ParseDecimal(node.child_value("duration"));
    if (!value || value->numerator < 0) return Fail(error, measure, "a duration is not a number of divisions");
    units = *value * Fraction{QuarterUnits, divisions_};
    return true;
  }

  void ReadPitch(const pugi::xml_node& note, NoteEvent& event) {
    const pugi::xml_node pitch = note.child("pitch");
    if (!pitch) {
      if (!note.child("rest")) event.unheld = "an unpitched note";
      return;
    }
    const std::string step = Trimmed(pitch.child_value("step"));
    const std::optional<Fraction> alter = ParseDecimal(pitch.child("alter") ? pitch.child_value("alter") : "0");
    const std::string octave = Trimmed(pitch.child_value("octave"));
    if (step.size() != 1 || std::strchr("ABCDEFG", step[0]) == nullptr || octave.size() != 1 || !IsWhole(octave)) {
      event.unheld = "a pitch without a step and an octave from 0 to 9";
      return;
    }
    if (!alter || alter->denominator != 1 || alter->numerator < -8 || alter->numerator > 8) {
      event.unheld = "a microtonal alteration";
      return;
    }
    Pitch written{step[0], static_cast<int>(alter->numerator), std::atoi(octave.c_str()), false};
    for (const pugi::xml_node tie : note.children("tie")) {
      if (std::strcmp(tie.attribute("type").value(), "start") == 0) written.tied = true;
    }
    for (const pugi::xml_node tied : note.child("notations").children("tied")) {
      if (std::strcmp(tied.attribute("type").value(), "start") == 0) written.tied = true;
    }
    const Pitch sounding = Transpose(written, transposition_);
    event.pitches.push_back(sounding);
  }

  void ReadMarks(const pugi::xml_node& note, NoteEvent& event) {
    for (const pugi::xml_node notations : note.children("notations")) {
      for (const pugi::xml_node tuplet : notations.children("tuplet")) {
        if (std::strcmp(tuplet.attribute("type").value(), "start") == 0) event.tupletStart = true;
      }
      for (size_t kind = 0; kind < ArticulationKinds.size(); ++kind) {
        const ArticulationKind& row = ArticulationKinds[kind];
        const bool present = row.underNotations ? static_cast<bool>(notations.child(row.element))
                                                : static_cast<bool>(notations.child("articulations").child(row.element));
        const uint16_t id = articulationIds_[kind];
        if (present && std::find(event.articulations.begin(), event.articulations.end(), id) == event.articulations.end()) {
          event.articulations.push_back(id);
        }
      }
    }
  }

  bool ReadNote(const pugi::xml_node& note, int16_t measure, InputError& error) {
    // Grace notes take no time and the host has no place for them.
    if (note.child("grace")) return true;
    const std::string voice = VoiceOf(note);
    // Voices are numbered from 1; a voice 0 would sort before voice 1 and
    // take its layer.
    if (const std::optional<long> number = WholeNumber(voice); number && *number < 1) {
      return Fail(error, measure, "voice " + std::to_string(*number) + ": voices are numbered from 1");
    }
    reading_.staffCount = std::max(reading_.staffCount, StaffOf(note));
    std::vector<NoteEvent>& events = NotesOfVoice(voice, StaffOf(note)).events;
    if (note.child("chord") && !events.empty() && lastNoteVoice_ == voice) {
      NoteEvent& chord = events.back();
      NoteEvent added;
      ReadPitch(note, added);
      if (!added.unheld.empty() && chord.unheld.empty()) chord.unheld = added.unheld;
      chord.pitches.insert(chord.pitches.end(), added.pitches.begin(), added.pitches.end());
      ReadMarks(note, chord);
      if (chord.pitches.size() > static_cast<size_t>(MaxNotesPerEntry) && chord.unheld.empty()) {
        chord.unheld = "a chord of more than " + std::to_string(MaxNotesPerEntry) + " notes";
      }
      return true;
    }
    NoteEvent event;
    event.onset = cursor_;
    if (!Duration(note, measure, event.real, error)) return false;
    event.rest = static_cast<bool>(note.child("rest"));
    ReadPitch(note, event);
    if (const std::optional<int64_t> written = TypedDuration(note.child_value("type"), CountChildren(note, "dot"))) {
      event.typed = written;
    }
    if (const pugi::xml_node modification = note.child("time-modification")) {
      event.actual = ChildInt(modification, "actual-notes", 0);
      event.normal = ChildInt(modification, "normal-notes", 0);
      event.normalUnit = TypedDuration(modification.child_value("normal-type"), CountChildren(modification, "normal-dot"));
      if (event.actual <= 0 || event.normal <= 0) event.unheld = "a time modification without its numbers";
      if (event.actual == event.normal) event.actual = event.normal = 0;
    }
    ReadMarks(note, event);
    cursor_ = cursor_ + event.real;
    lastNoteVoice_ = voice;
    events.push_back(std::move(event));
    return true;
  }

  static int CountChildren(const pugi::xml_node& node, const char* name) {
    int count = 0;
    for (const pugi::xml_node child : node.children(name)) {
      (void)child;
      ++count;
    }
    return count;
  }

  bool ReadMeasure(int16_t index, PartMeasure& measure, InputError& error) {
    cursor_ = Fraction{};
    Fraction end;
    for (const pugi::xml_node child : measure.node.children()) {
      const std::string name = child.name();
      Fraction units;
      if (name == "attributes") {
        if (!ReadAttributes(child, index, measure, error)) return false;
      } else if (name == "note") {
        if (!ReadNote(child, index, error)) return false;
      } else if (name == "backup" || name == "forward") {
        if (!Duration(child, index, units, error)) return false;
        cursor_ = name == "forward" ? cursor_ + units : std::max(Fraction{}, cursor_ - units);
        lastNoteVoice_.clear();
      }
      end = std::max(end, cursor_);
    }
    TakeDownVoices(index);
    reading_.keys.push_back(HostKey(fifths_ + FifthsOf(transposition_), minor_));
    const bool implicit = std::strcmp(measure.node.attribute("implicit").value(), "yes") == 0;
    reading_.measureDurations.push_back(implicit && end > Fraction{} ? end.Floor() : measureDuration_);
    return true;
  }

  // The notes of a voice in the measure being read: the events so far, and
  // the staff of its first note.
  struct VoiceNotes {
    std::string voice;
    int16_t staff;
    std::vector<NoteEvent> events;
  };

  VoiceNotes& NotesOfVoice(const std::string& voice, int16_t staff) {
    for (VoiceNotes& notes : measureVoices_) {
      if (notes.voice == voice) return notes;
    }
    return measureVoices_.emplace_back(VoiceNotes{voice, staff, {}});
  }

  // The measure's voices in the host notation, in voice order after those
  // of the measures before.
  void TakeDownVoices(int16_t measure) {
    std::sort(measureVoices_.begin(), measureVoices_.end(),
              [](const VoiceNotes& a, const VoiceNotes& b) { return a.voice < b.voice; });
    for (VoiceNotes& notes : measureVoices_) {
      VoiceReading taken{notes.staff, {}, {}};
      taken.notation = NotationOf(notes.events, taken.unheld);
      reading_.voices.emplace_hint(reading_.voices.end(), VoiceKey{measure, std::move(notes.voice)}, std::move(taken));
    }
    measureVoices_.clear();
  }

  Part& part_;
  PartReading& reading_;
  std::vector<VoiceNotes> measureVoices_;  // of the measure being read
  const std::array<uint16_t, ArticulationKinds.size()>& articulationIds_;
  int64_t divisions_ = 1;
  Transposition transposition_;
  int fifths_ = 0;
  bool minor_ = false;
  int64_t measureDuration_ = 4 * QuarterUnits;
  Fraction cursor_;
  std::string lastNoteVoice_;
};

// The host notation of one voice of one measure; empty with the reason in
// unheld when the host cannot hold it.
class CellNotation {
 public:
  std::string Build(const std::vector<NoteEvent>& events, std::string& unheld) {
    for (const NoteEvent& event : events) {
      if (!event.unheld.empty()) return Refuse(unheld, event.unheld);
      if (event.onset < cursor_) return Refuse(unheld, "notes of one voice overlap");
      if (cursor_ < event.onset) {
        const Fraction gap = event.onset - cursor_;
        if (open_) return Refuse(unheld, "a silence inside a tuplet");
        if (gap.denominator != 1 || gap.numerator > MaxDuration) {
          return Refuse(unheld, "a silence of no whole number of host units");
        }
        Append("r " + std::to_string(gap.numerator));
        cursor_ = event.onset;
      }
      std::optional<int64_t> written = WrittenDuration(event);
      if (!written || *written <= 0 || *written > MaxDuration) {
        return Refuse(unheld, "a duration of no whole number of host units");
      }
      if (!Tuplet(event, *written, unheld)) return {};
      Append(Token(event, *written));
      if (open_ && total_ >= target_) {
        if (total_ != target_) return Refuse(unheld, "a tuplet its notes do not fill");
        text_ += " }";
        open_ = false;
      }
      cursor_ = cursor_ + event.real;
    }
    if (open_) return Refuse(unheld, "a tuplet its notes do not fill");
    return text_;
  }

 private:
  static std::string Refuse(std::string& unheld, const std::string& reason) {
    unheld = reason;
    return {};
  }

  void Append(const std::string& token) {
    if (!text_.empty() && text_.back() != '{') text_ += ' ';
    text_ += token;
  }

  static std::optional<int64_t> WrittenDuration(const NoteEvent& event) {
    if (event.actual == 0) {
      if (event.real.denominator != 1) return std::nullopt;
      return event.real.numerator;
    }
    if (event.typed) return event.typed;
    const Fraction written = event.real * Fraction{event.actual, event.normal};
    if (written.denominator != 1) return std::nullopt;
    return written.numerator;
  }

  bool Tuplet(const NoteEvent& event, int64_t written, std::string& unheld) {
    if (event.actual == 0) {
      if (open_) Refuse(unheld, "a tuplet its notes do not fill");
      return !open_;
    }
    if (open_ && (event.actual != actual_ || event.normal != normal_ || (event.tupletStart && total_ > 0))) {
      Refuse(unheld, "nested tuplets");
      return false;
    }
    if (!open_) {
      open_ = true;
      actual_ = event.actual;
      normal_ = event.normal;
      const int64_t unit = event.normalUnit.value_or(written);
      target_ = unit * actual_;
      total_ = 0;
      Append(std::to_string(actual_) + ":" + std::to_string(normal_) + "{");
    }
    total_ += written;
    return true;
  }

  static std::string Token(const NoteEvent& event, int64_t written) {
    std::string token;
    const std::string duration = std::to_string(written);
    if (event.rest || event.pitches.empty()) {
      token = "r " + duration;
    } else if (event.pitches.size() == 1) {
      token = PitchName(event.pitches[0]) + " " + duration + (event.pitches[0].tied ? "~" : "");
    } else {
      token = "[";
      for (const Pitch& pitch : event.pitches) {
        if (token.size() > 1) token += ' ';
        token += PitchName(pitch) + (pitch.tied ? "~" : "");
      }
      token += "] " + duration;
    }
    for (const uint16_t id : event.articulations) token += "@" + std::to_string(id);
    return token;
  }

  static std::string PitchName(const Pitch& pitch) {
    std::string name(1, pitch.step);
    name += pitch.alter >= 0 ? std::string(static_cast<size_t>(pitch.alter), '#')
                             : std::string(static_cast<size_t>(-pitch.alter), 'b');
    return name + std::to_string(pitch.octave);
  }

  std::string text_;
  Fraction cursor_;
  bool open_ = false;
  int actual_ = 0;
  int normal_ = 0;
  int64_t target_ = 0;
  int64_t total_ = 0;
};

std::string NotationOf(const std::vector<NoteEvent>& events, std::string& unheld) {
  return CellNotation().Build(events, unheld);
}

bool Fail(InputError& error, const std::string& file, std::string place, std::string message) {
  error = InputError{file, std::move(place), std::move(message)};
  return false;
}

bool NumericLess(const std::string& a, const std::string& b) {
  const bool aNumber = IsWhole(a);
  const bool bNumber = IsWhole(b);
  if (aNumber && bNumber) return std::atol(a.c_str()) < std::atol(b.c_str());
  if (aNumber != bNumber) return aNumber;
  return a < b;
}

// Parts in file order, with their names from the part list and their
// measures.
bool CollectParts(ImportedScore& score, InputError& error) {
  const pugi::xml_node root = score.file.Root();
  // The part list read once: a score may have thousands of parts.
  std::unordered_map<std::string, std::string> names;
  for (const pugi::xml_node listed : root.child("part-list").children("score-part")) {
    names.emplace(listed.attribute("id").value(), Trimmed(listed.child_value("part-name")));
  }
  for (const pugi::xml_node xmlPart : root.children("part")) {
    Part part;
    part.id = xmlPart.attribute("id").value();
    if (part.id.empty()) return Fail(error, score.file.path, "<part>", "a part without an id");
    if (const auto listed = names.find(part.id); listed != names.end()) part.name = listed->second;
    for (const pugi::xml_node measure : xmlPart.children("measure")) part.measures.push_back(PartMeasure{measure, 1, {}});
    if (part.measures.empty()) return Fail(error, score.file.path, "part " + part.id, "the part has no measures");
    if (!score.parts.empty() && part.measures.size() != score.parts.front().measures.size()) {
      return Fail(error, score.file.path, "part " + part.id,
                  "the part has " + std::to_string(part.measures.size()) + " measures where part " +
                      score.parts.front().id + " has " + std::to_string(score.parts.front().measures.size()));
    }
    score.parts.push_back(std::move(part));
  }
  if (score.parts.empty()) return Fail(error, score.file.path, "<score-partwise>", "the score has no parts");
  if (score.parts.front().measures.size() > static_cast<size_t>(MaxMeasures)) {
    return Fail(error, score.file.path, "part " + score.parts.front().id,
                "more than " + std::to_string(MaxMeasures) + " measures");
  }
  score.measureCount = static_cast<int16_t>(score.parts.front().measures.size());
  return true;
}

std::string KeyText(const std::vector<uint16_t>& keys) {
  std::string text;
  for (size_t measure = 0; measure < keys.size(); ++measure) {
    if (measure > 0 && keys[measure] == keys[measure - 1]) continue;
    if (!text.empty()) text += ", ";
    text += std::to_string(measure + 1) + " " + melvio_emu::KeyName(keys[measure]);
  }
  return text;
}

}  // namespace

std::string VoiceOf(const pugi::xml_node& note) {
  const std::string voice = Trimmed(note.child_value("voice"));
  return voice.empty() ? "1" : voice;
}

std::string ImportedScore::StaffName(int16_t staff) const {
  if (staff < 1 || static_cast<size_t>(staff) > staves.size()) return "staff " + std::to_string(staff);
  const ScoreStaff& found = staves[static_cast<size_t>(staff - 1)];
  const Part& part = parts[found.part];
  return part.staffCount > 1 ? part.id + "/" + std::to_string(found.staffInPart) : part.id;
}

std::string ImportedScore::MeasureName(int16_t measure) const {
  std::string name = "measure " + std::to_string(measure);
  if (measure < 1 || measure > measureCount) return name;
  const std::string number = parts.front().measures[static_cast<size_t>(measure - 1)].node.attribute("number").value();
  if (!number.empty() && number != std::to_string(measure)) name += " (numbered " + number + ")";
  return name;
}

bool ImportScore(const std::string& path, ImportedScore& score, InputError& error) {
  score = ImportedScore{};
  return ReadScoreFile(path, score.file, error) && ImportScoreFile(score, error);
}

bool ImportScoreFile(ImportedScore& score, InputError& error) {
  const std::string path = score.file.path;
  score.parts.clear();
  score.staves.clear();
  score.cells.clear();
  if (!CollectParts(score, error)) return false;
  Host& host = Host::Instance();
  host.Reset();

  std::array<uint16_t, ArticulationKinds.size()> articulationIds{};
  for (size_t kind = 0; kind < ArticulationKinds.size(); ++kind) {
    articulationIds[kind] = static_cast<uint16_t>(kind + 1);
  }
  std::vector<PartReading> readings(score.parts.size());
  for (size_t p = 0; p < score.parts.size(); ++p) {
    PartReader reader(score.parts[p], readings[p], articulationIds);
    if (!reader.Read(error)) {
      error.file = path;
      return false;
    }
  }

  // Counted before any staff is numbered, since a number past the last
  // would wrap.
  size_t staffTotal = 0;
  for (const PartReading& reading : readings) staffTotal += static_cast<size_t>(reading.staffCount);
  if (staffTotal > static_cast<size_t>(MaxStaves)) {
    return Fail(error, path, "<part-list>",
                "more staves than the host holds: " + std::to_string(staffTotal) + " where " +
                    std::to_string(MaxStaves) + " is the most");
  }
  // Host staves in score order, and each staff's voices by layer.
  for (size_t p = 0; p < score.parts.size(); ++p) {
    Part& part = score.parts[p];
    part.firstStaff = static_cast<int16_t>(score.staves.size() + 1);
    part.staffCount = readings[p].staffCount;
    for (int16_t staff = 1; staff <= part.staffCount; ++staff) score.staves.push_back(ScoreStaff{p, staff, {}});
    // Each staff's voices, in numeric order, take its layers.
    std::set<std::pair<int16_t, std::string>> staffVoices;
    for (const auto& [key, voice] : readings[p].voices) staffVoices.emplace(voice.staff, key.voice);
    std::vector<std::pair<int16_t, std::string>> voices(staffVoices.begin(), staffVoices.end());
    std::stable_sort(voices.begin(), voices.end(),
                     [](const auto& a, const auto& b) { return NumericLess(a.second, b.second); });
    for (const auto& [inPart, voice] : voices) {
      ScoreStaff& staff = score.staves[static_cast<size_t>(part.firstStaff + inPart - 2)];
      if (staff.voices.size() < static_cast<size_t>(melvio_emu::DefaultLayerCount)) staff.voices.push_back(voice);
    }
  }

  std::vector<int16_t> slots;
  for (size_t staff = 1; staff <= score.staves.size(); ++staff) slots.push_back(static_cast<int16_t>(staff));
  melvio_emu::Document& document = host.OpenDocument({.staves = slots, .measureCount = score.measureCount, .path = path});
  for (int16_t measure = 1; measure <= score.measureCount; ++measure) {
    const int64_t duration = readings.front().measureDurations[static_cast<size_t>(measure - 1)];
    document.SetMeasureDuration(measure, static_cast<int32_t>(std::clamp<int64_t>(duration, 0, INT32_MAX)));
  }
  if (const melvio_emu::Outcome keys = host.Layout().SetKeys(KeyText(readings.front().keys)); !keys.ok()) {
    return Fail(error, path, "part " + score.parts.front().id, "the keys cannot be kept: " + keys.refusal);
  }
  for (size_t kind = 0; kind < ArticulationKinds.size(); ++kind) host.Markings().PutArticulationDef({});

  for (size_t p = 0; p < score.parts.size(); ++p) {
    const Part& part = score.parts[p];
    for (const auto& [key, reading] : readings[p].voices) {
      const int16_t staff = static_cast<int16_t>(part.firstStaff + reading.staff - 1);
      const std::vector<std::string>& voices = score.staves[static_cast<size_t>(staff - 1)].voices;
      const auto layer = std::find(voices.begin(), voices.end(), key.voice);
      if (layer == voices.end()) continue;  // a fifth voice: the host has no layer for it
      const CellId cell{staff, key.measure, static_cast<int16_t>(layer - voices.begin())};
      // Mostly in order: a part's cells follow the measures.
      CellSource& source = score.cells.emplace_hint(score.cells.end(), cell, CellSource{})->second;
      source.voice = key.voice;
      source.unheld = reading.unheld;
      if (!source.unheld.empty()) continue;
      const melvio_emu::Outcome put = host.Frames().PutLayer(cell.staff, cell.measure, cell.layer, reading.notation);
      if (!put.ok()) source.unheld = put.refusal;
    }
  }
  return true;
}

}  // namespace musicxml
