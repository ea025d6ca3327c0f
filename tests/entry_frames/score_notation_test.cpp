// The score notation of the emulated host: reading layers from text, writing
// them back, and the refusals of text it cannot read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "emulator/melvio_emulator.h"
#include "hostbridge/entry_frames.h"
#include "tests/support/emulated_host.h"
#include "tests/support/entry_frames.h"

namespace {

using melvio_emu::FormatLayer;
using melvio_emu::NotatedLayer;
using melvio_emu::ParseLayer;
using melvio_emu::WrittenDuration;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The only entry of a one-entry text.
QXENTRY OnlyEntry(const std::string& text) {
  const NotatedLayer layer = ParseLayer(text);
  EXPECT_TRUE(layer.ok()) << layer.error;
  // EXPECT rather than ASSERT because a helper returning a value cannot use ASSERT; on any other
  // shape a default QXENTRY comes back, so the caller's own checks fail instead of indexing past
  // the measures.
  if (layer.measures.size() != 1 || layer.measures[0].size() != 1) {
    ADD_FAILURE() << text << " is not one entry";
    return QXENTRY{};
  }
  return layer.measures[0][0].record;
}

TEST(ScoreNotationTest, PitchesCountDiatonicStepsFromMiddleCAndAccidentalsInSemitones) {
  // Displacement counts diatonic steps from C4 and raiseLower counts sharps up and flats down:
  // G##2 is G (4 steps) two octaves down, 4 - 14 = -10 with +2; C-1 is five octaves down, -35; A0
  // is 5 - 28 = -23.
  const struct {
    const char* pitch;
    int16_t displacement;
    int16_t raiseLower;
  } cases[] = {{"C4", 0, 0},    {"D4", 1, 0},    {"B3", -1, 0},    {"C5", 7, 0},    {"F#4", 3, 1},
               {"Bb3", -1, -1}, {"Ebb5", 9, -2}, {"G##2", -10, 2}, {"C-1", -35, 0}, {"A0", -23, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pitch);
    const QXENTRY entry = OnlyEntry(std::string(c.pitch) + " q");
    ASSERT_EQ(entry.noteCount, 1);
    EXPECT_EQ(entry.notes[0].displacement, c.displacement);
    EXPECT_EQ(entry.notes[0].raiseLower, c.raiseLower);
  }
}

TEST(ScoreNotationTest, DurationsAreLettersWithDotsOrUnits) {
  // Letters halve from w = 4096 down to x = 64, and each dot adds half of the value before it: h..
  // = 2048 + 1024 + 512 = 3584; a bare number is taken as units, 0 included.
  const struct {
    const char* duration;
    int32_t units;
  } cases[] = {{"w", 4096}, {"h", 2048},  {"q", 1024},   {"e", 512},  {"s", 256},   {"t", 128},
               {"x", 64},   {"q.", 1536}, {"h..", 3584}, {"e.", 768}, {"700", 700}, {"0", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.duration);
    // A rest is used so the duration is the only thing that varies.
    EXPECT_EQ(WrittenDuration(OnlyEntry(std::string("r ") + c.duration)), c.units);
  }
}

TEST(ScoreNotationTest, NotesRestsChordsAndTiesFillTheEntryRecord) {
  // Notes of a chord are numbered 1, 2, 3 in written order, and the same ID sits in bits 16 and up
  // of noteFlags; a ~ on one pitch ties only that note, here E4.
  const QXENTRY chord = OnlyEntry("[C4 E4~ G4] q");
  EXPECT_EQ(ByValue(chord.entryFlags), NoteEntryFlag);
  ASSERT_EQ(chord.noteCount, 3);
  for (int16_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(chord.notes[i].noteID, i + 1);
    EXPECT_EQ(chord.notes[i].noteFlags & NoteIDBitsMask, static_cast<uint32_t>(i + 1) << 16);
    EXPECT_EQ((chord.notes[i].noteFlags & TieStartFlag) != 0, i == 1);
  }
  // A ~ after the duration ties the note: its flags are exactly the tie flag and ID 1.
  const QXENTRY tied = OnlyEntry("C4 h~");
  EXPECT_EQ(ByValue(tied.notes[0].noteFlags), TieStartFlag | (1u << 16));

  // A parsed rest has no flags, no notes and entry number 0; numbers are given only when the store
  // takes the layer.
  const QXENTRY rest = OnlyEntry("r h");
  EXPECT_EQ(ByValue(rest.entryFlags), 0u);
  EXPECT_EQ(rest.noteCount, 0);
  EXPECT_EQ(ByValue(rest.entryNumber), 0);
}

TEST(ScoreNotationTest, ArticulationsFollowTheDurationInOrderAndFlagTheirEntry) {
  const NotatedLayer layer = ParseLayer("C4 q@5 [C4 E4] e~@5@12 r e@300 3:2{D4 e@7 E4 e F4 e} | G4 h@32767@1@5");
  ASSERT_TRUE(layer.ok()) << layer.error;
  ASSERT_EQ(layer.measures.size(), 2u);
  std::vector<std::vector<int16_t>> articulations;
  for (const auto& measure : layer.measures) {
    for (const auto& entry : measure) {
      articulations.push_back(entry.articulations);
      // The flag is set exactly when the list is non-empty, for the rest with @300 as well as for
      // notes.
      EXPECT_EQ((entry.record.entryFlags & melvio_emu::ArticulationsFlag) != 0, !entry.articulations.empty())
          << articulations.size();
    }
  }
  // Seven entries in two measures; articulations keep their written order and repeats, such as 5,
  // 12 and 32767, 1, 5.
  EXPECT_THAT(articulations, ElementsAre(ElementsAre(5), ElementsAre(5, 12), ElementsAre(300), ElementsAre(7),
                                         IsEmpty(), IsEmpty(), ElementsAre(32767, 1, 5)));
  // The articulations leave the rest of the entry as it would be without.
  const auto& chord = layer.measures[0][1].record;
  EXPECT_EQ(ByValue(chord.entryFlags), NoteEntryFlag | melvio_emu::ArticulationsFlag);
  EXPECT_EQ(WrittenDuration(chord), 512);
  // The tie written before the articulations still reaches the chord's second note.
  EXPECT_NE(chord.notes[1].noteFlags & TieStartFlag, 0u);
  EXPECT_EQ(ByValue(layer.measures[0][3].record.entryFlags),
            NoteEntryFlag | TupletStartFlag | melvio_emu::ArticulationsFlag);
  // D4 is the tuplet's first entry, after C4 q (1024) and two eighths (512 each), so 1024 + 512 +
  // 512 = 2048; it also carries TupletStartFlag.
  EXPECT_EQ(ByValue(layer.measures[0][3].record.measurePosition), 2048);

  // Incis are 16-bit: one articulation more than they can number is refused.
  std::string crowded = "C4 q";
  // 32767 articulations on one entry are accepted; one more, the 32768th, is refused.
  for (int i = 0; i < 32767; ++i) crowded += "@1";
  ASSERT_TRUE(ParseLayer(crowded).ok());
  EXPECT_THAT(ParseLayer(crowded + "@1").error, HasSubstr("at most 32767 articulations"));
}

TEST(ScoreNotationTest, MeasuresSplitAtBarlinesAndEntriesArePositioned) {
  // "| |" makes an empty middle measure; the third holds a triplet of eighths in the time of a
  // quarter, then a rest.
  const NotatedLayer layer = ParseLayer("C4 q D4 h. | | 3:2{E4 e F4 e G4 e} r h.");
  ASSERT_TRUE(layer.ok()) << layer.error;
  ASSERT_EQ(layer.measures.size(), 3u);
  EXPECT_THAT(layer.measures[1], IsEmpty());
  std::vector<int32_t> positions;
  for (const auto& entry : layer.measures[2]) positions.push_back(ByValue(entry.record.measurePosition));
  // Each triplet eighth lasts 1024 / 3 units, and positions are taken from the running exact sum
  // and then truncated: 341.33 gives 341, 682.67 gives 682, and the rest lands on 1024, not 3 ×
  // 341 = 1023.
  EXPECT_THAT(positions, ElementsAre(0, 341, 682, 1024));
  EXPECT_EQ(ByValue(layer.measures[0][1].record.measurePosition), 1024);
}

TEST(ScoreNotationTest, TupletsStartAtTheirFirstEntryOutermostFirst) {
  // Eight entries: five in the nested tuplet, three in the 3:2*1024 one.
  const NotatedLayer layer = ParseLayer("3:2{3:2{C4 e D4 e E4 e} F4 q G4 q} 3:2*1024{A4 e B4 e C5 e}");
  ASSERT_TRUE(layer.ok()) << layer.error;
  const auto& entries = layer.measures[0];
  ASSERT_EQ(entries.size(), 8u);
  const auto definition = [](const QDTTuplet2005& t) {
    return std::vector<int32_t>{t.count, t.unit, t.referenceCount, t.referenceUnit};
  };
  ASSERT_EQ(entries[0].tuplets.size(), 2u);
  // The outer tuplet comes first. Its entries last 1024 (inner triplet) + 1024 + 1024 = 3072, and
  // 3072 / 3 gives unit 1024; the inner one has three eighths, 1536 / 3 = 512. Without *, the
  // reference unit equals the unit.
  EXPECT_THAT(definition(entries[0].tuplets[0]), ElementsAre(3, 1024, 2, 1024));
  EXPECT_THAT(definition(entries[0].tuplets[1]), ElementsAre(3, 512, 2, 512));
  ASSERT_EQ(entries[5].tuplets.size(), 1u);
  // The *1024 sets the reference unit apart from the unit: three 512 eighths in the time of two
  // 1024 quarters.
  EXPECT_THAT(definition(entries[5].tuplets[0]), ElementsAre(3, 512, 2, 1024));
  for (size_t i = 0; i < entries.size(); ++i) {
    // TupletStartFlag marks only the first entry of each outermost tuplet, entries 0 and 5; the
    // inner tuplet adds no second start entry.
    EXPECT_EQ((entries[i].record.entryFlags & TupletStartFlag) != 0, i == 0 || i == 5) << i;
  }
}

TEST(ScoreNotationTest, WhatIsReadIsWrittenBackTheSame) {
  // The texts cover an empty text, leading and trailing barlines, empty measures, unit durations,
  // triple flats, nested and explicit-unit tuplets and articulations on chords, rests and tuplet
  // entries; each is already in the form FormatLayer writes.
  const char* const texts[] = {
      "C4 q D4 e. Eb4 s r q | [C4 E4 G4] h r h",
      "3:2{C4 e D4 e E4 e} F#4 q~ F#4 h",
      "[C4~ E4 G4] q [C4 E4] q~",
      "3:2{3:2{C4 e D4 e E4 e} F4 q G4 q} r q",
      "5:2*1024{C4 e D4 e E4 e F4 e G4 e}",
      "| C4 w",
      "C4 w | | D4 w |",
      "C-1 700 B9 x.. Abbb4 w",
      "r 0",
      "",
      "C4 q@5 D4 q@5@12",
      "[C4 E4] h~@5@12 r q@3 | 3:2{C4 e@1 D4 e E4 e@32767} r 700@2",
      "3:2{3:2{C4 e@4 D4 e E4 e@4@4} F4 q G4 q@9}",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const NotatedLayer layer = ParseLayer(text);
    ASSERT_TRUE(layer.ok()) << layer.error;
    EXPECT_EQ(FormatLayer(layer.measures), text);
  }
}

TEST(ScoreNotationTest, SpacingIsFree) {
  const NotatedLayer layer = ParseLayer("  C4   q|D4 q~\t3:2{ E4 e  F4 e G4 e }|[ C4  E4 ]q ");
  ASSERT_TRUE(layer.ok()) << layer.error;
  // FormatLayer writes one space between items, " | " between measures and no space just inside
  // brackets or braces, whatever spacing was read.
  EXPECT_EQ(FormatLayer(layer.measures), "C4 q | D4 q~ 3:2{E4 e F4 e G4 e} | [C4 E4] q");
}

TEST(ScoreNotationTest, TextThatCannotBeReadIsRefusedWithTheReason) {
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"H4 q", "column 1: 'H' is not a pitch letter"},
      {"C q", "column 2: a pitch needs an octave"},
      {"C4", "a duration must follow"},
      {"C4 k", "column 4: a duration must follow"},
      {"C4 q...", "at most two dots"},
      {"C4 qq", "column 5: unexpected 'q'"},
      {"[C4 E4", "column 7: a chord is not closed"},
      {"[C4 E4 q]", "'q' is not a pitch letter"},
      {"[C4 C4 C4 C4 C4 C4 C4 C4 C4 C4 C4 C4 C4] q", "at most 12 notes"},
      {"r q~", "a rest cannot be tied"},
      {"C#b4 q", "mixes sharps and flats"},
      {"C99999 q", "octave is out of range"},
      {"C4 9999999999", "duration is out of range"},
      {"3:2{C4 e D4 e}", "column 5: the tuplet's entries last 1024 units, not a multiple of 3"},
      {"3:2{C4 e | D4 e E4 e}", "cannot cross a barline"},
      {"3:2{C4 e D4 e E4 e", "a tuplet is not closed"},
      {"C4 q }", "'}' closes no tuplet"},
      {"3:2{}", "at least one entry"},
      {"3{C4 q}", "n:m{...}"},
      {"3:2 {C4 e D4 e E4 e}", "n:m{...}"},
      {"0:2{C4 q}", "start at 1"},
      {"99999:2{C4 q}", "out of range"},
      {"c4 q", "unexpected 'c'"},
      {"C4 q@", "column 6: an articulation is written @ and its definition number"},
      {"C4 q@x", "column 6: an articulation is written @"},
      {"C4 q@5@", "column 8: an articulation is written @"},
      {"C4 q@70000", "column 6: an articulation definition number runs from 1 to 32767"},
      {"C4 q@32768", "runs from 1 to 32767"},
      {"C4 q@99999999999999999999", "column 6: an articulation definition number runs"},
      {"C4 q@0", "column 6: an articulation definition number runs from 1 to 32767"},
      {"C4 q @5", "column 6: unexpected '@'"},
      {"C4 q@5~", "column 7: unexpected '~'"},
      {"C4 q@5x", "column 7: unexpected 'x'"},
      {"C4@5 q", "a duration must follow"},
      {"[C4 E4@5] q", "unexpected '@'"},
      {"3:2{C4 e D4 e E4 e}@5", "unexpected '@'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const NotatedLayer layer = ParseLayer(c.text);
    EXPECT_FALSE(layer.ok());
    EXPECT_THAT(layer.error, HasSubstr(c.reason));
    // A refused text yields no measures at all, not the part read before the error.
    EXPECT_THAT(layer.measures, IsEmpty());
  }
}

