// The score notation: reading a layer's measures from text and writing them
// back.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "emulator/entry_timing.h"
#include "emulator/frame_store.h"
#include "emulator/score_notation.h"

namespace melvio_emu {

namespace {

// A letter's index is its diatonic step above C. Displacement is (octave - 4) * 7 + step, so C4 is
// 0, A4 is 5 and B3 is -1.
constexpr std::string_view Letters = "CDEFGAB";
constexpr int16_t StepsPerOctave = 7;
constexpr int MiddleOctave = 4;

// The duration letters, longest first, with their values.
struct DurationName {
  char letter;
  int32_t value;
};
// The order matters: DurationText takes the first letter and dot count that match, so the longest
// name wins.
constexpr DurationName DurationNames[] = {{'w', 4 * QuarterNote}, {'h', 2 * QuarterNote}, {'q', QuarterNote},
                                          {'e', QuarterNote / 2}, {'s', QuarterNote / 4}, {'t', QuarterNote / 8},
                                          {'x', QuarterNote / 16}};
constexpr int MaxDots = 2;

// Each dot adds half of the previous addition, with integer division. A value of 8 with two dots
// gives 8 + 4 + 2 = 14.
int32_t Dotted(int32_t value, int dots) {
  int32_t total = value;
  for (int32_t added = value; dots > 0; --dots) total += (added /= 2);
  return total;
}

uint32_t NoteIDBits(int16_t noteID) {
  // The id is placed in the flag bits at NoteIDBitsShift, and the mask drops anything outside
  // them.
  return (static_cast<uint32_t>(static_cast<uint16_t>(noteID)) << NoteIDBitsShift) & NoteIDBitsMask;
}

// When each entry of the measure starts and how long it lasts, tuplets at
// their real length.
MeasureTiming TimeMeasure(const NotatedMeasure& measure) {
  // Collects each entry's written duration and its tuplet list, and TimeEntries works out the
  // actual starts.
  std::vector<int32_t> written;
  std::vector<std::vector<QDTTuplet2005>> tuplets;
  for (const NotatedEntry& entry : measure) {
    written.push_back(WrittenDuration(entry.record));
    tuplets.push_back(entry.tuplets);
  }
  return TimeEntries(written, tuplets);
}

void Position(NotatedMeasure& measure) {
  const MeasureTiming timing = TimeMeasure(measure);
  // Positions need the whole measure, tuplets included, so Read calls this only after every
  // measure has been parsed.
  for (size_t i = 0; i < measure.size(); ++i) measure[i].record.measurePosition = timing.entries[i].start.Floor();
}

// A single forward pass with the cursor at_. The first failure records its message with a 1-based
// column, and every reading method returns false so the call chain unwinds.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Each '|' opens a new measure. Empty text gives one empty measure, and a trailing '|' leaves an
  // empty last measure. On any error the result has no measures, only the message.
  NotatedLayer Read() {
    NotatedLayer layer;
    layer.measures.emplace_back();
    while (true) {
      int64_t length = 0;
      if (!ReadSequence(layer.measures.back(), false, length)) break;
      if (AtEnd()) break;
      ++at_;  // the barline
      layer.measures.emplace_back();
    }
    if (!error_.empty()) return NotatedLayer{{}, error_};
    for (NotatedMeasure& measure : layer.measures) Position(measure);
    return layer;
  }

 private:
  bool Fail(const std::string& message) {
    // Only the first message is kept. Returning false lets callers write "return Fail(...)".
    if (error_.empty()) error_ = "column " + std::to_string(at_ + 1) + ": " + message;
    return false;
  }

  bool AtEnd() const { return at_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[at_]; }
  static bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  void SkipSpace() {
    while (!AtEnd() && IsSpace(Peek())) ++at_;
  }
  // What may follow an entry.
  bool AtSeparator() const { return AtEnd() || IsSpace(Peek()) || Peek() == '|' || Peek() == '}'; }

  // Up to a barline or the end of the text, or, inside a tuplet, up to and
  // including its "}". length grows by the durations read at this level.
  bool ReadSequence(NotatedMeasure& measure, bool inTuplet, int64_t& length) {
    while (true) {
      SkipSpace();
      if (AtEnd()) return inTuplet ? Fail("a tuplet is not closed") : true;
      const char c = Peek();
      if (c == '|') return inTuplet ? Fail("a tuplet cannot cross a barline") : true;
      // A '}' is consumed only inside a tuplet. ReadTuplet relies on the cursor standing past it
      // on return.
      if (c == '}') {
        if (!inTuplet) return Fail("'}' closes no tuplet");
        ++at_;
        return true;
      }
      if (!ReadEntry(measure, length)) return false;
    }
  }

