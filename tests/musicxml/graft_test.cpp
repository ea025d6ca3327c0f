// Grafts on our fixtures through the plug-in's entry points: the rewritten
// voices read back with the source's rhythm and the destination's harmony,
// and nothing else in the file changed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/melvio_emulator.h"
#include "musicxml/graft.h"
#include "musicxml/score_file.h"
#include "musicxml/score_time.h"

namespace {

namespace fs = std::filesystem;
using musicxml::CellId;
using musicxml::Fraction;

std::string Fixture(const std::string& name) { return std::string(FIXTURES) + "/" + name; }

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fs::path TemporaryFolder() {
  std::string pattern = (fs::temp_directory_path() / "graft-test-XXXXXX").string();
  EXPECT_NE(mkdtemp(pattern.data()), nullptr);
  return pattern;
}

musicxml::Grafter& LoadedGrafter() {
  static musicxml::Grafter grafter;
  static bool loaded = [] {
    std::string error;
    const bool ok = grafter.LoadPlugin(PluginModule::PathBesideProgram(), error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }();
  EXPECT_TRUE(loaded);
  return grafter;
}

// What a graft left: the file written, and which (part, measure, voice)
// were rewritten.
struct Grafted {
  std::string output;
  std::set<std::tuple<std::string, int, std::string>> rewritten;
};

Grafted Graft(const std::string& input, const std::string& source, const std::string& destination,
              const fs::path& folder, const std::string& name = "grafted.musicxml") {
  musicxml::Grafter& grafter = LoadedGrafter();
  musicxml::InputError error;
  musicxml::Selection from;
  musicxml::Selection to;
  Grafted grafted{(folder / name).string(), {}};
  if (!grafter.Import(input, error) || !grafter.Select(source, from, error) || !grafter.Select(destination, to, error)) {
    ADD_FAILURE() << error.Line();
    return grafted;
  }
  std::string refusal;
  EXPECT_TRUE(grafter.SetSource(from, refusal) && grafter.Create(to, refusal)) << refusal;
  EXPECT_TRUE(grafter.Export(error)) << error.Line();
  const musicxml::ImportedScore& score = grafter.Score();
  for (const CellId& cell : grafter.Changed()) {
    const musicxml::ScoreStaff& staff = score.staves[static_cast<size_t>(cell.staff - 1)];
    grafted.rewritten.insert({score.parts[staff.part].id, cell.measure, staff.voices[static_cast<size_t>(cell.layer)]});
  }
  std::string problem;
  EXPECT_TRUE(musicxml::WriteScoreFile(grafted.output, *score.file.document, problem)) << problem;
  EXPECT_THAT(melvio_emu::Host::Instance().Frames().Problems(), ::testing::IsEmpty());
  return grafted;
}

// A voice of a measure read back from a file, in the host notation.
std::map<std::string, std::string> ReadBack(const std::string& path) {
  musicxml::ImportedScore score;
  musicxml::InputError error;
  std::map<std::string, std::string> cells;
  if (!musicxml::ImportScore(path, score, error)) {
    ADD_FAILURE() << error.Line();
    return cells;
  }
  for (const auto& [cell, source] : score.cells) {
    cells[score.StaffName(cell.staff) + " m" + std::to_string(cell.measure) + " v" + source.voice] =
        melvio_emu::Host::Instance().Frames().Notate(cell.staff, cell.measure, cell.measure, cell.layer);
  }
  return cells;
}

std::string VoiceOf(const pugi::xml_node& note) {
  const std::string voice = note.child_value("voice");
  return voice.empty() ? "1" : voice;
}

// The measure at a position (1, 2, ... by place in the file) of the part, or of
// the first part when none is named.
pugi::xml_node MeasureAt(const musicxml::ScoreFile& file, int position, const char* part = nullptr) {
  const pugi::xml_node parent =
      part != nullptr ? file.Root().find_child_by_attribute("part", "id", part) : file.Root().child("part");
  pugi::xml_node measure = parent.child("measure");
  for (int i = 1; i < position; ++i) measure = measure.next_sibling("measure");
  return measure;
}

// The notes of a voice in a measure, in file order.
std::vector<pugi::xml_node> NotesOf(const pugi::xml_node& measure, const char* voice) {
  std::vector<pugi::xml_node> notes;
  for (const pugi::xml_node note : measure.children("note")) {
    if (VoiceOf(note) == voice) notes.push_back(note);
  }
  return notes;
}

// Everything of a measure but the notes of the voices named, each element
// with the time it stands at: what a rewrite must leave as it was.
// The measure as written, but for the whitespace a removed element leaves.
std::string Squeezed(const pugi::xml_node& measure) {
  std::string text;
  std::istringstream lines(musicxml::SerializeNode(measure));
  for (std::string line; std::getline(lines, line);) {
    if (line.find_first_not_of(' ') != std::string::npos) text += line + "\n";
  }
  return text;
}

std::string Timed(const Fraction& time, const std::string& element) {
  return std::to_string(time.numerator) + "/" + std::to_string(time.denominator) + " " + element;
}

std::vector<std::string> Untouched(const pugi::xml_node& measure, const std::set<std::string>& voices,
                                   Fraction& divisions) {
  std::vector<std::string> kept;
  Fraction time;  // in quarter notes, whatever the divisions
  for (const pugi::xml_node child : measure.children()) {
    if (child.type() != pugi::node_element) continue;
    const std::string name = child.name();
    if (name == "attributes" && child.child("divisions")) {
      divisions = musicxml::ParseDecimal(child.child_value("divisions")).value_or(Fraction{1});
      // Divisions are how durations are counted, not music: compared as times.
      pugi::xml_document copy;
      pugi::xml_node attributes = copy.append_copy(child);
      attributes.remove_child("divisions");
      const auto isElement = [](const pugi::xml_node& node) { return node.type() == pugi::node_element; };
      if (attributes.find_child(isElement)) kept.push_back(Timed(time, musicxml::SerializeNode(attributes)));
      continue;
    }
    const Fraction duration = musicxml::ParseDecimal(child.child_value("duration")).value_or(Fraction{}) *
                              Fraction(divisions.denominator, divisions.numerator);
    if (name == "backup" || name == "forward") {
      time = name == "forward" ? time + duration : time - duration;
      EXPECT_FALSE(time < Fraction{}) << "a backup before the measure's start";
      continue;
    }
    if (!(name == "note" && voices.count(VoiceOf(child)) != 0)) {
      pugi::xml_document copy;
      pugi::xml_node element = copy.append_copy(child);
      if (element.child("duration")) element.child("duration").text().set(Timed(duration, "").c_str());
      kept.push_back(Timed(time, musicxml::SerializeNode(element)));
    }
    if (name == "note" && !child.child("chord") && !child.child("grace")) time = time + duration;
  }
  return kept;
}

// A tie stop on the first note of a voice whose tie start was replaced goes
// with it: "P1 m5 v1" names such a voice, whose stops the comparison takes
// out of the original before comparing.
void EndTies(musicxml::ScoreFile& file, const std::set<std::string>& ended) {
  for (const std::string& name : ended) {
    char part[16] = {};
    int measure = 0;
    char voice[8] = {};
    ASSERT_EQ(std::sscanf(name.c_str(), "%15s m%d v%7s", part, &measure, voice), 3) << name;
    const pugi::xml_node node = MeasureAt(file, measure, part);
    int stops = 0;
    for (pugi::xml_node note : node.children("note")) {
      if (VoiceOf(note) != voice) continue;
      for (pugi::xml_node parent : {note, note.child("notations")}) {
        for (const char* element : {"tie", "tied"}) {
          const pugi::xml_node stop = parent.find_child_by_attribute(element, "type", "stop");
          if (stop && parent.remove_child(stop)) ++stops;
        }
      }
      const auto isElement = [](const pugi::xml_node& child) { return child.type() == pugi::node_element; };
      if (!note.child("notations").find_child(isElement)) note.remove_child("notations");
      break;
    }
    EXPECT_EQ(stops, 2) << name << " had a tie stop and a tied stop";
  }
}

// A rewritten measure moves its cursor only where it must: no move of no
// time, no two moves in a row, and nothing after its closing barline.
void ExpectTidy(const pugi::xml_node& measure, const std::string& name) {
  std::string previous;
  bool closed = false;
  for (const pugi::xml_node child : measure.children()) {
    if (child.type() != pugi::node_element) continue;
    const std::string element = child.name();
    const bool move = element == "backup" || element == "forward";
    if (move) {
      EXPECT_TRUE(Fraction{} < musicxml::ParseDecimal(child.child_value("duration")).value_or(Fraction{}))
          << name << ": a " << element << " of no time";
      EXPECT_FALSE(previous == "backup" || previous == "forward") << name << ": a " << element << " after a " << previous;
    }
    EXPECT_FALSE(closed && element != "barline") << name << ": " << element << " after the closing barline";
    closed = closed || (element == "barline" && std::string(child.attribute("location").value()) == "right");
    previous = element;
  }
}

// Every measure no voice of which was rewritten is unchanged (as the XML library
// writes it, blank lines aside), and in the others only the rewritten
// voices' notes differ; the rest of the document is unchanged.
void ExpectOnlyRewrittenVoicesChanged(const std::string& input, const Grafted& grafted,
                                      const std::set<std::string>& endedTies = {}) {
  musicxml::ScoreFile before;
  musicxml::ScoreFile after;
  musicxml::InputError error;
  ASSERT_TRUE(musicxml::ReadScoreFile(input, before, error)) << error.Line();
  ASSERT_TRUE(musicxml::ReadScoreFile(grafted.output, after, error)) << error.Line();
  EndTies(before, endedTies);
  pugi::xml_node partBefore = before.Root().child("part");
  pugi::xml_node partAfter = after.Root().child("part");
  for (; partBefore; partBefore = partBefore.next_sibling("part"), partAfter = partAfter.next_sibling("part")) {
    ASSERT_TRUE(partAfter);
    const std::string id = partBefore.attribute("id").value();
    pugi::xml_node measureAfter = partAfter.child("measure");
    Fraction divisionsBefore{1};
    Fraction divisionsAfter{1};
    int position = 1;
    for (pugi::xml_node measure = partBefore.child("measure"); measure;
         measure = measure.next_sibling("measure"), measureAfter = measureAfter.next_sibling("measure"), ++position) {
      ASSERT_TRUE(measureAfter);
      std::set<std::string> voices;
      for (const auto& [part, at, voice] : grafted.rewritten) {
        if (part == id && at == position) voices.insert(voice);
      }
      if (voices.empty()) {
        EXPECT_EQ(Squeezed(measureAfter), Squeezed(measure)) << id << " m" << position;
        Untouched(measureAfter, voices, divisionsAfter);
        Untouched(measure, voices, divisionsBefore);
      } else {
        EXPECT_EQ(Untouched(measureAfter, voices, divisionsAfter), Untouched(measure, voices, divisionsBefore))
            << id << " m" << position;
        ExpectTidy(measureAfter, id + " m" + std::to_string(position));
      }
    }
  }
  // Outside the parts: header, part list, credits, as they were.
  for (pugi::xml_node part; (part = before.Root().child("part"));) before.Root().remove_child(part);
  for (pugi::xml_node part; (part = after.Root().child("part"));) after.Root().remove_child(part);
  EXPECT_EQ(musicxml::SerializeDocument(*after.document), musicxml::SerializeDocument(*before.document));
}

struct GraftCase {
  const char* fixture;
  const char* source;
  const char* destination;
  std::map<std::string, std::string> expected;  // voices read back, by "staff m<measure> v<voice>"
  int rewritten;
  std::set<std::string> endedTies = {};  // as EndTies names them
};

class FixtureGraft : public ::testing::TestWithParam<GraftCase> {};

TEST_P(FixtureGraft, TakesTheSourcesRhythmOnTheDestinationsHarmonyAndChangesNothingElse) {
  const GraftCase& graft = GetParam();
  const fs::path folder = TemporaryFolder();
  const std::map<std::string, std::string> original = ReadBack(Fixture(graft.fixture));
  const Grafted grafted = Graft(Fixture(graft.fixture), graft.source, graft.destination, folder);
  EXPECT_EQ(grafted.rewritten.size(), static_cast<size_t>(graft.rewritten));
  const std::map<std::string, std::string> now = ReadBack(grafted.output);
  for (const auto& [cell, notation] : graft.expected) EXPECT_EQ(now.at(cell), notation) << cell;
  // Every voice not rewritten reads back as it was.
  for (const auto& [cell, notation] : original) {
    const std::string& name = cell;  // a lambda may not capture a structured binding in every compiler
    const bool rewritten = std::any_of(grafted.rewritten.begin(), grafted.rewritten.end(), [&](const auto& r) {
      return name.rfind(std::get<0>(r), 0) == 0 &&
             name.find(" m" + std::to_string(std::get<1>(r)) + " v" + std::get<2>(r)) != std::string::npos;
    });
    if (!rewritten) {
      EXPECT_EQ(now.at(cell), notation) << cell;
    }
  }
  ExpectOnlyRewrittenVoicesChanged(Fixture(graft.fixture), grafted, graft.endedTies);
  fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, FixtureGraft,
    ::testing::Values(
        // A pickup counts as measure 1; measure 7's onset at 2.5 beats does not fit.
        GraftCase{"lead_sheet.musicxml", "P1:2", "P1:3-7",
                  {{"P1 m3 v1", "C5 q. C5 e B4 q B4 q"},
                   {"P1 m4 v1", "A4 q. A4 e A4 q F#4 q"},
                   {"P1 m6 v1", "A4 q. A4 e A4 q D4 q"},
                   {"P1 m7 v1", "B4 q. A4 e G4 e A4 q B4 e"}},
                  4},
        // Voices 5 and 6 of the lower staff are its layers 1 and 2; a voice
        // that already has the rhythm (m4, voice 1) is not rewritten.
        GraftCase{"piano.musicxml", "P1/1:1", "P1:2-6",
                  {{"P1/1 m3 v1", "[A4 C5] q. [A4 C5] e [D5 F5] q"},
                   {"P1/1 m3 v2", "r q. r e A4 q"},
                   {"P1/2 m2 v5", "Bb2 q. Bb2 e C3 q"},
                   {"P1/2 m3 v6", "r q C3 q F3 q"},
                   {"P1/2 m6 v6", "C3 q. C3 e r q"},
                   {"P1/1 m4 v1", "[Bb4 D5] q. C5 e [G4 Bb4] q"}},
                  14},
        GraftCase{"string_quartet.musicxml", "P1:1", "P1-P4:2-6",
                  {{"P1 m2 v1", "B5 q@1@3 B5 e B5 e A5 h"},
                   {"P4 m4 v1", "A2 q@1 A2 e A2 e A2 h"},
                   {"P1 m6 v1", "A5 e G5 e F#5 e E5 e D5 h"}},
                  19},
        // Triplets and a tie into a measure the graft leaves.
        GraftCase{"tuplets_ties.musicxml", "P1:1", "P1:2-6",
                  {{"P1 m4 v1", "F5 q. F5 e 3:2{F5 e F5 e F5 e} E5 q"},
                   {"P1 m6 v1", "C5 q.@6 C5 e 3:2{C5 e C5 e C5 e} C5 q"},
                   {"P1 m2 v1", "D5 q@5 3:2{E5 q F5 q G5 q} A5 q~"}},
                  2,
                  // m4's tied E5 is replaced by an untied one: m5's E5 no
                  // longer ends a tie.
                  {"P1 m5 v1"}},
        // The host holds sounding pitches: the clarinet's written D5 is C5.
        GraftCase{"transposing.musicxml", "P1:2", "P1-P2:3-5",
                  {{"P1 m5 v1", "C5 q.@6 C5 e C5 h"},
                   {"P2 m3 v1", "[E4 A4 C5] q. [E4 A4 C5] e [G4 C5 E5] h"},
                   {"P1 m3 v1", "C5 q D5 q E5 h"}},
                  3}));

// The clarinet's new notes are written a major second above the sounding
// pitch, as the rest of its part; the piano's are not.
TEST(TransposingPart, NewNotesAreWrittenInThePartsOwnPitch) {
  const fs::path folder = TemporaryFolder();
  const Grafted grafted = Graft(Fixture("transposing.musicxml"), "P1:2", "P1-P2:3-5", folder);
  musicxml::ScoreFile file;
  musicxml::InputError error;
  ASSERT_TRUE(musicxml::ReadScoreFile(grafted.output, file, error)) << error.Line();
  const auto pitches = [&](const char* part, int position) {
    std::vector<std::string> found;
    for (const pugi::xml_node note : MeasureAt(file, position, part).children("note")) {
      const pugi::xml_node pitch = note.child("pitch");
      found.push_back(std::string(pitch.child_value("step")) + pitch.child_value("alter") + pitch.child_value("octave"));
    }
    return found;
  };
  EXPECT_THAT(pitches("P1", 5), ::testing::ElementsAre("D5", "D5", "D5"));
  EXPECT_THAT(pitches("P2", 5), ::testing::ElementsAre("E4", "G4", "C5", "E4", "G4", "C5", "E4", "G4", "C5"));
  fs::remove_all(folder);
}

// A tie from a rewritten measure into the next is written on both notes,
// as tie and tied; the new notes carry their type, dots and tuplet marks.
TEST(RewrittenVoice, WritesTiesTupletsTypesAndArticulations) {
  const fs::path folder = TemporaryFolder();
  const std::string input = (folder / "tied.musicxml").string();
  std::ofstream(input) << R"(<?xml version="1.0" encoding="UTF-8"?>
<score-partwise version="3.1">
  <part-list><score-part id="P1"><part-name>Oboe</part-name></score-part></part-list>
  <part id="P1">
    <measure number="1">
      <attributes><divisions>3</divisions><time><beats>2</beats><beat-type>4</beat-type></time></attributes>
      <note><pitch><step>G</step><octave>4</octave></pitch><duration>3</duration><voice>1</voice><type>quarter</type>
        <notations><articulations><staccato/></articulations></notations></note>
      <note><pitch><step>A</step><octave>4</octave></pitch><duration>1</duration><voice>1</voice><type>eighth</type>
        <time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes></time-modification>
        <notations><tuplet type="start"/></notations></note>
      <note><pitch><step>A</step><octave>4</octave></pitch><duration>1</duration><voice>1</voice><type>eighth</type>
        <time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes></time-modification></note>
      <note><pitch><step>A</step><octave>4</octave></pitch><duration>1</duration><voice>1</voice><type>eighth</type>
        <tie type="start"/>
        <time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes></time-modification>
        <notations><tied type="start"/><tuplet type="stop"/></notations></note>
    </measure>
    <measure number="2">
      <note><pitch><step>A</step><octave>4</octave></pitch><duration>6</duration><voice>1</voice><type>half</type></note>
    </measure>
    <measure number="3">
      <note><pitch><step>C</step><alter>1</alter><octave>5</octave></pitch><duration>6</duration><tie type="start"/><voice>1</voice><type>half</type>
        <notations><tied type="start"/></notations></note>
    </measure>
    <measure number="4">
      <note><pitch><step>C</step><alter>1</alter><octave>5</octave></pitch><duration>6</duration><tie type="stop"/><voice>1</voice><type>half</type>
        <notations><tied type="stop"/></notations></note>
    </measure>
  </part>
</score-partwise>
)";
  const Grafted grafted = Graft(input, "P1:1", "P1:3-4", folder);
  const std::map<std::string, std::string> now = ReadBack(grafted.output);
  EXPECT_EQ(now.at("P1 m3 v1"), "C#5 q@2 3:2{C#5 e C#5 e C#5 e~}");
  EXPECT_EQ(now.at("P1 m4 v1"), "C#5 q@2 3:2{C#5 e C#5 e C#5 e~}");
  musicxml::ScoreFile file;
  musicxml::InputError error;
  ASSERT_TRUE(musicxml::ReadScoreFile(grafted.output, file, error)) << error.Line();
  const pugi::xml_node third = MeasureAt(file, 3);
  std::vector<pugi::xml_node> notes;
  for (const pugi::xml_node note : third.children("note")) notes.push_back(note);
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_STREQ(notes[0].child_value("type"), "quarter");
  EXPECT_TRUE(notes[0].child("notations").child("articulations").child("staccato"));
  EXPECT_STREQ(notes[0].child_value("duration"), "3");
  EXPECT_FALSE(notes[0].child("staff")) << "a part of one staff names none";
  EXPECT_STREQ(notes[1].child("notations").child("tuplet").attribute("type").value(), "start");
  EXPECT_STREQ(notes[1].child("notations").child("tuplet").attribute("bracket").value(), "yes");
  EXPECT_STREQ(notes[3].child("notations").child("tuplet").attribute("type").value(), "stop");
  EXPECT_STREQ(notes[2].child("time-modification").child_value("actual-notes"), "3");
  EXPECT_STREQ(notes[3].child("tie").attribute("type").value(), "start");
  EXPECT_STREQ(notes[3].child("notations").child("tied").attribute("type").value(), "start");
  // Measure 2's A4 ties on to nothing, so measure 3 begins without a tie
  // stop; measure 4's first note ends the tie begun at the end of measure 3.
  EXPECT_FALSE(notes[0].child("tie"));
  const pugi::xml_node fourth = third.next_sibling("measure").child("note");
  EXPECT_STREQ(fourth.child("tie").attribute("type").value(), "stop");
  EXPECT_STREQ(fourth.child("notations").child("tied").attribute("type").value(), "stop");

  // Measure 3 alone: its new last note still ties C#5 into measure 4, which
  // is left as it was, its tie stop included.
  const Grafted alone = Graft(input, "P1:1", "P1:3", folder, "alone.musicxml");
  EXPECT_EQ(alone.rewritten.size(), 1u);
  ExpectOnlyRewrittenVoicesChanged(input, alone);
  fs::remove_all(folder);
}

// Triplets grafted onto a part whose divisions cannot express them: the
// measure gets finer divisions for its own span, and the next measure is
// read with the old ones.
TEST(RewrittenVoice, RefinesTheDivisionsOfItsMeasureOnly) {
  const fs::path folder = TemporaryFolder();
  const std::string input = (folder / "coarse.musicxml").string();
  std::ofstream(input) << R"(<?xml version="1.0" encoding="UTF-8"?>
<score-partwise version="3.1">
  <part-list><score-part id="P1"><part-name>Flute</part-name></score-part><score-part id="P2"><part-name>Horn</part-name></score-part></part-list>
  <part id="P1">
    <measure number="1">
      <attributes><divisions>3</divisions><time><beats>2</beats><beat-type>4</beat-type></time></attributes>
      <note><pitch><step>E</step><octave>5</octave></pitch><duration>1</duration><voice>1</voice><type>eighth</type>
        <time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes></time-modification></note>
      <note><pitch><step>E</step><octave>5</octave></pitch><duration>1</duration><voice>1</voice><type>eighth</type>
        <time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes></time-modification></note>
      <note><pitch><step>E</step><octave>5</octave></pitch><duration>1</duration><voice>1</voice><type>eighth</type>
        <time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes></time-modification></note>
      <note><pitch><step>F</step><octave>5</octave></pitch><duration>3</duration><voice>1</voice><type>quarter</type></note>
    </measure>
    <measure number="2"><note><rest/><duration>6</duration><voice>1</voice></note></measure>
  </part>
  <part id="P2">
    <measure number="1">
      <attributes><divisions>1</divisions><time><beats>2</beats><beat-type>4</beat-type></time></attributes>
      <note><pitch><step>G</step><octave>3</octave></pitch><duration>2</duration><voice>1</voice><type>half</type></note>
      <direction placement="below"><direction-type><dynamics><p/></dynamics></direction-type></direction>
    </measure>
    <measure number="2">
      <note><pitch><step>A</step><octave>3</octave></pitch><duration>1</duration><voice>1</voice><type>quarter</type></note>
      <note><pitch><step>B</step><octave>3</octave></pitch><duration>1</duration><voice>1</voice><type>quarter</type></note>
    </measure>
  </part>
</score-partwise>
)";
  const Grafted grafted = Graft(input, "P1:1", "P2:1", folder);
  const std::map<std::string, std::string> now = ReadBack(grafted.output);
  EXPECT_EQ(now.at("P2 m1 v1"), "3:2{G3 e G3 e G3 e} G3 q");
  EXPECT_EQ(now.at("P2 m2 v1"), "A3 q B3 q");
  ExpectOnlyRewrittenVoicesChanged(input, grafted);

