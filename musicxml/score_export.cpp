#include "musicxml/score_export.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <cstring>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>

#include "emulator/melvio_emulator.h"

namespace musicxml {

namespace {

using melvio_emu::Host;

// A host entry as it will be written.
struct WrittenEntry {
  QXENTRY record{};
  int64_t written = 0;  // host units
  Fraction real;
  std::vector<Pitch> pitches;  // written pitches, ties marked
  std::vector<bool> tieStops;
  std::vector<int16_t> articulations;
  // The tuplet it belongs to (actual 0: none), and whether it opens or
  // closes the bracket.
  int actual = 0;
  int normal = 0;
  int64_t unit = 0;  // the duration its actual notes are counted in, host units
  bool tupletStart = false;
  bool tupletStop = false;
};

Pitch SpelledPitch(QXNOTE note, uint16_t key, const Transposition& transposition) {
  melvio_emu::WrittenInCMajor(note, key);
  const int displacement = note.displacement;
  const int octave = displacement >= 0 ? displacement / 7 : -((-displacement + 6) / 7);
  const Pitch sounding{"CDEFGAB"[displacement - octave * 7], note.raiseLower, 4 + octave,
                       (note.noteFlags & TieStartFlag) != 0};
  return Transpose(sounding, transposition.Inverse());
}

bool SamePitch(const Pitch& a, const Pitch& b) {
  return a.step == b.step && a.alter == b.alter && a.octave == b.octave;
}

// An entry's pitches as written in the part, ties marked; none for a rest.
std::vector<Pitch> PitchesOf(const QXENTRY& record, uint16_t key, const Transposition& transposition) {
  std::vector<Pitch> pitches;
  if ((record.entryFlags & NoteEntryFlag) != 0) {
    for (int16_t n = 0; n < std::clamp<int16_t>(record.noteCount, 0, MaxNotesPerEntry); ++n) {
      pitches.push_back(SpelledPitch(record.notes[n], key, transposition));
    }
  }
  return pitches;
}

// The layer's entries in a measure, with their pitches as written in the
// part, their tuplets (the outermost of each) and their real durations.
std::vector<WrittenEntry> HostEntries(int16_t staff, int16_t measure, int16_t layer, const Transposition& transposition) {
  Host& host = Host::Instance();
  const uint16_t key = host.Layout().KeyOf(measure).value_or(0);
  std::vector<WrittenEntry> entries;
  int64_t target = 0;
  int64_t total = 0;
  Fraction ratio{1};
  size_t opened = 0;
  for (const QXENTRY& record : host.Frames().Entries(staff, measure, layer)) {
    WrittenEntry entry;
    entry.record = record;
    entry.written = melvio_emu::WrittenDuration(record);
    entry.pitches = PitchesOf(record, key, transposition);
    entry.articulations = host.Frames().ArticulationsOf(record);
    const std::vector<QDTTuplet2005> tuplets = host.Frames().TupletsOf(record);
    if (target == 0 && !tuplets.empty() && tuplets[0].count > 0 && tuplets[0].unit > 0) {
      const QDTTuplet2005& tuplet = tuplets[0];
      target = int64_t{tuplet.count} * tuplet.unit;
      total = 0;
      ratio = Fraction(int64_t{tuplet.referenceCount} * tuplet.referenceUnit, target);
      entry.actual = tuplet.count;
      entry.normal = tuplet.referenceCount;
      entry.unit = tuplet.unit;
      entry.tupletStart = true;
      opened = entries.size();
    }
    if (target != 0) {
      entry.actual = entries.size() > opened ? entries[opened].actual : entry.actual;
      entry.normal = entries.size() > opened ? entries[opened].normal : entry.normal;
      entry.unit = entries.size() > opened ? entries[opened].unit : entry.unit;
      entry.real = Fraction(entry.written) * ratio;
      total += entry.written;
      if (total >= target) {
        entry.tupletStop = true;
        target = 0;
      }
    } else {
      entry.real = Fraction(entry.written);
    }
    entries.push_back(std::move(entry));
  }
  if (target != 0 && !entries.empty()) entries.back().tupletStop = true;
  return entries;
}

// Which notes a tie ends on: those of the first entry that a tie from the
// layer's previous measure reaches, and of each later entry those the entry
// before ties on.
void MarkTieStops(std::vector<WrittenEntry>& entries, std::vector<Pitch> tiedBefore) {
  for (WrittenEntry& entry : entries) {
    for (const Pitch& pitch : entry.pitches) {
      entry.tieStops.push_back(std::any_of(tiedBefore.begin(), tiedBefore.end(),
                                           [&](const Pitch& from) { return from.tied && SamePitch(from, pitch); }));
    }
    tiedBefore = entry.pitches;
  }
}

// Whether the text is whitespace and nothing else (and not empty).
bool IsBlank(const char* text) {
  const std::string_view value = text;
  return !value.empty() && value.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The parser keeps an element's first text, when nothing comes before it,
// as the element's own value rather than as a node of its own (a parsed
// score takes less memory so), and it is written before the element's
// children. What goes before the first child goes before that text, as it
// went before the text node the text was: the text becomes a node again,
// and the anchor to put things before.
pugi::xml_node TextAsNode(pugi::xml_node parent, const pugi::xml_node& anchor) {
  if (!anchor || anchor != parent.first_child() || *parent.value() == '\0') return anchor;
  const std::string text = parent.value();
  parent.text().set("");
  pugi::xml_node node = parent.prepend_child(pugi::node_pcdata);
  node.set_value(text.c_str());
  return node;
}

// The whitespace just before a node: a whitespace node, or the text its
// parent holds before its first child; empty when there is none.
std::string WhitespaceBefore(const pugi::xml_node& node) {
  const pugi::xml_node before = node.previous_sibling();
  const char* text = before ? (before.type() == pugi::node_pcdata ? before.value() : "") : node.parent().value();
  return IsBlank(text) ? text : "";
}

// The lines new elements stand on: the measure's children's, and each level
// below them one step further in.
class Indents {
 public:
  Indents(const std::string& indent, const std::string& step) {
    std::string line = indent;
    for (std::string& depth : lines_) {
      depth = line;
      line += step;
    }
  }
  const std::string& At(int depth) const { return lines_[static_cast<size_t>(std::clamp(depth, 0, 3))]; }

 private:
  std::array<std::string, 4> lines_;
};

// Elements written into the measure where the new notes go, each on a line
// of its own at the measure's indentation, built in place.
class ElementWriter {
 public:
  ElementWriter(pugi::xml_node measure, pugi::xml_node anchor, const Indents& indents)
      : measure_(measure), anchor_(anchor), indents_(indents) {}

  // A new child of the measure.
  pugi::xml_node Top(const char* name) {
    anchor_ = TextAsNode(measure_, anchor_);
    pugi::xml_node space =
        anchor_ ? measure_.insert_child_before(pugi::node_pcdata, anchor_) : measure_.append_child(pugi::node_pcdata);
    space.set_value(indents_.At(0).c_str());
    return measure_.insert_child_after(name, space);
  }
  // A child of parent, depth levels below the measure's children; its text
  // when one is given.
  pugi::xml_node Child(pugi::xml_node parent, int depth, const char* name, const char* text = nullptr) {
    parent.append_child(pugi::node_pcdata).set_value(indents_.At(depth).c_str());
    pugi::xml_node child = parent.append_child(name);
    if (text != nullptr) child.text().set(text);
    return child;
  }
  pugi::xml_node Child(pugi::xml_node parent, int depth, const char* name, int64_t number) {
    return Child(parent, depth, name, std::to_string(number).c_str());
  }
  // The line the element's closing tag stands on.
  void Close(pugi::xml_node element, int depth) {
    element.append_child(pugi::node_pcdata).set_value(indents_.At(depth).c_str());
  }

 private:
  pugi::xml_node measure_;
  pugi::xml_node anchor_;
  const Indents& indents_;
};

// New elements as the text the document's writer gives the same nodes, each
// on a line of its own.
class ElementText {
 public:
  ElementText(std::string& text, const Indents& indents) : text_(text), indents_(indents) {}

  void Open(int depth, const char* name) { Tag(depth, "<", name, ">"); }
  void Close(int depth, const char* name) { Tag(depth, "</", name, ">"); }
  // An element without children, its attributes written out (' type="stop"').
  void Empty(int depth, const char* name, const char* attributes = "") { Tag(depth, "<", name, attributes, "/>"); }
  // An element of text only, the text escaped already.
  void Leaf(int depth, const char* name, const std::string& text) {
    Open(depth, name);
    text_ += text;
    text_ += "</";
    text_ += name;
    text_ += '>';
  }
  void Leaf(int depth, const char* name, int64_t number) { Leaf(depth, name, std::to_string(number)); }

 private:
  void Tag(int depth, const char* opening, const char* name, const char* closing, const char* end = "") {
    text_ += indents_.At(depth);
    text_ += opening;
    text_ += name;
    text_ += closing;
    text_ += end;
  }

  std::string& text_;
  const Indents& indents_;
};

std::string FormatDecimal(const Fraction& value) {
  return value.denominator == 1 ? std::to_string(value.numerator) : std::to_string(value.Floor());
}

// Text as the XML library escapes it in an element.
std::string EscapedText(const std::string& text) {
  pugi::xml_document scratch;
  scratch.append_child(pugi::node_pcdata).set_value(text.c_str());
  std::ostringstream out;
  scratch.first_child().print(out, "", pugi::format_raw);
  return out.str();
}

// A rewritten voice's new notes, held compactly rather than as nodes (see
// HeldText): where the voice's notes start (a backup or forward to them),
// the notes, and the divisions the measure gives back at its end when it
// is counted in others. They are written in the divisions the measure is
// counted in when the document is written, since rewriting another of its
// voices may count it anew.
class NewNotes : public HeldText {
 public:
  // What the notes of a rewritten voice have alike: their lines'
  // indentation, their voice (escaped) and staff. Shared by the voices that
  // have them alike, since a long graft rewrites thousands.
  struct Layout {
    std::string indent;
    std::string step;
    std::string voice;
    int16_t staff;
    bool showStaff;

    // Spelled out: emscripten's standard library has no <=> for strings.
    friend bool operator<(const Layout& a, const Layout& b) {
      return std::tie(a.indent, a.step, a.voice, a.staff, a.showStaff) <
             std::tie(b.indent, b.step, b.voice, b.staff, b.showStaff);
    }
  };
  struct Note {
    char step;
    bool tieStart;
    bool tieStop;
    int16_t alter;
    int16_t octave;
  };
  struct Entry {
    Fraction quarters;
    int64_t written;  // host units, for the type and dots
    int16_t actual;   // its tuplet's numbers, 0 when it has none
    int16_t normal;
    int32_t unit;
    uint16_t articulationCount;
    uint8_t noteCount;  // 0 for a rest
    bool tupletStart;
    bool tupletStop;
  };

  NewNotes(std::shared_ptr<const Layout> layout, const std::vector<WrittenEntry>& written)
      : layout_(std::move(layout)) {
    size_t notes = 0;
    size_t articulations = 0;
    for (const WrittenEntry& entry : written) {
      notes += entry.pitches.size();
      articulations += entry.articulations.size();
    }
    entries.reserve(written.size());
    notes_.reserve(notes);
    articulations_.reserve(articulations);
    for (const WrittenEntry& entry : written) Add(entry);
  }

  // Each note's duration in quarter notes, a chord's once per note.
  template <typename Use>
  void ForEachDuration(Use use) const {
    for (const Entry& entry : entries) {
      for (uint32_t n = 0; n < std::max<uint32_t>(entry.noteCount, 1); ++n) use(entry.quarters);
    }
  }

  void Write(ByteSink& out) const override {
    std::string text;
    const Indents indents(layout_->indent, layout_->step);
    ElementText element(text, indents);
    if (!(move == Fraction{})) {
      const char* name = move > Fraction{} ? "backup" : "forward";
      element.Open(0, name);
      element.Leaf(1, "duration", FormatDecimal((move > Fraction{} ? move : Fraction{} - move) * Fraction(divisions)));
      element.Close(0, name);
    }
    const Note* notes = notes_.data();
    const int16_t* articulations = articulations_.data();
    for (const Entry& entry : entries) {
      for (uint32_t n = 0; n < std::max<uint32_t>(entry.noteCount, 1); ++n) {
        WriteNote(element, entry, entry.noteCount > 0 ? &notes[n] : nullptr, n, articulations);
      }
      notes += entry.noteCount;
      articulations += entry.articulationCount;
    }
    if (divisionsAtEnd != 0) {
      element.Open(0, "attributes");
      element.Leaf(1, "divisions", divisionsAtEnd);
      element.Close(0, "attributes");
    }
    out.Append(text);
  }

  // Its move as an element of the measure before the marker, for the
  // rewrite of another voice to fold as it folds any: the element.
  pugi::xml_node MoveOut(pugi::xml_node measure, pugi::xml_node marker) {
    const Indents indents(layout_->indent, layout_->step);
    ElementWriter out(measure, marker, indents);
    const bool back = move > Fraction{};
    pugi::xml_node element = out.Top(back ? "backup" : "forward");
    out.Child(element, 1, "duration", FormatDecimal((back ? move : Fraction{} - move) * Fraction(divisions)).c_str());
    out.Close(element, 0);
    move = Fraction{};
    return element;
  }

  // In quarter notes: the move to the notes' start (back when positive) and
  // the time the notes take.
  Fraction move;
  Fraction advance;
  std::vector<Entry> entries;
  int64_t divisions = 1;       // of a quarter note, as the measure is counted now
  int64_t divisionsAtEnd = 0;  // given back after the notes; 0 for none

 private:
  void Add(const WrittenEntry& entry) {
    const Fraction quarters = entry.real * Fraction(1, QuarterUnits);
    entries.push_back(Entry{quarters, entry.written, static_cast<int16_t>(entry.actual),
                            static_cast<int16_t>(entry.normal), static_cast<int32_t>(entry.unit),
                            static_cast<uint16_t>(entry.articulations.size()),
                            static_cast<uint8_t>(entry.pitches.size()), entry.tupletStart, entry.tupletStop});
    for (size_t n = 0; n < entry.pitches.size(); ++n) {
      const Pitch& pitch = entry.pitches[n];
      notes_.push_back(Note{pitch.step, pitch.tied, entry.tieStops[n], static_cast<int16_t>(pitch.alter),
                            static_cast<int16_t>(pitch.octave)});
    }
    articulations_.insert(articulations_.end(), entry.articulations.begin(), entry.articulations.end());
    advance = advance + quarters;
  }

  // The note (nullptr for a rest) of an entry, and the entry's articulations.
  void WriteNote(ElementText& out, const Entry& entry, const Note* note, uint32_t n,
                 const int16_t* articulations) const {
    out.Open(0, "note");
    const bool rest = note == nullptr;
    if (n > 0) out.Empty(1, "chord");
    if (rest) {
      out.Empty(1, "rest");
    } else {
      out.Open(1, "pitch");
      out.Leaf(2, "step", std::string(1, note->step));
      if (note->alter != 0) out.Leaf(2, "alter", note->alter);
      out.Leaf(2, "octave", note->octave);
      out.Close(1, "pitch");
    }
    out.Leaf(1, "duration", (entry.quarters * Fraction(divisions)).Floor());
    const bool tieStop = !rest && note->tieStop;
    const bool tieStart = !rest && note->tieStart;
    if (tieStop) out.Empty(1, "tie", " type=\"stop\"");
    if (tieStart) out.Empty(1, "tie", " type=\"start\"");
    out.Leaf(1, "voice", layout_->voice);
    if (const std::optional<NoteType> type = TypeOfDuration(entry.written)) {
      out.Leaf(1, "type", type->type);
      for (int dot = 0; dot < type->dots; ++dot) out.Empty(1, "dot");
    }
    if (entry.actual != 0) {
      out.Open(1, "time-modification");
      out.Leaf(2, "actual-notes", entry.actual);
      out.Leaf(2, "normal-notes", entry.normal);
      // A note of another value than the tuplet's says in what value its
      // tuplet is counted (a quarter in a triplet of eighths), or a reader
      // would count the tuplet in quarters.
      if (const std::optional<NoteType> unit = TypeOfDuration(entry.unit); unit && entry.unit != entry.written) {
        out.Leaf(2, "normal-type", unit->type);
        for (int dot = 0; dot < unit->dots; ++dot) out.Empty(2, "normal-dot");
      }
      out.Close(1, "time-modification");
    }
    if (layout_->showStaff) out.Leaf(1, "staff", layout_->staff);
    WriteNotations(out, entry, n, tieStart, tieStop, articulations);
    out.Close(0, "note");
  }

  void WriteNotations(ElementText& out, const Entry& entry, uint32_t n, bool tieStart, bool tieStop,
                      const int16_t* articulations) const {
    // Brackets and articulations belong to the entry, written on its first note.
    const bool marks = n == 0 && (entry.tupletStart || entry.tupletStop || entry.articulationCount > 0);
    if (!tieStop && !tieStart && !marks) return;
    out.Open(1, "notations");
    if (tieStop) out.Empty(2, "tied", " type=\"stop\"");
    if (tieStart) out.Empty(2, "tied", " type=\"start\"");
    if (n == 0) {
      if (entry.tupletStart) out.Empty(2, "tuplet", " type=\"start\" bracket=\"yes\"");
      if (entry.tupletStop) out.Empty(2, "tuplet", " type=\"stop\"");
      bool opened = false;
      std::vector<const char*> ownNotations;
      for (uint32_t a = 0; a < entry.articulationCount; ++a) {
        const int16_t id = articulations[a];
        if (id < 1 || static_cast<size_t>(id) > ArticulationKinds.size()) continue;
        const ArticulationKind& kind = ArticulationKinds[static_cast<size_t>(id - 1)];
        if (kind.underNotations) {
          ownNotations.push_back(kind.element);
          continue;
        }
        if (!opened) out.Open(2, "articulations");
        opened = true;
        out.Empty(3, kind.element);
      }
      if (opened) out.Close(2, "articulations");
      for (const char* element : ownNotations) out.Empty(2, element);
    }
    out.Close(1, "notations");
  }

  std::shared_ptr<const Layout> layout_;
  std::vector<Note> notes_;
  std::vector<int16_t> articulations_;
};

// The layouts of the voices rewritten, each held once.
class Layouts {
 public:
  std::shared_ptr<const NewNotes::Layout> Of(const NewNotes::Layout& layout) {
    std::shared_ptr<const NewNotes::Layout>& held = held_[layout];
    if (held == nullptr) held = std::make_shared<const NewNotes::Layout>(layout);
    return held;
  }

 private:
  std::map<NewNotes::Layout, std::shared_ptr<const NewNotes::Layout>> held_;
};

// The new notes a node of the document stands for; nullptr for any other.
NewNotes* NewNotesAt(const ScoreDocument& document, const pugi::xml_node& node) {
  return dynamic_cast<NewNotes*>(document.HeldAt(node));
}

bool IsVoiceNote(const pugi::xml_node& node, const std::string& voice) {
  return std::strcmp(node.name(), "note") == 0 && VoiceOf(node) == voice;
}

Fraction DurationOf(const pugi::xml_node& node) {
  return ParseDecimal(node.child_value("duration")).value_or(Fraction{});
}

// The time a note moves the cursor by, as the import reads it: none for a
// grace note, nor for a chord note after a note of its own voice (the last
// note's voice, empty after a move), and that voice becomes the last.
Fraction AdvanceOf(const pugi::xml_node& note, std::string& lastVoice) {
  if (note.child("grace")) return Fraction{};
  std::string voice = VoiceOf(note);
  if (note.child("chord") && voice == lastVoice) return Fraction{};
  lastVoice = std::move(voice);
  return DurationOf(note);
}

bool IsWhitespace(const pugi::xml_node& node) {
  if (node.type() != pugi::node_pcdata) return false;
  const std::string text = node.value();
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

void RemoveWithIndent(pugi::xml_node measure, pugi::xml_node node) {
  const pugi::xml_node before = node.previous_sibling();
  if (before && IsWhitespace(before)) measure.remove_child(before);
  if (!before && IsBlank(measure.value())) measure.text().set("");
  measure.remove_child(node);
}

// An element left with no element inside (a notations or attributes whose
// last mark went) goes too.
void RemoveIfEmpty(pugi::xml_node node) {
  const auto isElement = [](const pugi::xml_node& child) { return child.type() == pugi::node_element; };
  if (node && !node.find_child(isElement)) RemoveWithIndent(node.parent(), node);
}

// A forward or backup element of the given signed time (forward when
// positive), inserted before anchor (appended when anchor is empty).
pugi::xml_node InsertMove(pugi::xml_node measure, pugi::xml_node anchor, const Fraction& time, const std::string& indent) {
  const Fraction size = time < Fraction{} ? Fraction{} - time : time;
  anchor = TextAsNode(measure, anchor);
  pugi::xml_node ws = anchor ? measure.insert_child_before(pugi::node_pcdata, anchor) : measure.append_child(pugi::node_pcdata);
  ws.set_value(indent.c_str());
  pugi::xml_node move = anchor ? measure.insert_child_before(time < Fraction{} ? "backup" : "forward", anchor)
                               : measure.append_child(time < Fraction{} ? "backup" : "forward");
  move.append_child("duration").text().set(FormatDecimal(size).c_str());
  return move;
}

// Where a reader stands in a measure, element by element, in the measure's
// durations, as the import reads it: a backup takes it back to the
// measure's start at the most (a file's backup beyond it does not move the
// notes after it earlier), and a chord note starts a note of its own
// unless it follows a note of its voice.
struct ReaderPlace {
  Fraction time;
  std::string lastVoice;

  void Pass(const ScoreDocument& document, const pugi::xml_node& node) {
    const auto back = [](const Fraction& from, const Fraction& by) { return by < from ? from - by : Fraction{}; };
    if (const NewNotes* held = NewNotesAt(document, node)) {
      const Fraction divisions(held->divisions);
      time = held->move < Fraction{} ? time - held->move * divisions : back(time, held->move * divisions);
      time = time + held->advance * divisions;
      lastVoice.clear();  // no note of another voice is a chord note of its last
      return;
    }
    const std::string name = node.name();
    if (name == "note") time = time + AdvanceOf(node, lastVoice);
    if (name == "forward") time = time + DurationOf(node);
    if (name == "backup") time = back(time, DurationOf(node));
    if (name == "forward" || name == "backup") lastVoice.clear();
  }
};

// Where a reader stands before a child of the measure (at its end for none).
ReaderPlace PlaceBefore(const ScoreDocument& document, const pugi::xml_node& measure, const pugi::xml_node& node) {
  ReaderPlace place;
  for (pugi::xml_node child = measure.first_child(); child && child != node; child = child.next_sibling()) {
    place.Pass(document, child);
  }
  return place;
}

// Whether nothing but whitespace and barlines stand from node on.
bool OnlyClosing(pugi::xml_node node) {
  for (; node; node = node.next_sibling()) {
    if (!IsWhitespace(node) && std::strcmp(node.name(), "barline") != 0) return false;
  }
  return true;
}

// The voice's notes out of the measure; each run of them becomes a forward
// of the time it took, and a forward next to backups is folded into them.
void RemoveVoice(const ScoreDocument& document, pugi::xml_node measure, const std::string& voice,
                 const std::string& indent) {
  // Where a reader stands before each child, as the measure was: a run
  // replaced changes neither the times after it nor, before the next run, a
  // chord note's note.
  std::vector<pugi::xml_node> children;
  std::vector<ReaderPlace> places;
  ReaderPlace reading;
  for (pugi::xml_node child : measure.children()) {
    children.push_back(child);
    places.push_back(reading);
    reading.Pass(document, child);
  }
  size_t i = 0;
  while (i < children.size()) {
    if (!IsVoiceNote(children[i], voice)) {
      ++i;
      continue;
    }
    // The run and the moves after it are replaced by one move from the time
    // before them to the time after them, as a reader reaches it.
    ReaderPlace place = places[i];
    const Fraction before = place.time;
    pugi::xml_node after;
    for (; i < children.size(); ++i) {
      if (IsWhitespace(children[i])) continue;
      if (!IsVoiceNote(children[i], voice)) break;
      place.Pass(document, children[i]);
      RemoveWithIndent(measure, children[i]);
    }
    after = i < children.size() ? children[i] : pugi::xml_node();
    // New elements go before the whitespace that leads to the next one, so
    // that each keeps its own line.
    std::vector<pugi::xml_node> moves;
    for (pugi::xml_node node = after; node; node = node.next_sibling()) {
      if (IsWhitespace(node)) continue;
      if (NewNotes* held = NewNotesAt(document, node); held != nullptr && !(held->move == Fraction{})) {
        const bool first = node == after;
        node = held->MoveOut(measure, node);
        if (first) after = node;
      }
      const std::string name = node.name();
      if (name != "backup" && name != "forward") break;
      place.Pass(document, node);
      moves.push_back(node);
    }
    const Fraction net = place.time - before;
    pugi::xml_node anchor = after ? after.previous_sibling() : measure.last_child();
    if (!anchor || !IsWhitespace(anchor)) anchor = after;
    if (!moves.empty()) {
      anchor = moves.back().next_sibling();
      for (const pugi::xml_node& move : moves) RemoveWithIndent(measure, move);
      // children still names them; they are skipped as removed below.
      while (i < children.size() && std::find(moves.begin(), moves.end(), children[i]) != moves.end()) ++i;
    }
    // A move with only closing barlines after it would be folded into the
    // new notes' own at once: it is left out.
    if (!(net == Fraction{}) && !OnlyClosing(moves.empty() ? after : anchor)) InsertMove(measure, anchor, net, indent);
  }
}

// The measure's last element before its closing barlines, where the new
// notes go, and the time there.
pugi::xml_node InsertionPoint(const ScoreDocument& document, pugi::xml_node measure, Fraction& time) {
  pugi::xml_node anchor;
  for (pugi::xml_node node = measure.last_child(); node; node = node.previous_sibling()) {
    if (!IsWhitespace(node) && std::strcmp(node.name(), "barline") != 0) break;
    anchor = node;
  }
  time = PlaceBefore(document, measure, anchor).time;
  return anchor;
}

bool IsTimed(const ScoreDocument& document, const pugi::xml_node& node) {
  const std::string name = node.name();
  if (const NewNotes* held = NewNotesAt(document, node)) return !(held->move == Fraction{}) || !held->entries.empty();
  return name == "note" || name == "backup" || name == "forward";
}

// The divisions element of an attributes child of the measure, if any.
pugi::xml_node DivisionsElement(const pugi::xml_node& node) {
  return std::strcmp(node.name(), "attributes") == 0 ? node.child("divisions") : pugi::xml_node();
}

int64_t DivisionsValue(const pugi::xml_node& divisions, int64_t otherwise) {
  const int64_t value = ParseDecimal(divisions.text().get()).value_or(Fraction{}).Floor();
  return value > 0 ? value : otherwise;
}

// The largest number a rewritten measure writes as its divisions or a
// duration: what every reader takes as a whole number.
constexpr int64_t MaxWritten = INT32_MAX;

// The least common multiple, or 0 past MaxWritten.
int64_t BoundedLcm(int64_t a, int64_t b) {
  if (a <= 0 || b <= 0) return 0;
  const int64_t step = b / std::gcd(a, b);
  return a > MaxWritten / step ? 0 : a * step;
}

// The divisions a measure counts its durations in, read element by element
// from those it is entered with, and what any divisions it is recounted in
// must hold.
struct MeasureDivisions {
  int64_t start = 1;           // in force for its first timed element
  int64_t end = 1;             // in force at its end
  bool changesInside = false;  // changed after a timed element
  int64_t needed = 1;          // the fewest in which every time it holds is whole; 0 past MaxWritten
  // In quarter notes: its largest duration, and the earliest and latest times
  // it reaches (a move it is given spans at most the two).
  Fraction largest;
  Fraction earliest;
  Fraction latest;

  // A duration or offset, in quarter notes, that the measure will hold.
  void Hold(const Fraction& quarters) {
    needed = BoundedLcm(needed, quarters.denominator);
    largest = std::max(largest, quarters < Fraction{} ? Fraction{} - quarters : quarters);
  }
  void Reach(const Fraction& time) {
    earliest = std::min(earliest, time);
    latest = std::max(latest, time);
  }
  // Whether every time is a whole number no larger than MaxWritten in them
  // (0, a multiple found too large, is no divisions).
  bool Fit(int64_t divisions) const {
    const Fraction most = std::max(largest, latest - earliest) * Fraction(divisions);
    return divisions > 0 && needed != 0 && divisions % needed == 0 && !(Fraction(MaxWritten) < most);
  }
};

MeasureDivisions DivisionsOf(const ScoreDocument& document, const pugi::xml_node& measure, int64_t entering) {
  MeasureDivisions found;
  found.start = found.end = entering;
  bool timed = false;
  Fraction cursor;
  std::string lastVoice;
  for (const pugi::xml_node node : measure.children()) {
    if (const pugi::xml_node given = DivisionsElement(node)) {
      found.end = DivisionsValue(given, found.end);
      if (timed) found.changesInside = true;
      if (!timed) found.start = found.end;
    }
    timed = timed || IsTimed(document, node);
    const Fraction quarter(1, found.end);
    for (const char* name : {"duration", "offset"}) {
      for (const pugi::xml_node value : node.children(name)) {
        found.Hold(ParseDecimal(value.text().get()).value_or(Fraction{}) * quarter);
      }
    }
    if (const NewNotes* held = NewNotesAt(document, node)) {
      // Its move, its notes, then the divisions it gives back.
      found.Hold(held->move);
      found.Reach(cursor - held->move);
      held->ForEachDuration([&](const Fraction& quarters) { found.Hold(quarters); });
      cursor = cursor - held->move + held->advance;
      lastVoice.clear();
      if (held->divisionsAtEnd != 0) {
        found.end = held->divisionsAtEnd;
        if (timed) found.changesInside = true;
        if (!timed) found.start = found.end;
      }
    }
    const std::string name = node.name();
    if (name == "note") cursor = cursor + AdvanceOf(node, lastVoice) * quarter;
    if (name == "forward" || name == "backup") lastVoice.clear();
    if (name == "forward") cursor = cursor + DurationOf(node) * quarter;
    if (name == "backup") cursor = cursor - DurationOf(node) * quarter;
    found.Reach(cursor);
  }
  return found;
}

// The divisions the measure is written in: those it has when they hold every
// time, else the fewest that do (a multiple of those it starts with when
// that stays within bounds); empty when none does.
std::optional<int64_t> ChosenDivisions(const MeasureDivisions& found) {
  if (!found.changesInside && found.Fit(found.start)) return found.start;
  for (const int64_t divisions : {BoundedLcm(found.start, found.needed), found.needed}) {
    if (found.Fit(divisions)) return divisions;
  }
  return std::nullopt;
}

// Counts every duration of the measure in the one divisions given, which
// then stand at its start only: a change inside the measure goes (an
// attributes element left with nothing else goes with it).
void CountIn(ScoreDocument& document, pugi::xml_node measure, int64_t entering, int64_t divisions,
             const Indents& indents) {
  int64_t current = entering;
  bool timed = false;
  bool atStart = false;
  std::vector<pugi::xml_node> changes;
  for (pugi::xml_node node : measure.children()) {
    if (pugi::xml_node given = DivisionsElement(node)) {
      current = DivisionsValue(given, current);
      if (timed) {
        changes.push_back(node);
      } else {
        given.text().set(std::to_string(divisions).c_str());
        atStart = true;
      }
    }
    timed = timed || IsTimed(document, node);
    if (NewNotes* held = NewNotesAt(document, node)) {
      held->divisions = divisions;
      if (held->divisionsAtEnd != 0) {
        current = held->divisionsAtEnd;
        held->divisionsAtEnd = timed ? 0 : divisions;
        atStart = atStart || !timed;
      }
    }
    const Fraction scale(divisions, current);
    for (const char* name : {"duration", "offset"}) {
      for (pugi::xml_node value : node.children(name)) {
        const Fraction scaled = ParseDecimal(value.text().get()).value_or(Fraction{}) * scale;
        value.text().set(FormatDecimal(scaled).c_str());
      }
    }
  }
  for (pugi::xml_node attributes : changes) {
    RemoveWithIndent(attributes, attributes.child("divisions"));
    RemoveIfEmpty(attributes);
  }
  if (!atStart) {
    ElementWriter(measure, measure.first_child(), indents)
        .Top("attributes")
        .append_child("divisions")
        .text()
        .set(std::to_string(divisions).c_str());
  }
}

// The indentation of the measure's children and one level deeper.
std::pair<std::string, std::string> IndentationOf(const pugi::xml_node& measure) {
  for (pugi::xml_node node = measure.first_child(); node; node = node.next_sibling()) {
    if (node.type() == pugi::node_element && !WhitespaceBefore(node).empty()) {
      const std::string indent = WhitespaceBefore(node);
      const size_t newline = indent.rfind('\n');
      const std::string parent = newline == std::string::npos ? "" : indent.substr(newline + 1);
      const std::string measureIndent = WhitespaceBefore(measure);
      const size_t outer = measureIndent.rfind('\n');
      const std::string outerIndent = outer == std::string::npos ? "" : measureIndent.substr(outer + 1);
      const std::string step = parent.size() > outerIndent.size() ? parent.substr(outerIndent.size()) : "  ";
      return {indent, step};
    }
  }
  return {"", ""};
}

// Forwards and backups of no voice just before the new notes only move the
// cursor the new notes' backup moves again: they are folded into it.
void FoldTrailingMoves(const ScoreDocument& document, pugi::xml_node measure, pugi::xml_node& anchor, Fraction& end) {
  for (;;) {
    pugi::xml_node last = anchor ? anchor.previous_sibling() : measure.last_child();
    while (last && IsWhitespace(last)) last = last.previous_sibling();
    // New notes held without notes are no more than their move.
    if (NewNotes* held = NewNotesAt(document, last);
        held != nullptr && held->entries.empty() && held->divisionsAtEnd == 0) {
      if (!(held->move == Fraction{})) held->MoveOut(measure, last);
      if (anchor == last) anchor = last.next_sibling();
      measure.remove_child(last);
      continue;
    }
    const bool move = last && (std::strcmp(last.name(), "forward") == 0 || std::strcmp(last.name(), "backup") == 0);
    if (!move || last.child("voice")) break;
    if (anchor == last) anchor = last.next_sibling();
    RemoveWithIndent(measure, last);
  }
  end = PlaceBefore(document, measure, anchor).time;
}

// The pitches of the last of the entries, which a tie from it would reach on.
std::vector<Pitch> LastPitches(const std::vector<WrittenEntry>& entries) {
  return entries.empty() ? std::vector<Pitch>{} : entries.back().pitches;
}

// The pitches of the layer's last entry in the measure before.
std::vector<Pitch> LastPitchesBefore(const CellId& cell, const Transposition& transposition) {
  if (cell.measure <= 1) return {};
  const auto before = static_cast<int16_t>(cell.measure - 1);
  const std::vector<QXENTRY> entries = Host::Instance().Frames().Entries(cell.staff, before, cell.layer);
  if (entries.empty()) return {};
  return PitchesOf(entries.back(), Host::Instance().Layout().KeyOf(before).value_or(0), transposition);
}

// Rewrites the cell's voice, and gives the pitches of its new last entry.
// False, with the error, when its measure cannot be counted in divisions a
// file may hold.
bool RewriteCell(ImportedScore& score, const CellId& cell, Layouts& layouts, std::vector<Pitch>& last,
                 InputError& error) {
  const ScoreStaff& staff = score.staves[static_cast<size_t>(cell.staff - 1)];
  const Part& part = score.parts[staff.part];
  const PartMeasure& measure = part.measures[static_cast<size_t>(cell.measure - 1)];
  const std::string& voice = staff.voices[static_cast<size_t>(cell.layer)];
  std::vector<WrittenEntry> entries = HostEntries(cell.staff, cell.measure, cell.layer, measure.transposition);
  MarkTieStops(entries, LastPitchesBefore(cell, measure.transposition));

  // One divisions for the whole measure, fine enough for every new
  // duration; the measure gives back those it ended with.
  ScoreDocument& document = *score.file.document;
  MeasureDivisions found = DivisionsOf(document, measure.node, measure.entering);
  Fraction newEnd;
  for (const WrittenEntry& entry : entries) {
    const Fraction quarters = entry.real * Fraction(1, QuarterUnits);
    found.Hold(quarters);
    newEnd = newEnd + quarters;
  }
  found.Reach(newEnd);
  const std::optional<int64_t> chosen = ChosenDivisions(found);
  if (!chosen) {
    error = InputError{score.file.path, "part " + part.id + ", " + score.MeasureName(cell.measure),
                       "the rewritten measure cannot be written: its durations and the new notes' would need "
                       "divisions of a quarter note, or durations, beyond " +
                           std::to_string(MaxWritten)};
    return false;
  }
  const int64_t divisions = *chosen;
  const auto [indent, step] = IndentationOf(measure.node);
  const bool recounted = divisions != found.start || found.changesInside;
  if (recounted) CountIn(document, measure.node, measure.entering, divisions, Indents(indent, ""));
  const int64_t divisionsAtEnd = recounted && found.end != divisions ? found.end : 0;

  RemoveVoice(document, measure.node, voice, indent);
  Fraction end;
  pugi::xml_node anchor = InsertionPoint(document, measure.node, end);
  FoldTrailingMoves(document, measure.node, anchor, end);
  auto notes = std::make_unique<NewNotes>(
      layouts.Of({indent, step, EscapedText(voice), staff.staffInPart, part.staffCount > 1}), entries);
  notes->move = end * Fraction(1, divisions);
  notes->divisions = divisions;
  notes->divisionsAtEnd = divisionsAtEnd;
  document.Hold(measure.node, TextAsNode(measure.node, anchor), std::move(notes));
  last = LastPitches(entries);
  return true;
}

// Removes the parent's tie or tied element of type stop; false when it had none.
bool RemoveStop(pugi::xml_node parent, const char* name) {
  const pugi::xml_node stop = parent.find_child_by_attribute(name, "type", "stop");
  if (stop) RemoveWithIndent(parent, stop);
  return static_cast<bool>(stop);
}

// A tie that ran from a replaced note into the next measure, left as it
// was, would end there with no note to start it: its stop goes with the
// note that started it. A stop still reached by a tie of the new last entry
// (whose pitches are tied) stays.
void EndTiesIntoNextMeasure(ImportedScore& score, const CellId& cell, const std::vector<Pitch>& tied) {
  const ScoreStaff& staff = score.staves[static_cast<size_t>(cell.staff - 1)];
  const Part& part = score.parts[staff.part];
  if (cell.measure >= score.measureCount) return;
  const std::string& voice = staff.voices[static_cast<size_t>(cell.layer)];
  bool first = true;
  for (pugi::xml_node note : part.measures[static_cast<size_t>(cell.measure)].node.children("note")) {
    if (VoiceOf(note) != voice || note.child("grace")) continue;
    // The first onset of the voice: its first note and the chord on it.
    if (!first && !note.child("chord")) break;
    first = false;
    const pugi::xml_node pitch = note.child("pitch");
    const Pitch written{pitch.child_value("step")[0], static_cast<int>(ParseDecimal(pitch.child_value("alter")).value_or(Fraction{}).Floor()),
                        static_cast<int>(ParseDecimal(pitch.child_value("octave")).value_or(Fraction{}).Floor()), false};
    const bool reached = std::any_of(tied.begin(), tied.end(),
                                     [&](const Pitch& from) { return from.tied && SamePitch(from, written); });
    if (reached) continue;
    RemoveStop(note, "tie");
    std::vector<pugi::xml_node> notations;
    for (const pugi::xml_node found : note.children("notations")) notations.push_back(found);
    // A notations the file had empty is its own; only one the stop emptied goes.
    for (const pugi::xml_node found : notations) {
      if (RemoveStop(found, "tied")) RemoveIfEmpty(found);
    }
  }
}

// The marks that open and close lines between notes, matched by kind and
// number within a part.
constexpr const char* LineMarks[] = {"slur", "glissando", "slide"};

bool IsLineMark(const pugi::xml_node& mark) {
  return std::find_if(std::begin(LineMarks), std::end(LineMarks),
                      [&](const char* kind) { return std::strcmp(kind, mark.name()) == 0; }) != std::end(LineMarks);
}

// Whether a note of the voice in the measure has a line mark, which its
// rewrite may leave without its other end.
bool VoiceHasLineMarks(const pugi::xml_node& measure, const std::string& voice) {
  for (const pugi::xml_node note : measure.children("note")) {
    if (VoiceOf(note) != voice) continue;
    for (const pugi::xml_node notations : note.children("notations")) {
      if (notations.find_child(IsLineMark)) return true;
    }
  }
  return false;
}

// The line marks of the part left without their other end, in the order
// they stand.
std::set<pugi::xml_node> UnpairedLineMarks(const pugi::xml_node& part) {
  std::set<pugi::xml_node> unpaired;
  std::map<std::string, std::vector<pugi::xml_node>> open;
  for (const pugi::xml_node measure : part.children("measure")) {
    for (const pugi::xml_node note : measure.children("note")) {
      for (const pugi::xml_node notations : note.children("notations")) {
        for (const pugi::xml_node mark : notations.children()) {
          if (!IsLineMark(mark)) continue;
          const std::string type = mark.attribute("type").value();
          const char* number = mark.attribute("number").value();
          std::vector<pugi::xml_node>& started = open[std::string(mark.name()) + "/" + (*number != 0 ? number : "1")];
          if (type == "start") {
            started.push_back(mark);
          } else if (type == "stop" && started.empty()) {
            unpaired.insert(mark);
          } else if (type == "stop") {
            started.pop_back();
          }
        }
      }
    }
  }
  for (const auto& [kind, started] : open) unpaired.insert(started.begin(), started.end());
  return unpaired;
}

void RemoveMark(pugi::xml_node mark) {
  pugi::xml_node notations = mark.parent();
  RemoveWithIndent(notations, mark);
  RemoveIfEmpty(notations);
}

}  // namespace

bool RewriteCells(ImportedScore& score, const std::vector<CellId>& cells, InputError& error) {
  // A slur, glissando or slide that began or ended on a replaced note would
  // be left with one end: the other goes too. Ends that had no partner in
  // the file already are left as they were. Only a part whose replaced
  // notes have such marks is walked, twice.
  std::map<size_t, std::set<pugi::xml_node>> unpairedBefore;
  for (const CellId& cell : cells) {
    const ScoreStaff& staff = score.staves[static_cast<size_t>(cell.staff - 1)];
    const Part& part = score.parts[staff.part];
    if (unpairedBefore.count(staff.part) == 0 &&
        VoiceHasLineMarks(part.measures[static_cast<size_t>(cell.measure - 1)].node,
                          staff.voices[static_cast<size_t>(cell.layer)])) {
      unpairedBefore[staff.part] = UnpairedLineMarks(part.measures.front().node.parent());
    }
  }
  std::map<CellId, std::vector<Pitch>> lastPitches;
  Layouts layouts;
  for (const CellId& cell : cells) {
    if (!RewriteCell(score, cell, layouts, lastPitches[cell], error)) return false;
  }
  for (const auto& [p, before] : unpairedBefore) {
    for (const pugi::xml_node& mark : UnpairedLineMarks(score.parts[p].measures.front().node.parent())) {
      if (before.count(mark) == 0) RemoveMark(mark);
    }
  }
  for (const auto& [cell, tied] : lastPitches) {
    const CellId next{cell.staff, static_cast<int16_t>(cell.measure + 1), cell.layer};
    if (lastPitches.count(next) == 0) EndTiesIntoNextMeasure(score, cell, tied);
  }
  return true;
}

}  // namespace musicxml