  bool ReadEntry(NotatedMeasure& measure, int64_t& length) {
    // A digit opens a tuplet, 'r' a rest, '[' a chord and an uppercase letter a single note. Any
    // other character, a lowercase pitch included, fails.
    if (IsDigit(Peek())) return ReadTuplet(measure, length);
    NotatedEntry entry;
    QXENTRY& record = entry.record;
    // One tie flag per note. The flags are applied only after the entry has been read completely.
    std::vector<bool> ties;
    if (Peek() == 'r') {
      ++at_;
    } else if (Peek() == '[') {
      ++at_;
      record.entryFlags |= NoteEntryFlag;
      while (true) {
        SkipSpace();
        if (Peek() == ']') break;
        if (AtEnd()) return Fail("a chord is not closed");
        if (record.noteCount == MaxNotesPerEntry) return Fail("a chord holds at most 12 notes");
        if (!ReadNote(record, ties)) return false;
        // Notes of a chord must be separated by whitespace: "[C4E4]" fails at the 'E'.
        if (!AtEnd() && !IsSpace(Peek()) && Peek() != ']') return Fail(std::string("unexpected '") + Peek() + "'");
      }
      ++at_;
    } else if (std::isupper(static_cast<unsigned char>(Peek())) != 0) {
      record.entryFlags |= NoteEntryFlag;
      if (!ReadNote(record, ties)) return false;
    } else {
      return Fail(std::string("unexpected '") + Peek() + "'");
    }

    // A space between pitch and duration is optional, so "C4 q" and "C4q" read alike.
    SkipSpace();
    int32_t duration = 0;
    if (!ReadDuration(duration)) return false;
    SetWrittenDuration(record, duration);
    // A '~' after the duration ties every note of the entry, which is how EntryText writes a fully
    // tied entry.
    if (Peek() == '~') {
      if ((record.entryFlags & NoteEntryFlag) == 0) return Fail("a rest cannot be tied");
      ++at_;
      std::fill(ties.begin(), ties.end(), true);
    }
    while (Peek() == '@') {
      if (!ReadArticulation(entry.articulations)) return false;
    }
    if (!entry.articulations.empty()) record.entryFlags |= ArticulationsFlag;
    // An entry must end at a space, a barline, a '}' or the end of the text, so "C4 qX" fails at
    // the 'X'.
    if (!AtSeparator()) return Fail(std::string("unexpected '") + Peek() + "'");
    for (size_t i = 0; i < ties.size(); ++i) {
      if (ties[i]) record.notes[i].noteFlags |= TieStartFlag;
    }
    // Written duration, not scaled by any tuplet. ReadTuplet divides this sum by its count.
    length += duration;
    measure.push_back(std::move(entry));
    return true;
  }

  // "Bb3" reads step 6, one flat and octave 3, giving displacement (3 - 4) * 7 + 6 = -1 and
  // raiseLower -1. A '-' before the digits makes the octave negative.
  bool ReadNote(QXENTRY& record, std::vector<bool>& ties) {
    const auto step = Letters.find(Peek());
    if (step == std::string_view::npos) return Fail(std::string("'") + Peek() + "' is not a pitch letter A-G");
    ++at_;
    int sharps = 0;
    int flats = 0;
    while (Peek() == '#' || Peek() == 'b') {
      (Peek() == '#' ? sharps : flats) += 1;
      ++at_;
    }
    if (sharps > 0 && flats > 0) return Fail("a pitch mixes sharps and flats");
    const bool below = Peek() == '-';
    if (below) ++at_;
    if (!IsDigit(Peek())) return Fail("a pitch needs an octave, as in C4");
    int octave = 0;
    while (IsDigit(Peek())) {
      octave = octave * 10 + (Peek() - '0');
      ++at_;
      // Capping the octave while reading keeps the arithmetic below within int. The int16_t range
      // check after it decides what is kept.
      if (octave > 4000) return Fail("the octave is out of range");
    }
    if (below) octave = -octave;
    const int displacement = (octave - MiddleOctave) * StepsPerOctave + static_cast<int>(step);
    const int alteration = sharps - flats;
    if (displacement < std::numeric_limits<int16_t>::min() || displacement > std::numeric_limits<int16_t>::max() ||
        alteration < std::numeric_limits<int16_t>::min() || alteration > std::numeric_limits<int16_t>::max()) {
      return Fail("the pitch is out of range");
    }
    QXNOTE& note = record.notes[record.noteCount];
    note.displacement = static_cast<int16_t>(displacement);
    note.raiseLower = static_cast<int16_t>(alteration);
    // Note ids are 1-based in the order the notes were written, and they are stored in the flags
    // as well.
    note.noteID = static_cast<int16_t>(record.noteCount + 1);
    note.noteFlags = NoteIDBits(note.noteID);
    ++record.noteCount;
    // A '~' right after the octave ties only this note.
    ties.push_back(Peek() == '~');
    if (ties.back()) ++at_;
    return true;
  }