  // A measure whose divisions change half-way gets finer ones from its start
  // all the same, and the change itself is refined.
  std::string changing = Slurp(input);
  const std::string second = "<note><pitch><step>B</step><octave>3</octave></pitch><duration>1</duration>";
  changing.replace(changing.find(second), second.size(),
                   "<attributes><divisions>4</divisions></attributes>"
                   "<note><pitch><step>B</step><octave>3</octave></pitch><duration>4</duration>");
  // A second voice in sixteenths after the change, which does not fit and
  // must keep its lengths.
  const std::string secondEnd = "</measure>\n  </part>\n</score-partwise>";
  changing.replace(changing.rfind(secondEnd), 10,
                   "<backup><duration>8</duration></backup>"
                   "<note><pitch><step>D</step><octave>3</octave></pitch><duration>1</duration><voice>2</voice><type>16th</type></note>"
                   "<note><pitch><step>D</step><octave>3</octave></pitch><duration>3</duration><voice>2</voice><type>eighth</type><dot/></note>"
                   "<note><pitch><step>D</step><octave>3</octave></pitch><duration>4</duration><voice>2</voice><type>quarter</type></note>"
                   "</measure>");
  const std::string midway = (folder / "midway.musicxml").string();
  std::ofstream(midway) << changing;
  const Grafted refined = Graft(midway, "P1:1", "P2:2", folder, "refined.musicxml");
  EXPECT_EQ(ReadBack(refined.output).at("P2 m2 v1"), "3:2{A3 e A3 e A3 e} B3 q");
  ExpectOnlyRewrittenVoicesChanged(midway, refined);