// The store numbers what it is given and writes it back in the notation.
class StoredNotationTest : public EmulatedHostTest {
 protected:
  void SetUp() override {
    EmulatedHostTest::SetUp();
    host().OpenDocument({{2, 1}, 3});
  }
};

TEST_F(StoredNotationTest, ALayerPutIsNotatedBackAndKeepsItsTuplets) {
  const std::string text = "C4 q 3:2{D4 e E4 e F4 e} [G4 B4] h | r w | 3:2{3:2{C4 e D4 e E4 e} F4 q G4 q} r q";
  ASSERT_TRUE(host().Frames().PutLayer(1, 1, 2, text).ok());
  // Notate over measures 1 to 3 gives back the whole text, nested tuplets included, and over 2 to
  // 2 only the middle measure.
  EXPECT_EQ(host().Frames().Notate(1, 1, 3, 2), text);
  EXPECT_EQ(host().Frames().Notate(1, 2, 2, 2), "r w");
  // The store numbers every entry, unlike ParseLayer, which leaves 0.
  for (const QXENTRY& entry : host().Frames().Entries(1, 1, 2)) EXPECT_NE(ByValue(entry.entryNumber), 0);
  // Entry 1 is D4, the first of the triplet, so its tuplet record is keyed by its entry number and
  // 0.
  const QXENTRY triplet = host().Frames().Entries(1, 1, 2)[1];
  ASSERT_EQ(host().Frames().TupletsOf(triplet).size(), 1u);
  EXPECT_NE(host().Records().FindRecord(melvio_emu::TupletTag, melvio_emu::RecordKey::Entry(triplet.entryNumber, 0)),
            nullptr);
}

