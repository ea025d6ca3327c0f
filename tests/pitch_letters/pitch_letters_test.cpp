// Notes spelled under the key of their measure: pitches a musician writes in
// every key of the circle of fifths, stored by the emulated host relative to
// the key and spelled back by the framework; and displacements under clefs
// and transposing staves.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/melvio_emulator.h"
#include "framework/entries.h"
#include "framework/score.h"
#include "tests/support/emulated_host.h"

namespace {

using melvio_emu::MeasureTag;
using melvio_emu::RecordKey;

// The letter and alteration a musician reads off a written pitch ("F#4",
// "Bb3", "G##3").
struct Spelling {
  char letter;
  int16_t alteration;

  friend bool operator==(const Spelling&, const Spelling&) = default;
};

void PrintTo(const Spelling& s, std::ostream* os) { *os << s.letter << (s.alteration >= 0 ? "+" : "") << s.alteration; }

std::vector<Spelling> Written(std::string_view pitches) {
  std::vector<Spelling> spellings;
  size_t at = 0;
  while (at < pitches.size()) {
    const size_t end = std::min(pitches.find(' ', at), pitches.size());
    const std::string_view pitch = pitches.substr(at, end - at);
    int16_t alteration = 0;
    for (const char c : pitch.substr(1)) alteration = static_cast<int16_t>(alteration + (c == '#') - (c == 'b'));
    spellings.push_back({pitch[0], alteration});
    at = end + 1;
  }
  return spellings;
}

class PitchLettersTest : public EmulatedHostTest {
 protected:
  void SetUp() override {
    EmulatedHostTest::SetUp();
    host().OpenDocument({.staves = {1, 2}, .measureCount = 4});
  }

  // The chord of measure 1, staff 1, as the host stores it.
  static QXENTRY StoredChord(int16_t measure = 1) {
    const std::vector<QXENTRY> entries = host().Frames().Entries(1, measure, 0);
    EXPECT_EQ(entries.size(), 1u);
    return entries.empty() ? QXENTRY{} : entries[0];
  }