  // Two voices of one measure rewritten, each needing the finer divisions:
  // the second is written in the divisions the first left.
  std::string twoVoices = Slurp(input);
  const std::string horn = "<note><pitch><step>B</step><octave>3</octave></pitch><duration>1</duration><voice>1</voice><type>quarter</type></note>";
  twoVoices.replace(twoVoices.find(horn), horn.size(),
                    horn + "<backup><duration>2</duration></backup>"
                           "<note><pitch><step>D</step><octave>3</octave></pitch><duration>2</duration><voice>2</voice><type>half</type></note>");
  const std::string voices = (folder / "voices.musicxml").string();
  std::ofstream(voices) << twoVoices;
  const Grafted both = Graft(voices, "P1:1", "P2:2", folder, "both.musicxml");
  EXPECT_EQ(both.rewritten.size(), 2u);
  const std::map<std::string, std::string> read = ReadBack(both.output);
  EXPECT_EQ(read.at("P2 m2 v1"), "3:2{A3 e A3 e A3 e} B3 q");
  EXPECT_EQ(read.at("P2 m2 v2"), "3:2{D3 e D3 e D3 e} D3 q");
  ExpectOnlyRewrittenVoicesChanged(voices, both);
  fs::remove_all(folder);
}

// A measure whose divisions change several times is written in the fewest
// divisions that hold all it holds, not in a common multiple of every one it
// had; one that would need more than a file may hold is refused, and nothing
// of it is to be written.
TEST(RewrittenVoice, CountsItsMeasureInTheFewestDivisionsOrIsRefused) {
  const fs::path folder = TemporaryFolder();
  const auto lower = [](int duration) {
    return "<note><pitch><step>G</step><octave>2</octave></pitch><duration>" + std::to_string(duration) +
           "</duration><voice>5</voice><staff>2</staff></note>";
  };
  const auto divisions = [](int value) {
    return "<attributes><divisions>" + std::to_string(value) + "</divisions></attributes>";
  };
  // The lower staff in quarter notes counted in three divisions, or in
  // notes of one division each (which the host does not hold).
  std::string quarters;
  std::string ticks;
  for (const int each : {10007, 10009, 10037}) {
    quarters += divisions(each) + lower(each);
    ticks += divisions(each) + lower(1) + "<forward><duration>" + std::to_string(each - 1) +
             "</duration><voice>5</voice></forward>";
  }
  for (const std::string& staff2 : {quarters, ticks}) {
    const std::string input = (folder / "divisions.musicxml").string();
    std::ofstream(input)
        << "<?xml version=\"1.0\"?>\n<score-partwise version=\"3.1\"><part-list><score-part id=\"P1\">"
           "<part-name>Piano</part-name></score-part></part-list><part id=\"P1\"><measure number=\"1\">"
           "<attributes><divisions>2</divisions><time><beats>3</beats><beat-type>4</beat-type></time>"
           "<staves>2</staves></attributes>"
           "<note><pitch><step>C</step><octave>4</octave></pitch><duration>3</duration><voice>1</voice><staff>1</staff></note>"
           "<note><pitch><step>D</step><octave>4</octave></pitch><duration>1</duration><voice>1</voice><staff>1</staff></note>"
           "<note><pitch><step>D</step><octave>4</octave></pitch><duration>2</duration><voice>1</voice><staff>1</staff></note>"
           "</measure><measure number=\"2\">"
           "<note><pitch><step>E</step><octave>4</octave></pitch><duration>6</duration><voice>1</voice><staff>1</staff></note>"
           "<backup><duration>6</duration></backup>"
        << staff2
        << "</measure><measure number=\"3\">"
           "<note><pitch><step>F</step><octave>4</octave></pitch><duration>30111</duration><voice>1</voice><staff>1</staff></note>"
           "</measure></part></score-partwise>\n";
    if (staff2 == quarters) {
      const Grafted grafted = Graft(input, "P1/1:1", "P1/1:2", folder);
      EXPECT_EQ(ReadBack(grafted.output).at("P1/1 m2 v1"), "E4 q. E4 e E4 q");
      ExpectOnlyRewrittenVoicesChanged(input, grafted);
      musicxml::ScoreFile file;
      musicxml::InputError error;
      ASSERT_TRUE(musicxml::ReadScoreFile(grafted.output, file, error)) << error.Line();
      EXPECT_STREQ(MeasureAt(file, 2).child("attributes").child_value("divisions"), "2");
      continue;
    }
    musicxml::Grafter& grafter = LoadedGrafter();
    musicxml::InputError error;
    musicxml::Selection from;
    musicxml::Selection to;
    std::string refusal;
    ASSERT_TRUE(grafter.Import(input, error) && grafter.Select("P1/1:1", from, error) &&
                grafter.Select("P1/1:2", to, error))
        << error.Line();
    ASSERT_TRUE(grafter.SetSource(from, refusal) && grafter.Create(to, refusal)) << refusal;
    EXPECT_FALSE(grafter.Export(error));
    EXPECT_EQ(error.place, "part P1, measure 2");
    EXPECT_THAT(error.message, ::testing::HasSubstr("beyond 2147483647"));
  }
  fs::remove_all(folder);
}