TEST_F(StoredNotationTest, ArticulationsAreStoredAsRecordsOfTheirEntriesAndNotatedBack) {
  // Enough entries that the numbers handed out pass 65535, so that a key
  // holding only 16 bits of one shows.
  const std::string text = "C4 q@5 D4 q E4 q@5@12 r q@7 | F4 q G4 q A4 q@300 B4 q@32767@1";
  ASSERT_TRUE(host().Frames().PutLayer(1, 1, 0, text).ok());
  EXPECT_EQ(host().Frames().Notate(1, 1, 2, 0), text);

  // One list per entry across both measures; 1 + 2 + 1 + 1 + 2 gives the seven records counted at
  // the end.
  const std::vector<std::vector<int16_t>> expected = {{5}, {}, {5, 12}, {7}, {}, {}, {300}, {32767, 1}};
  std::vector<QXENTRY> entries = host().Frames().Entries(1, 1, 0);
  const std::vector<QXENTRY> second = host().Frames().Entries(1, 2, 0);
  entries.insert(entries.end(), second.begin(), second.end());
  ASSERT_EQ(entries.size(), expected.size());
  EXPECT_GT(ByValue(entries.back().entryNumber), 65535);
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    const int32_t number = entries[i].entryNumber;
    EXPECT_EQ((entries[i].entryFlags & melvio_emu::ArticulationsFlag) != 0, !expected[i].empty());
    // The loop runs one past the last inci to check that no record follows the list.
    for (size_t inci = 0; inci <= expected[i].size(); ++inci) {
      const auto key = melvio_emu::RecordKey::Entry(number, static_cast<int16_t>(inci));
      const melvio_emu::RecordBytes* record = host().Records().FindRecord(melvio_emu::ArticulationTag, key);
      if (inci == expected[i].size()) {
        EXPECT_EQ(record, nullptr);
        continue;
      }
      ASSERT_NE(record, nullptr) << inci;
      const auto id = static_cast<uint16_t>(expected[i][inci]);
      // Each record is ten bytes: the definition number little-endian in bytes 0-1, then zeros;
      // 300 = 0x012C is stored as 0x2C, 0x01.
      EXPECT_THAT(*record, ElementsAre(id & 0xFF, id >> 8, 0, 0, 0, 0, 0, 0, 0, 0));
    }
  }
  // Nothing else was stored under the tag.
  EXPECT_EQ(host().Records().Keys(melvio_emu::ArticulationTag).size(), 7u);
}