  static std::vector<Spelling> Spelled(QXENTRY& record, int16_t measure = 1) {
    MCNoteEntry entry(&record, measure, 1);
    std::vector<Spelling> spellings;
    for (int16_t i = 0; i < entry.GetNoteCount(); ++i) {
      const MCNote* note = entry.GetNoteAt(i);
      spellings.push_back({note->CalcPitchChar(), note->CalcPitchRaiseLower()});
    }
    return spellings;
  }
};

// Each key with its scale and pitches against the key signature, as a
// musician writes them. The chord holds at most 12 notes.
TEST_F(PitchLettersTest, EveryKeySpellsWhatWasWritten) {
  const struct {
    const char* key;
    const char* pitches;
  } cases[] = {
      // Major keys, sharps.
      {"C", "C4 D4 E4 F4 G4 A4 B4 F#4 Bb3 C5 B2"},
      {"G", "G3 A3 B3 C4 D4 E4 F#4 F4 Cb4"},
      {"D", "D4 E4 F#4 G4 A4 B4 C#5 F4 C5 G#4"},
      {"A", "A3 B3 C#4 D4 E4 F#4 G#4 G4 Fb4"},
      {"E", "E4 F#4 G#4 A4 B4 C#5 D#5 D5 A#4"},
      {"B", "B3 C#4 D#4 E4 F#4 G#4 A#4 A4 F##4"},
      {"F#", "F#4 G#4 A#4 B4 C#5 D#5 E#5 E5 F4"},
      {"C#", "C#4 D#4 E#4 F#4 G#4 A#4 B#4 B4 C4 E4"},
      // Major keys, flats.
      {"F", "F4 G4 A4 Bb4 C5 D5 E5 B4 Eb4"},
      {"Bb", "Bb3 C4 D4 Eb4 F4 G4 A4 E4 B3"},
      {"Eb", "Eb4 F4 G4 Ab4 Bb4 C5 D5 A4 Db4"},
      {"Ab", "Ab3 Bb3 C4 Db4 Eb4 F4 G4 D4 Gb3"},
      {"Db", "Db4 Eb4 F4 Gb4 Ab4 Bb4 C5 G4 D4"},
      {"Gb", "Gb4 Ab4 Bb4 Cb5 Db5 Eb5 F5 C5 Fb4"},
      {"Cb", "Cb4 Db4 Eb4 Fb4 Gb4 Ab4 Bb4 F4 Bbb3"},
      // Minor keys, with their raised sixth and seventh.
      {"Am", "A3 B3 C4 D4 E4 F4 G4 F#4 G#4"},
      {"Em", "E4 F#4 G4 A4 B4 C5 D5 C#5 D#5"},
      {"Bm", "B3 C#4 D4 E4 F#4 G4 A4 G#4 A#4"},
      {"F#m", "F#4 G#4 A4 B4 C#5 D5 E5 D#5 E#5"},
      {"C#m", "C#4 D#4 E4 F#4 G#4 A4 B4 A#4 B#4"},
      {"G#m", "G#3 A#3 B3 C#4 D#4 E4 F#4 E#4 F##4"},
      {"D#m", "D#4 E#4 F#4 G#4 A#4 B4 C#5 B#4 C##5"},
      {"A#m", "A#3 B#3 C#4 D#4 E#4 F#4 G#4 F##4 G##4"},
      {"Dm", "D4 E4 F4 G4 A4 Bb4 C5 B4 C#5"},
      {"Gm", "G3 A3 Bb3 C4 D4 Eb4 F4 E4 F#4"},
      {"Cm", "C4 D4 Eb4 F4 G4 Ab4 Bb4 A4 B4"},
      {"Fm", "F4 G4 Ab4 Bb4 C5 Db5 Eb5 D5 E5"},
      {"Bbm", "Bb3 C4 Db4 Eb4 F4 Gb4 Ab4 G4 A4"},
      {"Ebm", "Eb4 F4 Gb4 Ab4 Bb4 Cb5 Db5 C5 D5"},
      {"Abm", "Ab3 Bb3 Cb4 Db4 Eb4 Fb4 Gb4 F4 G4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << ": " << c.pitches);
    host().Frames().Clear();
    ASSERT_TRUE(host().Layout().SetKeys(std::string("1 ") + c.key).ok());
    const std::string chord = std::string("[") + c.pitches + "] w";
    ASSERT_TRUE(host().Frames().PutLayer(1, 1, 0, chord).ok());
    QXENTRY record = StoredChord();
    EXPECT_EQ(Spelled(record), Written(c.pitches));
    // The host writes back what was written.
    EXPECT_EQ(host().Frames().Notate(1, 1, 1, 0), chord);
  }
}

TEST_F(PitchLettersTest, NotesAreStoredRelativeToTheKey) {
  const struct {
    const char* key;
    const char* pitch;
    int16_t displacement;
    int16_t raiseLower;
  } cases[] = {
      {"C", "C4", 0, 0},    {"C", "F#4", 3, 1},    {"C", "Bb3", -1, -1},
      {"D", "D4", 0, 0},    {"D", "F#4", 2, 0},    {"D", "F4", 2, -1},   {"D", "C4", -1, -1}, {"D", "C#5", 6, 0},
      {"Bb", "Bb4", 0, 0},  {"Bb", "Bb3", -7, 0},  {"Bb", "B4", 0, 1},   {"Bb", "C4", -6, 0},
      {"F", "B4", 3, 1},    {"Am", "A4", 0, 0},    {"Am", "G#4", -1, 1}, {"Cb", "Cb4", 0, 0},
      {"C#", "C4", 0, -1},  {"0x4000", "F#4", 3, 1},  // a key of the host's own counts as C major
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pitch << " in " << c.key);
    host().Frames().Clear();
    ASSERT_TRUE(host().Layout().SetKeys(std::string("1 ") + c.key).ok());
    ASSERT_TRUE(host().Frames().PutLayer(1, 1, 0, std::string(c.pitch) + " w").ok());
    const QXENTRY record = StoredChord();
    EXPECT_EQ(record.notes[0].displacement, c.displacement);
    EXPECT_EQ(record.notes[0].raiseLower, c.raiseLower);
  }
}

// The key of each measure is its own: the same written pitches in measures
// of different keys, spelled alike.
TEST_F(PitchLettersTest, EachMeasureHasItsKey) {
  ASSERT_TRUE(host().Layout().SetKeys("1 Eb, 2 E, 3 Dm").ok());
  ASSERT_TRUE(host().Frames().PutLayer(1, 1, 0, "[Bb3 Ab4 G4] w | [Bb3 Ab4 G4] w | [Bb3 Ab4 G#4] w").ok());
  for (int16_t measure = 1; measure <= 3; ++measure) {
    SCOPED_TRACE(testing::Message() << "measure " << measure);
    QXENTRY record = StoredChord(measure);
    EXPECT_EQ(Spelled(record, measure), Written(measure == 3 ? "Bb3 Ab4 G#4" : "Bb3 Ab4 G4"));
  }
  EXPECT_EQ(host().Frames().Notate(1, 1, 3, 0), "[Bb3 Ab4 G4] w | [Bb3 Ab4 G4] w | [Bb3 Ab4 G#4] w");
}

// Keys past seven accidentals, which only a host's own record holds: the
// accidentals start again from the first.
TEST_F(PitchLettersTest, EightSharpsRaiseFTwice) {
  QMEASURE measure{};
  measure.keysig = 8;
  host().Layout().PutMeasure(1, measure);
  ASSERT_TRUE(host().Frames().PutLayer(1, 1, 0, "[F##4 F#4 C#4 G#4] w").ok());
  QXENTRY record = StoredChord();
  EXPECT_EQ(record.notes[0].raiseLower, 0);
  EXPECT_EQ(Spelled(record), Written("F##4 F#4 C#4 G#4"));
}

TEST_F(PitchLettersTest, NoSpellingWithoutAnAnswer) {
  ASSERT_TRUE(host().Layout().SetKeys("1 D").ok());
  ASSERT_TRUE(host().Frames().PutLayer(1, 1, 0, "r q C#5 q F#4 h").ok());
  std::vector<QXENTRY> entries = host().Frames().Entries(1, 1, 0);
  ASSERT_EQ(entries.size(), 3u);

  // A rest has no letter, even with a note record left in it.
  entries[0].noteCount = 1;
  entries[0].notes[0].raiseLower = 1;
  const MCNoteEntry rest(&entries[0], 1, 1);
  EXPECT_EQ(rest.GetNoteAt(0)->CalcPitchChar(), 0);
  EXPECT_EQ(rest.GetNoteAt(0)->CalcPitchRaiseLower(), 0);

  // A measure that does not load.
  const MCNoteEntry elsewhere(&entries[1], 40, 1);
  EXPECT_EQ(elsewhere.GetNoteAt(0)->CalcPitchChar(), 0);
  EXPECT_EQ(elsewhere.GetNoteAt(0)->CalcPitchRaiseLower(), 0);
  host().Records().Refuse("MX_LoadQData", MeasureTag);
  const MCNoteEntry refused(&entries[2], 1, 1);
  EXPECT_EQ(refused.GetNoteAt(0)->CalcPitchChar(), 0);
  EXPECT_EQ(refused.GetNoteAt(0)->CalcPitchRaiseLower(), 0);
}

// A key of the host's own has no tonic and no accidentals the framework
// knows: no alteration, whatever the note's own, and the letter counted from
// the root index -1 the key answers.
TEST_F(PitchLettersTest, KeyOfTheHostsOwn) {
  ASSERT_TRUE(host().Layout().SetKeys("1 0x4000").ok());
  ASSERT_TRUE(host().Frames().PutLayer(1, 1, 0, "[C4 F#4 Bb4] w").ok());
  QXENTRY record = StoredChord();
  // No tonic to count from: no letter, and no alteration, rather than a
  // letter counted from before A.
  EXPECT_EQ(Spelled(record), (std::vector<Spelling>{{0, 0}, {0, 0}, {0, 0}}));
}

TEST_F(PitchLettersTest, DisplacementUnderClefAndTransposition) {
  ASSERT_TRUE(host().Layout().SetKeys("1 C, 2 D").ok());
  ASSERT_TRUE(host().Frames().PutLayer(1, 1, 0, "C4 w | E4 w").ok());
  QSTAFF changed{};
  changed.transposition = 0x00C0;  // interval 3 from measure 1, position 0
  const struct {
    const char* name;
    uint16_t transposition;  // of staff 1
    int16_t clef;
    int16_t measure;
    bool changedStaff;
    int16_t actual;
  } cases[] = {
      {"treble", 0, 0, 1, false, -6},
      {"alto", 0, 1, 1, false, 0},
      {"tenor", 0, 2, 1, false, 2},
      {"bass", 0, 3, 1, false, 6},
      // E4 in D major is one step above the tonic.
      {"treble, D major", 0, 0, 2, false, -5},
      {"clef the host lacks", 0, 9, 1, false, 0},
      {"transposed a step up", 0x0042, 3, 1, false, 7},
      {"transposed down, byte form", 0x20FE, 1, 1, false, -2},
      {"staff changed at the entry", 0x0042, 1, 1, true, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host().Records().EraseRecord(melvio_emu::StaffSpecTag, RecordKey::Numbers(1, 1, 0));
    host().Staves().PutStaff(1, c.transposition);
    if (c.changedStaff) host().Staves().PutStaffAt(1, 1, 0, changed);
    QXENTRY record = host().Frames().Entries(1, c.measure, 0).at(0);
    record.clef = c.clef;
    const MCNoteEntry entry(&record, c.measure, 1);
    EXPECT_EQ(entry.GetNoteAt(0)->CalcActualDisplacement(), c.actual);
  }
}

// A staff or clef that does not load adds nothing, even from a host that
// fills the buffer and answers failure.
TEST_F(PitchLettersTest, FailedLoadsAddNothingToTheDisplacement) {
  ASSERT_TRUE(host().Frames().PutLayer(1, 1, 0, "G4 w").ok());
  QXENTRY record = host().Frames().Entries(1, 1, 0).at(0);
  record.clef = 3;  // bass: +6
  const MCNoteEntry entry(&record, 1, 1);
  const MCNote* note = entry.GetNoteAt(0);

  // No staff record: only the clef.
  EXPECT_EQ(note->CalcActualDisplacement(), 4 + 6);
  host().Staves().PutStaff(1, 0x0042);
  EXPECT_EQ(note->CalcActualDisplacement(), 4 + 6 + 1);
  host().Records().Refuse("MX_LoadQData", melvio_emu::ClefTag, melvio_emu::RecordRefusal::DoneButFailed);
  EXPECT_EQ(note->CalcActualDisplacement(), 4 + 1);
  host().Records().Refuse("MX_LoadQData", melvio_emu::StaffSpecTag, melvio_emu::RecordRefusal::DoneButFailed);
  EXPECT_EQ(note->CalcActualDisplacement(), 4);
}

TEST_F(PitchLettersTest, ANewDocumentHasTheDefaultClefs) {
  for (size_t clef = 0; clef < melvio_emu::DefaultClefs.size(); ++clef) {
    SCOPED_TRACE(melvio_emu::DefaultClefs[clef].name);
    MCClefDef definition(TargetMelvioVersion);
    ASSERT_TRUE(definition.Load(static_cast<int16_t>(clef)));
    EXPECT_EQ(definition.GetStepOffset(), melvio_emu::DefaultClefs[clef].stepOffset);
  }
  MCClefDef missing(TargetMelvioVersion);
  EXPECT_FALSE(missing.Load(static_cast<int16_t>(melvio_emu::DefaultClefs.size())));
  EXPECT_EQ(missing.GetStepOffset(), 0);
}

}  // namespace