// Triplets grafted onto a measure counted in divisions that cannot hold
// them: it is written in the smallest multiple of its own that can, or,
// were that beyond what a file may hold, in the fewest that can.
TEST(RewrittenVoice, IsCountedInAMultipleOfItsDivisionsOrElseTheFewest) {
  const fs::path folder = TemporaryFolder();
  const std::string triplet =
      "<note><pitch><step>E</step><octave>5</octave></pitch><duration>1</duration><voice>1</voice><type>eighth</type>"
      "<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes></time-modification></note>";
  const struct {
    const char* divisions;  // of the destination measure
    const char* written;    // those it is written in
  } cases[] = {{"4", "12"}, {"1000000007", "3"}};
  for (const auto& test : cases) {
    const std::string quarter = std::string("<duration>") + test.divisions + "</duration><voice>1</voice><type>quarter</type></note>";
    const std::string input = (folder / "triplets.musicxml").string();
    std::ofstream(input) << "<?xml version=\"1.0\"?>\n<score-partwise version=\"3.1\"><part-list><score-part id=\"P1\">"
                            "<part-name>Flute</part-name></score-part></part-list><part id=\"P1\"><measure number=\"1\">"
                            "<attributes><divisions>3</divisions><time><beats>2</beats><beat-type>4</beat-type></time></attributes>"
                         << triplet << triplet << triplet
                         << "<note><pitch><step>F</step><octave>5</octave></pitch><duration>3</duration><voice>1</voice>"
                            "<type>quarter</type></note></measure><measure number=\"2\"><attributes><divisions>"
                         << test.divisions << "</divisions></attributes><note><pitch><step>A</step><octave>4</octave></pitch>"
                         << quarter << "<note><pitch><step>B</step><octave>4</octave></pitch>" << quarter
                         << "</measure></part></score-partwise>\n";
    const Grafted grafted = Graft(input, "P1:1", "P1:2", folder);
    EXPECT_EQ(ReadBack(grafted.output).at("P1 m2 v1"), "3:2{A4 e A4 e A4 e} B4 q") << test.divisions;
    musicxml::ScoreFile file;
    musicxml::InputError error;
    ASSERT_TRUE(musicxml::ReadScoreFile(grafted.output, file, error)) << error.Line();
    EXPECT_STREQ(MeasureAt(file, 2).child("attributes").child_value("divisions"), test.written) << test.divisions;
  }
  fs::remove_all(folder);
}