TEST_F(StoredNotationTest, NotateReadsArticulationsOnlyOfFlaggedEntriesUpToTheFirstGap) {
  ASSERT_TRUE(host().Frames().PutLayer(1, 1, 0, "C4 q@5@6 D4 q E4 q@8 F4 q@9@10@11").ok());
  const std::vector<QXENTRY> entries = host().Frames().Entries(1, 1, 0);
  ASSERT_EQ(entries.size(), 4u);
  melvio_emu::RecordStore& records = host().Records();
  // An articulation record of an entry without the flag is not shown.
  records.PutRecord(melvio_emu::ArticulationTag, melvio_emu::RecordKey::Entry(entries[1].entryNumber, 0),
                    melvio_emu::RecordBytes{4, 1, 0, 0, 0, 0, 0, 0, 0, 0});
  // A gap at inci 0 hides them all; one at inci 1 ends the list there.
  ASSERT_TRUE(
      records.EraseRecord(melvio_emu::ArticulationTag, melvio_emu::RecordKey::Entry(entries[2].entryNumber, 0)));
  // With inci 0 gone, this record at inci 1 stays hidden too.
  records.PutRecord(melvio_emu::ArticulationTag, melvio_emu::RecordKey::Entry(entries[2].entryNumber, 1),
                    melvio_emu::RecordBytes(10, 0));
  ASSERT_TRUE(
      records.EraseRecord(melvio_emu::ArticulationTag, melvio_emu::RecordKey::Entry(entries[3].entryNumber, 1)));
  // A record of another size ends the list as a gap does.
  records.PutRecord(melvio_emu::ArticulationTag, melvio_emu::RecordKey::Entry(entries[0].entryNumber, 1),
                    melvio_emu::RecordBytes{6, 0});
  // Traced: entry 0 keeps only @5 because inci 1 is now two bytes; D4 stays bare because it has no
  // flag; E4 shows nothing after the gap at 0; F4 stops at @9 before the gap at inci 1.
  EXPECT_EQ(host().Frames().Notate(1, 1, 1, 0), "C4 q@5 D4 q E4 q F4 q@9");

  // Bytes 2-9 are the host's and do not change the definition; bytes 0-1 are
  // little-endian.
  records.PutRecord(melvio_emu::ArticulationTag, melvio_emu::RecordKey::Entry(entries[0].entryNumber, 1),
                    melvio_emu::RecordBytes{0x34, 0x12, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6});
  // 0x34, 0x12 read little-endian give 0x1234 = 4660, and the nonzero bytes 2-9 leave that number
  // as it is.
  EXPECT_EQ(host().Frames().Notate(1, 1, 1, 0), "C4 q@5@4660 D4 q E4 q F4 q@9");
  // ArticulationsOf returns the same list Notate shows for the entry.
  EXPECT_EQ(host().Frames().ArticulationsOf(entries[0]), (std::vector<int16_t>{5, 0x1234}));
}

}  // namespace
