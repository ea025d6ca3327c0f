#include "hosts/musicxml/score_export.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <set>
#include <cstring>
#include <numeric>
#include <optional>
#include <string>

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
    if ((record.entryFlags & NoteEntryFlag) != 0) {
      for (int16_t n = 0; n < std::clamp<int16_t>(record.noteCount, 0, MaxNotesPerEntry); ++n) {
        entry.pitches.push_back(SpelledPitch(record.notes[n], key, transposition));
      }
    }
    entry.articulations = host.Frames().ArticulationsOf(record);
    const std::vector<QDTTuplet2005> tuplets = host.Frames().TupletsOf(record);
    if (target == 0 && !tuplets.empty() && tuplets[0].count > 0 && tuplets[0].unit > 0) {
      const QDTTuplet2005& tuplet = tuplets[0];
      target = int64_t{tuplet.count} * tuplet.unit;
      total = 0;
      ratio = Fraction(int64_t{tuplet.referenceCount} * tuplet.referenceUnit, target);
      entry.actual = tuplet.count;
      entry.normal = tuplet.referenceCount;
      entry.tupletStart = true;
      opened = entries.size();
    }
    if (target != 0) {
      entry.actual = entries.size() > opened ? entries[opened].actual : entry.actual;
      entry.normal = entries.size() > opened ? entries[opened].normal : entry.normal;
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

// Elements written into the measure where the new notes go, each on a line
// of its own at the measure's indentation, built in place.
class ElementWriter {
 public:
  ElementWriter(pugi::xml_node measure, pugi::xml_node anchor, const std::string& indent, const std::string& step)
      : measure_(measure), anchor_(anchor) {
    std::string line = indent;
    for (std::string& depth : indents_) {
      depth = line;
      line += step;
    }
  }

  // A new child of the measure.
  pugi::xml_node Top(const char* name) {
    pugi::xml_node space =
        anchor_ ? measure_.insert_child_before(pugi::node_pcdata, anchor_) : measure_.append_child(pugi::node_pcdata);
    space.set_value(indents_[0].c_str());
    return measure_.insert_child_after(name, space);
  }
  // A child of parent, depth levels below the measure's children; its text
  // when one is given.
  pugi::xml_node Child(pugi::xml_node parent, int depth, const char* name, const char* text = nullptr) {
    parent.append_child(pugi::node_pcdata).set_value(Indent(depth));
    pugi::xml_node child = parent.append_child(name);
    if (text != nullptr) child.text().set(text);
    return child;
  }
  pugi::xml_node Child(pugi::xml_node parent, int depth, const char* name, int64_t number) {
    return Child(parent, depth, name, std::to_string(number).c_str());
  }
  // The line the element's closing tag stands on.
  void Close(pugi::xml_node element, int depth) { element.append_child(pugi::node_pcdata).set_value(Indent(depth)); }

 private:
  const char* Indent(int depth) const { return indents_[static_cast<size_t>(std::clamp(depth, 0, 3))].c_str(); }

  pugi::xml_node measure_;
  pugi::xml_node anchor_;
  std::array<std::string, 4> indents_;
};

// The note elements of an entry: one per note of its chord, or a rest.
class NoteWriter {
 public:
  NoteWriter(ElementWriter& out, std::string voice, int16_t staff, bool showStaff)
      : out_(out), voice_(std::move(voice)), staff_(staff), showStaff_(showStaff) {}

  void Note(const WrittenEntry& entry, size_t n, int64_t duration) const {
    pugi::xml_node note = out_.Top("note");
    const bool rest = entry.pitches.empty();
    if (n > 0) out_.Child(note, 1, "chord");
    if (rest) {
      out_.Child(note, 1, "rest");
    } else {
      const Pitch& spelled = entry.pitches[n];
      pugi::xml_node pitch = out_.Child(note, 1, "pitch");
      const char step[2] = {spelled.step, '\0'};
      out_.Child(pitch, 2, "step", step);
      if (spelled.alter != 0) out_.Child(pitch, 2, "alter", spelled.alter);
      out_.Child(pitch, 2, "octave", spelled.octave);
      out_.Close(pitch, 1);
    }
    out_.Child(note, 1, "duration", duration);
    const bool tieStop = !rest && entry.tieStops[n];
    const bool tieStart = !rest && entry.pitches[n].tied;
    if (tieStop) out_.Child(note, 1, "tie").append_attribute("type") = "stop";
    if (tieStart) out_.Child(note, 1, "tie").append_attribute("type") = "start";
    out_.Child(note, 1, "voice", voice_.c_str());
    if (const std::optional<NoteType> type = TypeOfDuration(entry.written)) {
      out_.Child(note, 1, "type", type->type);
      for (int dot = 0; dot < type->dots; ++dot) out_.Child(note, 1, "dot");
    }
    if (entry.actual != 0) {
      pugi::xml_node modification = out_.Child(note, 1, "time-modification");
      out_.Child(modification, 2, "actual-notes", entry.actual);
      out_.Child(modification, 2, "normal-notes", entry.normal);
      out_.Close(modification, 1);
    }
    if (showStaff_) out_.Child(note, 1, "staff", staff_);
    Notations(note, entry, n, tieStart, tieStop);
    out_.Close(note, 0);
  }

 private:
  void Notations(pugi::xml_node note, const WrittenEntry& entry, size_t n, bool tieStart, bool tieStop) const {
    // Brackets and articulations belong to the entry, written on its first note.
    const bool marks = n == 0 && (entry.tupletStart || entry.tupletStop || !entry.articulations.empty());
    if (!tieStop && !tieStart && !marks) return;
    pugi::xml_node notations = out_.Child(note, 1, "notations");
    if (tieStop) out_.Child(notations, 2, "tied").append_attribute("type") = "stop";
    if (tieStart) out_.Child(notations, 2, "tied").append_attribute("type") = "start";
    if (n == 0) {
      if (entry.tupletStart) {
        pugi::xml_node tuplet = out_.Child(notations, 2, "tuplet");
        tuplet.append_attribute("type") = "start";
        tuplet.append_attribute("bracket") = "yes";
      }
      if (entry.tupletStop) out_.Child(notations, 2, "tuplet").append_attribute("type") = "stop";
      pugi::xml_node articulations;
      std::vector<const char*> ownNotations;
      for (const int16_t id : entry.articulations) {
        if (id < 1 || static_cast<size_t>(id) > ArticulationKinds.size()) continue;
        const ArticulationKind& kind = ArticulationKinds[static_cast<size_t>(id - 1)];
        if (kind.underNotations) {
          ownNotations.push_back(kind.element);
          continue;
        }
        if (!articulations) articulations = out_.Child(notations, 2, "articulations");
        out_.Child(articulations, 3, kind.element);
      }
      if (articulations) out_.Close(articulations, 2);
      for (const char* element : ownNotations) out_.Child(notations, 2, element);
    }
    out_.Close(notations, 1);
  }

  ElementWriter& out_;
  std::string voice_;
  int16_t staff_;
  bool showStaff_;
};

bool IsVoiceNote(const pugi::xml_node& node, const std::string& voice) {
  return std::strcmp(node.name(), "note") == 0 && VoiceOf(node) == voice;
}

Fraction DurationOf(const pugi::xml_node& node) {
  return ParseDecimal(node.child_value("duration")).value_or(Fraction{});
}

// The time a note moves the cursor by: none for a chord's later notes and
// for grace notes.
Fraction AdvanceOf(const pugi::xml_node& note) {
  if (note.child("chord") || note.child("grace")) return Fraction{};
  return DurationOf(note);
}

bool IsWhitespace(const pugi::xml_node& node) {
  if (node.type() != pugi::node_pcdata) return false;
  const std::string text = node.value();
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

std::string FormatDecimal(const Fraction& value) {
  return value.denominator == 1 ? std::to_string(value.numerator) : std::to_string(value.Floor());
}

void RemoveWithIndent(pugi::xml_node measure, pugi::xml_node node) {
  const pugi::xml_node before = node.previous_sibling();
  if (before && IsWhitespace(before)) measure.remove_child(before);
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
  pugi::xml_node ws = anchor ? measure.insert_child_before(pugi::node_pcdata, anchor) : measure.append_child(pugi::node_pcdata);
  ws.set_value(indent.c_str());
  pugi::xml_node move = anchor ? measure.insert_child_before(time < Fraction{} ? "backup" : "forward", anchor)
                               : measure.append_child(time < Fraction{} ? "backup" : "forward");
  move.append_child("duration").text().set(FormatDecimal(size).c_str());
  return move;
}

// The voice's notes out of the measure; each run of them becomes a forward
// of the time it took, and a forward next to backups is folded into them.
void RemoveVoice(pugi::xml_node measure, const std::string& voice, const std::string& indent) {
  std::vector<pugi::xml_node> children;
  for (pugi::xml_node child : measure.children()) children.push_back(child);
  size_t i = 0;
  while (i < children.size()) {
    if (!IsVoiceNote(children[i], voice)) {
      ++i;
      continue;
    }
    Fraction taken;
    pugi::xml_node after;
    for (; i < children.size(); ++i) {
      if (IsWhitespace(children[i])) continue;
      if (!IsVoiceNote(children[i], voice)) break;
      taken = taken + AdvanceOf(children[i]);
      RemoveWithIndent(measure, children[i]);
    }
    after = i < children.size() ? children[i] : pugi::xml_node();
    // New elements go before the whitespace that leads to the next one, so
    // that each keeps its own line.
    // Fold the run's time into the moves around it.
    Fraction net = taken;
    std::vector<pugi::xml_node> moves;
    for (pugi::xml_node node = after; node; node = node.next_sibling()) {
      if (IsWhitespace(node)) continue;
      const std::string name = node.name();
      if (name != "backup" && name != "forward") break;
      net = name == "forward" ? net + DurationOf(node) : net - DurationOf(node);
      moves.push_back(node);
    }
    pugi::xml_node anchor = after ? after.previous_sibling() : measure.last_child();
    if (!anchor || !IsWhitespace(anchor)) anchor = after;
    if (!moves.empty()) {
      anchor = moves.back().next_sibling();
      for (const pugi::xml_node& move : moves) RemoveWithIndent(measure, move);
      // children still names them; they are skipped as removed below.
      while (i < children.size() && std::find(moves.begin(), moves.end(), children[i]) != moves.end()) ++i;
    }
    if (!(net == Fraction{})) InsertMove(measure, anchor, net, indent);
  }
}

// The time at the end of the measure's last element before its closing
// barlines, where the new notes go.
pugi::xml_node InsertionPoint(pugi::xml_node measure, Fraction& time) {
  pugi::xml_node anchor;
  for (pugi::xml_node node = measure.last_child(); node; node = node.previous_sibling()) {
    if (!IsWhitespace(node) && std::strcmp(node.name(), "barline") != 0) break;
    anchor = node;
  }
  time = Fraction{};
  for (pugi::xml_node node = measure.first_child(); node && node != anchor; node = node.next_sibling()) {
    const std::string name = node.name();
    if (name == "note") time = time + AdvanceOf(node);
    if (name == "forward") time = time + DurationOf(node);
    if (name == "backup") time = time - DurationOf(node);
  }
  return anchor;
}

bool IsTimed(const pugi::xml_node& node) {
  const std::string name = node.name();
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

MeasureDivisions DivisionsOf(const pugi::xml_node& measure, int64_t entering) {
  MeasureDivisions found;
  found.start = found.end = entering;
  bool timed = false;
  Fraction cursor;
  for (const pugi::xml_node node : measure.children()) {
    if (const pugi::xml_node given = DivisionsElement(node)) {
      found.end = DivisionsValue(given, found.end);
      if (timed) found.changesInside = true;
      if (!timed) found.start = found.end;
    }
    timed = timed || IsTimed(node);
    const Fraction quarter(1, found.end);
    for (const char* name : {"duration", "offset"}) {
      for (const pugi::xml_node value : node.children(name)) {
        found.Hold(ParseDecimal(value.text().get()).value_or(Fraction{}) * quarter);
      }
    }
    const std::string name = node.name();
    if (name == "note") cursor = cursor + AdvanceOf(node) * quarter;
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
void CountIn(pugi::xml_node measure, int64_t entering, int64_t divisions, const std::string& indent) {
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
    timed = timed || IsTimed(node);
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
    ElementWriter(measure, measure.first_child(), indent, "").Top("attributes").append_child("divisions").text().set(
        std::to_string(divisions).c_str());
  }
}

// The indentation of the measure's children and one level deeper.
std::pair<std::string, std::string> IndentationOf(const pugi::xml_node& measure) {
  for (pugi::xml_node node = measure.first_child(); node; node = node.next_sibling()) {
    if (IsWhitespace(node) && node.next_sibling().type() == pugi::node_element) {
      const std::string indent = node.value();
      const size_t newline = indent.rfind('\n');
      const std::string parent = newline == std::string::npos ? "" : indent.substr(newline + 1);
      const std::string measureIndent = measure.previous_sibling() && IsWhitespace(measure.previous_sibling())
                                            ? std::string(measure.previous_sibling().value())
                                            : std::string();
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
void FoldTrailingMoves(pugi::xml_node measure, pugi::xml_node& anchor, Fraction& end) {
  for (;;) {
    pugi::xml_node last = anchor ? anchor.previous_sibling() : measure.last_child();
    while (last && IsWhitespace(last)) last = last.previous_sibling();
    const bool move = last && (std::strcmp(last.name(), "forward") == 0 || std::strcmp(last.name(), "backup") == 0);
    if (!move || last.child("voice")) return;
    end = std::strcmp(last.name(), "forward") == 0 ? end - DurationOf(last) : end + DurationOf(last);
    if (anchor == last) anchor = last.next_sibling();
    RemoveWithIndent(measure, last);
  }
}

// The pitches of the last of the entries, which a tie from it would reach on.
std::vector<Pitch> LastPitches(const std::vector<WrittenEntry>& entries) {
  return entries.empty() ? std::vector<Pitch>{} : entries.back().pitches;
}

// The pitches of the layer's last entry in the measure before.
std::vector<Pitch> LastPitchesBefore(const CellId& cell, const Transposition& transposition) {
  if (cell.measure <= 1) return {};
  return LastPitches(HostEntries(cell.staff, static_cast<int16_t>(cell.measure - 1), cell.layer, transposition));
}

// Rewrites the cell's voice, and gives the pitches of its new last entry.
// False, with the error, when its measure cannot be counted in divisions a
// file may hold.
bool RewriteCell(ImportedScore& score, const CellId& cell, std::vector<Pitch>& last, InputError& error) {
  const ScoreStaff& staff = score.staves[static_cast<size_t>(cell.staff - 1)];
  const Part& part = score.parts[staff.part];
  const PartMeasure& measure = part.measures[static_cast<size_t>(cell.measure - 1)];
  const std::string& voice = staff.voices[static_cast<size_t>(cell.layer)];
  std::vector<WrittenEntry> entries = HostEntries(cell.staff, cell.measure, cell.layer, measure.transposition);
  MarkTieStops(entries, LastPitchesBefore(cell, measure.transposition));

  // One divisions for the whole measure, fine enough for every new
  // duration; the measure gives back those it ended with.
  MeasureDivisions found = DivisionsOf(measure.node, measure.entering);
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
  if (recounted) CountIn(measure.node, measure.entering, divisions, indent);
  const int64_t divisionsAtEnd = recounted && found.end != divisions ? found.end : 0;

  RemoveVoice(measure.node, voice, indent);
  Fraction end;
  pugi::xml_node anchor = InsertionPoint(measure.node, end);
  FoldTrailingMoves(measure.node, anchor, end);
  ElementWriter out(measure.node, anchor, indent, step);
  if (!(end == Fraction{})) {
    pugi::xml_node move = out.Top(end > Fraction{} ? "backup" : "forward");
    out.Child(move, 1, "duration", FormatDecimal(end > Fraction{} ? end : Fraction{} - end).c_str());
    out.Close(move, 0);
  }
  const NoteWriter writer(out, voice, staff.staffInPart, part.staffCount > 1);
  for (const WrittenEntry& entry : entries) {
    const Fraction duration = entry.real * Fraction(divisions, QuarterUnits);
    for (size_t n = 0; n < std::max<size_t>(entry.pitches.size(), 1); ++n) writer.Note(entry, n, duration.Floor());
  }
  if (divisionsAtEnd != 0) {
    pugi::xml_node attributes = out.Top("attributes");
    out.Child(attributes, 1, "divisions", divisionsAtEnd);
    out.Close(attributes, 0);
  }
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

// The line marks of the part left without their other end, in the order
// they stand.
std::set<pugi::xml_node> UnpairedLineMarks(const pugi::xml_node& part) {
  std::set<pugi::xml_node> unpaired;
  std::map<std::string, std::vector<pugi::xml_node>> open;
  for (const pugi::xml_node measure : part.children("measure")) {
    for (const pugi::xml_node note : measure.children("note")) {
      for (const pugi::xml_node notations : note.children("notations")) {
        for (const pugi::xml_node mark : notations.children()) {
          if (std::find_if(std::begin(LineMarks), std::end(LineMarks), [&](const char* kind) {
                return std::strcmp(kind, mark.name()) == 0;
              }) == std::end(LineMarks)) {
            continue;
          }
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
  // the file already are left as they were.
  std::vector<std::set<pugi::xml_node>> unpairedBefore;
  for (const Part& part : score.parts) unpairedBefore.push_back(UnpairedLineMarks(part.measures.front().node.parent()));
  std::map<CellId, std::vector<Pitch>> lastPitches;
  for (const CellId& cell : cells) {
    if (!RewriteCell(score, cell, lastPitches[cell], error)) return false;
  }
  for (size_t p = 0; p < score.parts.size(); ++p) {
    for (const pugi::xml_node& mark : UnpairedLineMarks(score.parts[p].measures.front().node.parent())) {
      if (unpairedBefore[p].count(mark) == 0) RemoveMark(mark);
    }
  }
  for (const auto& [cell, tied] : lastPitches) {
    const CellId next{cell.staff, static_cast<int16_t>(cell.measure + 1), cell.layer};
    if (lastPitches.count(next) == 0) EndTiesIntoNextMeasure(score, cell, tied);
  }
  return true;
}

}  // namespace musicxml