// A destination that does not fit anywhere leaves the file as it was read.
TEST(Graft, NothingFittingWritesTheDocumentBackUnchanged) {
  const fs::path folder = TemporaryFolder();
  const Grafted grafted = Graft(Fixture("lead_sheet.musicxml"), "P1:2", "P1:7", folder, "same.mxl");
  EXPECT_TRUE(grafted.rewritten.empty());
  musicxml::ScoreFile before;
  musicxml::ScoreFile after;
  musicxml::InputError error;
  ASSERT_TRUE(musicxml::ReadScoreFile(Fixture("lead_sheet.musicxml"), before, error));
  ASSERT_TRUE(musicxml::ReadScoreFile(grafted.output, after, error)) << error.Line();
  EXPECT_TRUE(after.compressed);
  EXPECT_EQ(musicxml::SerializeDocument(*after.document), musicxml::SerializeDocument(*before.document));
  fs::remove_all(folder);
}

}  // namespace

namespace {

// Ordinary irregularities of real scores: a pickup, a change of key and of
// time, a grace note, a note crossing to the other staff, a fifth voice on a
// staff, a measure longer than its time signature. They import, and a graft
// over them rewrites what fits and leaves the rest as it was.
TEST(IrregularScore, ImportsAndGraftsWhatFits) {
  const fs::path folder = TemporaryFolder();
  const std::string input = (folder / "irregular.musicxml").string();
  std::ofstream(input) << R"(<?xml version="1.0" encoding="UTF-8"?>
<score-partwise version="3.1">
  <part-list><score-part id="Pno"><part-name>Piano</part-name></score-part></part-list>
  <part id="Pno">
    <measure number="0" implicit="yes">
      <attributes><divisions>2</divisions><key><fifths>1</fifths></key><time><beats>4</beats><beat-type>4</beat-type></time><staves>2</staves></attributes>
      <note><pitch><step>D</step><octave>4</octave></pitch><duration>2</duration><voice>1</voice><type>quarter</type><staff>1</staff></note>
    </measure>
    <measure number="1">
      <note><pitch><step>G</step><octave>4</octave></pitch><duration>3</duration><voice>1</voice><type>quarter</type><dot/><staff>1</staff></note>
      <note><grace slash="yes"/><pitch><step>B</step><octave>4</octave></pitch><voice>1</voice><type>16th</type><staff>1</staff></note>
      <note><pitch><step>A</step><octave>4</octave></pitch><duration>1</duration><voice>1</voice><type>eighth</type><staff>1</staff></note>
      <note><pitch><step>B</step><octave>4</octave></pitch><duration>4</duration><voice>1</voice><type>half</type><staff>1</staff></note>
      <backup><duration>8</duration></backup>
      <note><pitch><step>G</step><octave>2</octave></pitch><duration>8</duration><voice>5</voice><type>whole</type><staff>2</staff></note>
    </measure>
    <measure number="2">
      <note><grace/><pitch><step>F</step><alter>1</alter><octave>5</octave></pitch><voice>1</voice><type>eighth</type><staff>1</staff></note>
      <note><pitch><step>G</step><octave>5</octave></pitch><duration>4</duration><voice>1</voice><type>half</type><staff>1</staff></note>
      <note><pitch><step>D</step><octave>4</octave></pitch><duration>4</duration><voice>1</voice><type>half</type><staff>2</staff></note>
      <backup><duration>8</duration></backup>
      <note><pitch><step>D</step><octave>3</octave></pitch><duration>8</duration><voice>5</voice><type>whole</type><staff>2</staff></note>
      <backup><duration>8</duration></backup>
      <note><rest/><duration>8</duration><voice>6</voice><staff>2</staff></note>
      <backup><duration>8</duration></backup>
      <note><rest/><duration>8</duration><voice>7</voice><staff>2</staff></note>
      <backup><duration>8</duration></backup>
      <note><rest/><duration>8</duration><voice>8</voice><staff>2</staff></note>
      <backup><duration>8</duration></backup>
      <note><pitch><step>B</step><octave>1</octave></pitch><duration>8</duration><voice>9</voice><type>whole</type><staff>2</staff></note>
    </measure>
    <measure number="3">
      <attributes><key><fifths>-3</fifths></key><time><beats>3</beats><beat-type>4</beat-type></time></attributes>
      <note><pitch><step>A</step><alter>-1</alter><octave>4</octave></pitch><duration>6</duration><voice>1</voice><type>half</type><dot/><staff>1</staff></note>
      <backup><duration>6</duration></backup>
      <note><pitch><step>E</step><alter>-1</alter><octave>3</octave></pitch><duration>6</duration><voice>5</voice><type>half</type><dot/><staff>2</staff></note>
    </measure>
    <measure number="4">
      <note><pitch><step>B</step><alter>-1</alter><octave>4</octave></pitch><duration>8</duration><voice>1</voice><type>whole</type><staff>1</staff></note>
      <backup><duration>8</duration></backup>
      <note><pitch><step>E</step><alter>-1</alter><octave>2</octave></pitch><duration>6</duration><voice>5</voice><type>half</type><dot/><staff>2</staff></note>
    </measure>
  </part>
</score-partwise>
)";
  // Measure 2 (the first after the pickup) of the upper staff onto measures
  // 3-5 of both staves: measure 4 (3/4) is shorter than the source and is
  // left; the voices of measure 3 take the rhythm (the cross-staff note is
  // voice 1's harmony); the fifth voice
  // of the lower staff (voice 9) has no layer and stays as it was.
  const Grafted grafted = Graft(input, "Pno/1:2", "Pno:3-5", folder);
  const std::map<std::string, std::string> now = ReadBack(grafted.output);
  EXPECT_EQ(now.at("Pno/1 m3 v1"), "G5 q. G5 e D4 h");
  EXPECT_EQ(now.at("Pno/2 m3 v5"), "D3 q. D3 e D3 h");
  EXPECT_EQ(now.at("Pno/2 m3 v6"), "r q. r e r h");
  EXPECT_EQ(now.at("Pno/1 m4 v1"), "Ab4 h.");
  EXPECT_EQ(now.at("Pno/1 m5 v1"), "Bb4 q. Bb4 e Bb4 h");
  // Measure 5, still in 3/4: the upper voice's whole note overfills it and
  // takes the rhythm, the lower voice's dotted half is shorter than the
  // source and is left.
  EXPECT_EQ(now.at("Pno/2 m5 v5"), "Eb2 h.");
  ExpectOnlyRewrittenVoicesChanged(input, grafted);