  bool ReadDuration(int32_t& duration) {
    // Digits give a raw number of units, which is also how DurationText writes a value with no
    // name.
    if (IsDigit(Peek())) {
      int64_t units = 0;
      while (IsDigit(Peek())) {
        units = units * 10 + (Peek() - '0');
        ++at_;
        if (units > std::numeric_limits<int32_t>::max()) return Fail("the duration is out of range");
      }
      duration = static_cast<int32_t>(units);
      return true;
    }
    const auto name = std::find_if(std::begin(DurationNames), std::end(DurationNames),
                                   [this](const DurationName& n) { return n.letter == Peek(); });
    if (AtEnd() || name == std::end(DurationNames)) {
      return Fail("a duration must follow: w h q e s t x with dots, or a number of units");
    }
    ++at_;
    int dots = 0;
    while (Peek() == '.') {
      if (++dots > MaxDots) return Fail("at most two dots");
      ++at_;
    }
    duration = Dotted(name->value, dots);
    return true;
  }

  bool ReadArticulation(std::vector<int16_t>& articulations) {
    constexpr int32_t HighestDefinition = std::numeric_limits<int16_t>::max();
    // Incis are 16-bit and signed on the host's side.
    if (articulations.size() == static_cast<size_t>(std::numeric_limits<int16_t>::max())) {
      return Fail("an entry holds at most 32767 articulations");
    }
    ++at_;  // the "@"
    if (!IsDigit(Peek())) return Fail("an articulation is written @ and its definition number, as in @5");
    const size_t numberAt = at_;
    int32_t definition = 0;
    // Reading stops once the number passes the highest definition, so a long run of digits cannot
    // overflow.
    while (IsDigit(Peek()) && definition <= HighestDefinition) {
      definition = definition * 10 + (Peek() - '0');
      ++at_;
    }
    if (definition == 0 || definition > HighestDefinition) {
      // The cursor is moved back so that the reported column points at the number, not past it.
      at_ = numberAt;
      return Fail("an articulation definition number runs from 1 to 32767");
    }
    articulations.push_back(static_cast<int16_t>(definition));
    return true;
  }

  bool ReadNumber(int32_t highest, int32_t& number) {
    if (!IsDigit(Peek())) return Fail("a number must follow");
    int64_t value = 0;
    while (IsDigit(Peek())) {
      value = value * 10 + (Peek() - '0');
      ++at_;
      if (value > highest) return Fail("the number is out of range");
    }
    // Zero is refused: a count of 0 would divide by zero in ReadTuplet.
    if (value == 0) return Fail("a tuplet's numbers start at 1");
    number = static_cast<int32_t>(value);
    return true;
  }

  // Written "n:m{...}" or "n:m*u{...}". The unit is the inner written length divided by n, and the
  // reference unit defaults to that unit. "3:2{e e e}" gets the unit of an eighth and takes two
  // eighths in the enclosing sequence.
  bool ReadTuplet(NotatedMeasure& measure, int64_t& length) {
    constexpr int32_t HighestCount = std::numeric_limits<int16_t>::max();
    constexpr int32_t HighestUnit = std::numeric_limits<int32_t>::max();
    QDTTuplet2005 tuplet{};
    int32_t count = 0;
    int32_t referenceCount = 0;
    int32_t referenceUnit = 0;
    if (!ReadNumber(HighestCount, count)) return false;
    if (Peek() != ':') return Fail("a tuplet is written n:m{...}");
    ++at_;
    if (!ReadNumber(HighestCount, referenceCount)) return false;
    if (Peek() == '*') {
      ++at_;
      if (!ReadNumber(HighestUnit, referenceUnit)) return false;
    }
    if (Peek() != '{') return Fail("a tuplet is written n:m{...}");
    ++at_;
    const size_t first = measure.size();
    const size_t braceAt = at_;
    int64_t content = 0;
    if (!ReadSequence(measure, true, content)) return false;
    if (measure.size() == first) return Fail("a tuplet holds at least one entry");
    // The inner length must split evenly into count units. Four eighths under 3:2 are refused.
    if (content == 0 || content % count != 0 || content / count > HighestUnit) {
      // The error is reported at the tuplet's opening brace rather than after its last entry.
      at_ = braceAt;
      return Fail("the tuplet's entries last " + std::to_string(content) + " units, not a multiple of " +
                  std::to_string(count));
    }
    tuplet.count = static_cast<int16_t>(count);
    tuplet.unit = static_cast<int32_t>(content / count);
    tuplet.referenceCount = static_cast<int16_t>(referenceCount);
    tuplet.referenceUnit = referenceUnit != 0 ? referenceUnit : tuplet.unit;
    // Tuplets opening at the same entry close innermost first; the outermost
    // comes first in the entry's list.
    NotatedEntry& owner = measure[first];
    owner.tuplets.insert(owner.tuplets.begin(), tuplet);
    owner.record.entryFlags |= TupletStartFlag;
    // The enclosing sequence counts the tuplet at its reference length, so nested tuplets add up
    // level by level.
    length += int64_t{tuplet.referenceCount} * tuplet.referenceUnit;
    return true;
  }