  musicxml::ScoreFile file;
  musicxml::InputError error;
  ASSERT_TRUE(musicxml::ReadScoreFile(grafted.output, file, error)) << error.Line();
  const pugi::xml_node third = MeasureAt(file, 3);
  int voice9 = 0;
  for (const pugi::xml_node note : third.children("note")) voice9 += std::string(note.child_value("voice")) == "9";
  EXPECT_EQ(voice9, 1) << "a voice without a layer is kept";
  // Grace notes are no part of the rhythm: measure 3 loses its own, and
  // neither it nor measure 5 takes the source's.
  for (const int rewritten : {3, 5}) {
    for (const pugi::xml_node& note : NotesOf(MeasureAt(file, rewritten), "1")) {
      EXPECT_FALSE(note.child("grace")) << "m" << rewritten << ": " << musicxml::SerializeNode(note);
    }
  }
  fs::remove_all(folder);
}

// A note that names no staff is on staff 1, whichever staff its voice was on
// in the measures before: it is read there and written back there.
TEST(IrregularScore, AVoiceIsOnTheStaffItsNotesNameInEachMeasure) {
  const fs::path folder = TemporaryFolder();
  const std::string input = (folder / "wandering.musicxml").string();
  std::ofstream(input) << R"(<?xml version="1.0" encoding="UTF-8"?>
<score-partwise version="3.1">
  <part-list><score-part id="Pno"><part-name>Piano</part-name></score-part></part-list>
  <part id="Pno">
    <measure number="1">
      <attributes><divisions>2</divisions><time><beats>2</beats><beat-type>4</beat-type></time><staves>2</staves></attributes>
      <note><pitch><step>G</step><octave>4</octave></pitch><duration>3</duration><voice>1</voice><type>quarter</type><dot/><staff>1</staff></note>
      <note><pitch><step>A</step><octave>4</octave></pitch><duration>1</duration><voice>1</voice><type>eighth</type><staff>1</staff></note>
      <backup><duration>4</duration></backup>
      <note><pitch><step>C</step><octave>3</octave></pitch><duration>4</duration><voice>2</voice><type>half</type><staff>2</staff></note>
    </measure>
    <measure number="2">
      <note><pitch><step>B</step><octave>4</octave></pitch><duration>4</duration><voice>1</voice><type>half</type><staff>1</staff></note>
      <backup><duration>4</duration></backup>
      <note><pitch><step>E</step><octave>4</octave></pitch><duration>4</duration><voice>2</voice><type>half</type></note>
    </measure>
  </part>
</score-partwise>
)";
  const Grafted grafted = Graft(input, "Pno/1:1", "Pno:2", folder);
  const std::map<std::string, std::string> now = ReadBack(grafted.output);
  EXPECT_THAT(now, ::testing::Contains(std::pair<const std::string, std::string>("Pno/1 m2 v2", "E4 q. E4 e")));
  EXPECT_THAT(now, ::testing::Contains(std::pair<const std::string, std::string>("Pno/2 m1 v2", "C3 h")));
  musicxml::ScoreFile file;
  musicxml::InputError error;
  ASSERT_TRUE(musicxml::ReadScoreFile(grafted.output, file, error)) << error.Line();
  for (const pugi::xml_node& note : NotesOf(MeasureAt(file, 2), "2")) {
    EXPECT_THAT(note.child_value("staff"), ::testing::AnyOf(::testing::StrEq(""), ::testing::StrEq("1")))
        << musicxml::SerializeNode(note);
  }
  ExpectOnlyRewrittenVoicesChanged(input, grafted);
  fs::remove_all(folder);
}

}  // namespace

namespace {

// A slur from a replaced note into a measure left as it was loses its other
// end too; a slur end the file had without a partner is not ours to mend.
TEST(RewrittenVoice, TakesTheOtherEndOfItsSlursAlong) {
  const fs::path folder = TemporaryFolder();
  const std::string input = (folder / "slurred.musicxml").string();
  std::ofstream(input) << R"(<?xml version="1.0" encoding="UTF-8"?>
<score-partwise version="3.1">
  <part-list><score-part id="P1"><part-name>Cello</part-name></score-part></part-list>
  <part id="P1">
    <measure number="1">
      <attributes><divisions>2</divisions><time><beats>2</beats><beat-type>4</beat-type></time></attributes>
      <note><pitch><step>C</step><octave>3</octave></pitch><duration>3</duration><voice>1</voice><type>quarter</type><dot/></note>
      <note><pitch><step>D</step><octave>3</octave></pitch><duration>1</duration><voice>1</voice><type>eighth</type></note>
    </measure>
    <measure number="2">
      <note><pitch><step>E</step><octave>3</octave></pitch><duration>4</duration><voice>1</voice><type>half</type>
        <notations><slur type="start" number="1"/></notations></note>
    </measure>
    <measure number="3">
      <note><pitch><step>F</step><octave>3</octave></pitch><duration>1</duration><voice>1</voice><type>eighth</type>
        <notations><slur type="stop" number="1"/></notations></note>
      <note><pitch><step>G</step><octave>3</octave></pitch><duration>3</duration><voice>1</voice><type>quarter</type><dot/>
        <notations><slur type="stop" number="2"/></notations></note>
    </measure>
  </part>
</score-partwise>
)";
  const Grafted grafted = Graft(input, "P1:1", "P1:2-3", folder);
  EXPECT_EQ(ReadBack(grafted.output).at("P1 m2 v1"), "E3 q. E3 e");
  musicxml::ScoreFile file;
  musicxml::InputError error;
  ASSERT_TRUE(musicxml::ReadScoreFile(grafted.output, file, error)) << error.Line();
  const pugi::xml_node third = MeasureAt(file, 3);
  const pugi::xml_node f3 = third.child("note");
  const pugi::xml_node g3 = f3.next_sibling("note");
  EXPECT_FALSE(f3.child("notations")) << "the slur's start was replaced";
  EXPECT_STREQ(g3.child("notations").child("slur").attribute("number").value(), "2");
  fs::remove_all(folder);
}

// The first note after a rewritten measure loses the tie stops whose start
// was replaced, and a notations element only when that emptied it.
TEST(RewrittenVoice, RemovesOnlyTheNotationsItsTieStopsEmptied) {
  const fs::path folder = TemporaryFolder();
  const std::string head = "<note><pitch><step>E</step><octave>3</octave></pitch><duration>4</duration>";
  const std::string tail = "<voice>1</voice><type>half</type>";
  const struct {
    bool tied;              // measure 2's half note ties into measure 3
    std::string notations;  // on measure 3's first note
    std::string expected;   // what is left of them
  } cases[] = {
      {false, "<notations/>", "<notations/>"},
      {true, "<notations><tied type=\"stop\"/><fermata/></notations>", "<notations><fermata/></notations>"},
      {true, "<notations/><notations><tied type=\"stop\"/></notations>", "<notations/>"},
  };
  for (const auto& test : cases) {
    const std::string input = (folder / "stops.musicxml").string();
    std::ofstream(input) << "<?xml version=\"1.0\"?>\n<score-partwise version=\"3.1\"><part-list><score-part id=\"P1\">"
                            "<part-name>Cello</part-name></score-part></part-list><part id=\"P1\"><measure number=\"1\">"
                            "<attributes><divisions>2</divisions><time><beats>2</beats><beat-type>4</beat-type></time></attributes>"
                            "<note><pitch><step>C</step><octave>3</octave></pitch><duration>3</duration><voice>1</voice><type>quarter</type><dot/></note>"
                            "<note><pitch><step>D</step><octave>3</octave></pitch><duration>1</duration><voice>1</voice><type>eighth</type></note>"
                            "</measure><measure number=\"2\">"
                         << head << (test.tied ? "<tie type=\"start\"/>" : "") << tail
                         << (test.tied ? "<notations><tied type=\"start\"/></notations>" : "")
                         << "</note></measure><measure number=\"3\">" << head
                         << (test.tied ? "<tie type=\"stop\"/>" : "") << tail << test.notations
                         << "</note></measure></part></score-partwise>\n";
    const Grafted grafted = Graft(input, "P1:1", "P1:2", folder);
    ASSERT_EQ(grafted.rewritten.size(), 1u) << test.notations;
    musicxml::ScoreFile file;
    musicxml::InputError error;
    ASSERT_TRUE(musicxml::ReadScoreFile(grafted.output, file, error)) << error.Line();
    EXPECT_EQ(musicxml::SerializeNode(MeasureAt(file, 3).child("note")), head + tail + test.expected + "</note>")
        << test.notations;
  }
  fs::remove_all(folder);
}

}  // namespace

namespace {

bool TieStops(const pugi::xml_node& note) {
  return note.find_child_by_attribute("tie", "type", "stop") &&
         note.child("notations").find_child_by_attribute("tied", "type", "stop");
}

// A tie between two new notes of one measure is written on both, and an
// accent once on its chord; a chord
// tied into the measure after, whose start was replaced, ends no tie on any
// of its notes; the other voice's forward stays where it was, and the
// rewritten measure has no blank lines.
TEST(RewrittenVoice, TiesWithinTheMeasureAndChordsTiedOnward) {
  const fs::path folder = TemporaryFolder();
  const std::string input = (folder / "chords.musicxml").string();
  // A note with its chord mark, its tie (as tie and tied) and its
  // articulations where the schema puts them.
  const auto note = [](const char* pitch, int duration, const char* voice, bool chord = false, const char* tie = "",
                       const char* articulations = "") {
    std::string xml = std::string("<note>") + (chord ? "<chord/>" : "") + "<pitch><step>" + pitch[0] +
                      "</step><octave>" + (pitch + 1) + "</octave></pitch><duration>" + std::to_string(duration) +
                      "</duration>";
    if (*tie != '\0') xml += std::string("<tie type=\"") + tie + "\"/>";
    xml += std::string("<voice>") + voice + "</voice>";
    if (*tie != '\0' || *articulations != '\0') {
      xml += "<notations>";
      if (*tie != '\0') xml += std::string("<tied type=\"") + tie + "\"/>";
      if (*articulations != '\0') xml += std::string("<articulations>") + articulations + "</articulations>";
      xml += "</notations>";
    }
    return xml + "</note>\n      ";
  };
  std::ofstream(input) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"3.1\">\n"
                          "  <part-list><score-part id=\"P1\"><part-name>Organ</part-name></score-part></part-list>\n"
                          "  <part id=\"P1\">\n    <measure number=\"1\">\n"
                          "      <attributes><divisions>2</divisions><time><beats>4</beats><beat-type>4</beat-type></time></attributes>\n      "
                       << note("G4", 2, "1", false, "start", "<accent/>") << note("G4", 2, "1", false, "stop")
                       << note("G4", 4, "1") << "</measure>\n    <measure number=\"2\">\n      "
                       << note("C5", 8, "1", false, "start") << note("E5", 8, "1", true, "start")
                       << "<backup><duration>8</duration></backup>\n      <note><rest/><duration>1</duration><voice>2</voice></note>\n      "
                       << note("C4", 2, "2")
                       << "<forward><duration>5</duration><voice>2</voice></forward>\n    </measure>\n"
                          "    <measure number=\"3\">\n      "
                       << note("C5", 8, "1", false, "stop") << note("E5", 8, "1", true, "stop")
                       << "</measure>\n  </part>\n</score-partwise>\n";
  const Grafted grafted = Graft(input, "P1:1", "P1:2", folder);
  ASSERT_EQ(grafted.rewritten.size(), 1u);
  EXPECT_EQ(ReadBack(grafted.output).at("P1 m2 v1"), "[C5 E5] q~@1 [C5 E5] q [C5 E5] h");

  musicxml::ScoreFile file;
  musicxml::InputError error;
  ASSERT_TRUE(musicxml::ReadScoreFile(grafted.output, file, error)) << error.Line();
  const pugi::xml_node second = MeasureAt(file, 2);
  const std::vector<pugi::xml_node> rewritten = NotesOf(second, "1");
  ASSERT_EQ(rewritten.size(), 6u);
  for (size_t n = 0; n < rewritten.size(); ++n) {
    EXPECT_EQ(TieStops(rewritten[n]), n == 2 || n == 3) << "note " << n;
    // The accent belongs to the chord, written once on its first note.
    EXPECT_EQ(static_cast<bool>(rewritten[n].child("notations").child("articulations")), n == 0) << "note " << n;
  }
  for (const pugi::xml_node& onward : NotesOf(second.next_sibling("measure"), "1")) {
    EXPECT_FALSE(onward.child("tie") || onward.child("notations")) << musicxml::SerializeNode(onward);
  }
  EXPECT_TRUE(second.find_child([](const pugi::xml_node& node) {
    return std::string(node.name()) == "forward" && std::string(node.child_value("voice")) == "2";
  })) << "voice 2's forward";
  EXPECT_THAT(musicxml::SerializeNode(second), ::testing::Not(::testing::ContainsRegex("\n *\n")));
  fs::remove_all(folder);
}

// A flute in 2/4 whose measure 1 is a source of a dotted quarter and an
// eighth, and whose measure 2 holds what is given.
std::string FluteSourceAnd(const std::string& secondMeasure) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<score-partwise version="3.1">
  <part-list><score-part id="P1"><part-name>Flute</part-name></score-part></part-list>
  <part id="P1">
    <measure number="1">
      <attributes><divisions>2</divisions><time><beats>2</beats><beat-type>4</beat-type></time></attributes>
      <note><pitch><step>C</step><octave>5</octave></pitch><duration>3</duration><voice>1</voice><type>quarter</type><dot/></note>
      <note><pitch><step>D</step><octave>5</octave></pitch><duration>1</duration><voice>1</voice><type>eighth</type></note>
    </measure>
    <measure number="2">
      )" + secondMeasure + R"(
    </measure>
  </part>
</score-partwise>
)";
}