  std::string_view text_;
  size_t at_ = 0;
  std::string error_;
};

std::string PitchText(const QXNOTE& note) {
  const int displacement = note.displacement;
  // Floor division for negative displacements. -1 gives octave 4 - (1 + 6) / 7 = 3 and step -1 + 7
  // = 6, which writes "B3", the inverse of ReadNote.
  const int octave = MiddleOctave + (displacement >= 0 ? displacement / StepsPerOctave
                                                       : -((-displacement + StepsPerOctave - 1) / StepsPerOctave));
  const int step = displacement - (octave - MiddleOctave) * StepsPerOctave;
  std::string text(1, Letters[static_cast<size_t>(step)]);
  // One '#' or 'b' per step of alteration, so a raiseLower of -2 writes "bb".
  text.append(static_cast<size_t>(std::abs(note.raiseLower)), note.raiseLower > 0 ? '#' : 'b');
  return text + std::to_string(octave);
}

std::string DurationText(int32_t duration) {
  for (const DurationName& name : DurationNames) {
    // Tries 0 to 2 dots for each name in the longest-first order. A value with no match falls
    // through to its raw number.
    for (int dots = 0; dots <= MaxDots; ++dots) {
      if (Dotted(name.value, dots) == duration)
        return std::string(1, name.letter) + std::string(static_cast<size_t>(dots), '.');
    }
  }
  return std::to_string(duration);
}

std::string EntryText(const QXENTRY& record) {
  const std::string duration = DurationText(WrittenDuration(record));
  if ((record.entryFlags & NoteEntryFlag) == 0) return "r " + duration;
  // The note count is clamped so a stored count outside 0 to the maximum never indexes past the
  // notes array.
  const int16_t count = std::clamp<int16_t>(record.noteCount, 0, MaxNotesPerEntry);
  bool allTied = count > 0;
  // When every note is tied, a single '~' after the duration replaces the per-note ones, matching
  // how ReadEntry reads them.
  for (int16_t i = 0; i < count; ++i) allTied = allTied && (record.notes[i].noteFlags & TieStartFlag) != 0;
  std::string text;
  if (count == 1) {
    text = PitchText(record.notes[0]);
  } else {
    text = "[";
    for (int16_t i = 0; i < count; ++i) {
      if (i > 0) text += ' ';
      text += PitchText(record.notes[i]);
      if (!allTied && (record.notes[i].noteFlags & TieStartFlag) != 0) text += '~';
    }
    text += "]";
  }
  return text + " " + duration + (allTied ? "~" : "");
}

std::string TupletOpening(const QDTTuplet2005& tuplet) {
  std::string text = std::to_string(tuplet.count) + ":" + std::to_string(tuplet.referenceCount);
  // The "*u" is written only when the reference unit differs from the unit, because the parser
  // takes the unit as the default.
  if (tuplet.referenceUnit != tuplet.unit) text += "*" + std::to_string(tuplet.referenceUnit);
  return text + "{";
}

std::string MeasureText(const NotatedMeasure& measure) {
  const MeasureTiming timing = TimeMeasure(measure);
  std::string text;
  for (size_t i = 0; i < measure.size(); ++i) {
    if (i > 0) text += ' ';
    // Timing gives the tuplets opened at each entry, the number of closing braces after it, and
    // those still open at the end of the measure.
    for (const size_t k : timing.entries[i].opened) text += TupletOpening(measure[i].tuplets[k]);
    text += EntryText(measure[i].record);
    for (const int16_t definition : measure[i].articulations) text += "@" + std::to_string(definition);
    text.append(static_cast<size_t>(timing.entries[i].closedAfter), '}');
  }
  return text.append(static_cast<size_t>(timing.leftOpen), '}');
}

}  // namespace

NotatedLayer ParseLayer(std::string_view text) { return Reader(text).Read(); }

std::string FormatLayer(const std::vector<NotatedMeasure>& measures) {
  std::string text;
  for (size_t i = 0; i < measures.size(); ++i) {
    const std::string measure = MeasureText(measures[i]);
    // Measures are joined with " |". An empty first measure leaves a bare leading "|", so "| C4 q"
    // reads back as an empty measure followed by C4.
    if (i > 0) text += text.empty() ? "|" : " |";
    if (!measure.empty()) text += (text.empty() ? "" : " ") + measure;
  }
  return text;
}

}  // namespace melvio_emu