// The new notes stay outside the document until it is written, each in its
// place as a processing instruction of a name drawn at random for the run:
// the file's own instructions, even ones named as such a stand-in might be,
// are written back as they were.
TEST(RewrittenVoice, LeavesTheFilesOwnProcessingInstructionsAsTheyWere) {
  const fs::path folder = TemporaryFolder();
  const std::string input = (folder / "instructions.musicxml").string();
  const std::vector<std::string> instructions = {"<?rg-0000000000000000 0?>", "<?rg-ffffffffffffffff?>",
                                                 "<?rhythmgraft 0?>"};
  std::ofstream(input) << FluteSourceAnd(instructions[0] + R"(
      <note><pitch><step>E</step><octave>5</octave></pitch><duration>4</duration><voice>1</voice><type>half</type></note>
      )" + instructions[1] + instructions[2]);
  const Grafted grafted = Graft(input, "P1:1", "P1:2", folder);
  EXPECT_EQ(ReadBack(grafted.output).at("P1 m2 v1"), "E5 q. E5 e");
  const std::string written = Slurp(grafted.output);
  for (const std::string& instruction : instructions) EXPECT_THAT(written, ::testing::HasSubstr(instruction));
  fs::remove_all(folder);
}

// A rewritten voice's new notes go back to the measure's start from where
// a reader of the measure stands at its end, as the import reads it: a
// backup beyond the measure's start takes it back to the start only, and a
// chord note after a note of another voice is a note of its own, one after
// a note of its voice part of its chord however the voice is interrupted.
TEST(RewrittenVoice, GoesBackFromWhereAReaderOfItsMeasureStands) {
  const struct {
    const char* name;
    const char* measure;
    std::map<std::string, std::string> expected;
  } cases[] = {
      {"a backup beyond the measure's start",
       R"(<note><pitch><step>E</step><octave>5</octave></pitch><duration>4</duration><voice>1</voice><type>half</type></note>
      <backup><duration>6</duration></backup>
      <note><pitch><step>G</step><octave>4</octave></pitch><duration>4</duration><voice>2</voice><type>half</type></note>)",
       {{"P1 m2 v1", "E5 q. E5 e"}, {"P1 m2 v2", "G4 q. G4 e"}}},
      {"a chord note after a note of another voice",
       R"(<note><pitch><step>E</step><octave>5</octave></pitch><duration>4</duration><voice>1</voice><type>half</type></note>
      <note><chord/><pitch><step>G</step><octave>4</octave></pitch><duration>4</duration><voice>2</voice><type>half</type></note>)",
       {{"P1 m2 v1", "E5 q. E5 e"}, {"P1 m2 v2", "r h G4 h"}}},
      {"a chord note of its own voice after a direction",
       R"(<note><pitch><step>E</step><octave>5</octave></pitch><duration>4</duration><voice>1</voice><type>half</type></note>
      <direction><direction-type><dynamics><p/></dynamics></direction-type></direction>
      <note><chord/><pitch><step>G</step><octave>5</octave></pitch><duration>4</duration><voice>1</voice><type>half</type></note>
      <backup><duration>4</duration></backup>
      <note><pitch><step>G</step><octave>4</octave></pitch><duration>2</duration><voice>2</voice><type>quarter</type></note>
      <note><pitch><step>A</step><octave>4</octave></pitch><duration>2</duration><voice>2</voice><type>quarter</type></note>)",
       {{"P1 m2 v1", "[E5 G5] q. [E5 G5] e"}, {"P1 m2 v2", "G4 q A4 q"}}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const fs::path folder = TemporaryFolder();
    const std::string input = (folder / "irregular.musicxml").string();
    std::ofstream(input) << FluteSourceAnd(test.measure);
    const std::map<std::string, std::string> read = ReadBack(Graft(input, "P1:1", "P1:2", folder).output);
    for (const auto& [cell, music] : test.expected) EXPECT_EQ(read.at(cell), music) << cell;
    fs::remove_all(folder);
  }
}

// A tuplet of notes of two values says in what value it is counted, on the
// notes of the other value (a quarter in a triplet of eighths): read again,
// it is the tuplet it was, not one its notes do not fill.
TEST(RewrittenVoice, CountsATupletOfTwoValuesInItsOwn) {
  const fs::path folder = TemporaryFolder();
  const std::string input = (folder / "triplet.musicxml").string();
  std::ofstream(input) << R"(<?xml version="1.0" encoding="UTF-8"?>
<score-partwise version="3.1">
  <part-list><score-part id="P1"><part-name>Flute</part-name></score-part></part-list>
  <part id="P1">
    <measure number="1">
      <attributes><divisions>3</divisions><time><beats>2</beats><beat-type>4</beat-type></time></attributes>
      <note><pitch><step>C</step><octave>5</octave></pitch><duration>2</duration><voice>1</voice><type>quarter</type>
        <time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes><normal-type>eighth</normal-type></time-modification>
        <notations><tuplet type="start"/></notations></note>
      <note><pitch><step>D</step><octave>5</octave></pitch><duration>1</duration><voice>1</voice><type>eighth</type>
        <time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes></time-modification>
        <notations><tuplet type="stop"/></notations></note>
      <note><pitch><step>E</step><octave>5</octave></pitch><duration>3</duration><voice>1</voice><type>quarter</type></note>
    </measure>
    <measure number="2">
      <note><pitch><step>G</step><octave>4</octave></pitch><duration>6</duration><voice>1</voice><type>half</type></note>
    </measure>
  </part>
</score-partwise>
)";
  const Grafted grafted = Graft(input, "P1:1", "P1:2", folder);
  const std::map<std::string, std::string> read = ReadBack(grafted.output);
  EXPECT_EQ(read.at("P1 m2 v1"), "3:2{G4 q G4 e} G4 q");
  fs::remove_all(folder);
}

// The writer finds the stand-ins of the held notes in what the XML library
// hands it piece by piece, a stand-in now and then split between two
// pieces: every rewritten voice of a score of thousands of measures reads
// back as the host held it.
TEST(RewrittenVoice, EveryVoiceOfALongScoreReadsBackAsTheHostHeldIt) {
  const fs::path folder = TemporaryFolder();
  const std::string input = (folder / "long.musicxml").string();
  constexpr int Measures = 3000;
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<score-partwise version="3.1">
  <part-list><score-part id="P1"><part-name>Flute</part-name></score-part></part-list>
  <part id="P1">
    <measure number="1">
      <attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time></attributes>
      <note><pitch><step>C</step><octave>5</octave></pitch><duration>2</duration><voice>1</voice><type>half</type><notations><articulations><accent/></articulations></notations></note>
      <note><pitch><step>D</step><octave>5</octave></pitch><duration>2</duration><voice>1</voice><type>half</type></note>
    </measure>
)";
  for (int measure = 2; measure <= Measures; ++measure) {
    xml +=
        "    <measure number=\"" + std::to_string(measure) + "\"><note><pitch><step>" + "CDEFGAB"[measure % 7] +
        "</step><octave>4</octave></pitch><duration>4</duration><voice>1</voice><type>whole</type></note></measure>\n";
  }
  std::ofstream(input) << xml << "  </part>\n</score-partwise>\n";
  const Grafted grafted = Graft(input, "P1:1", "P1:2-" + std::to_string(Measures), folder);
  EXPECT_EQ(grafted.rewritten.size(), static_cast<size_t>(Measures - 1));
  std::map<std::string, std::string> held;
  for (int16_t measure = 2; measure <= Measures; ++measure) {
    held["P1 m" + std::to_string(measure) + " v1"] =
        melvio_emu::Host::Instance().Frames().Notate(1, measure, measure, 0);
  }
  std::map<std::string, std::string> read = ReadBack(grafted.output);
  read.erase("P1 m1 v1");
  EXPECT_EQ(read, held);
  fs::remove_all(folder);
}

}  // namespace
