// Notes: pitch comparisons, the detached pitches, and the entry flags a note
// keeps on its owning entry.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "framework/entries.h"
#include "tests/note_entries/note_fixture.h"

namespace {

// Builds a bare note with only the staff displacement and alteration set; every other field stays
// zeroed.
QXNOTE Pitch(int16_t displacement, int16_t raiseLower) {
  QXNOTE note{};
  note.displacement = displacement;
  note.raiseLower = raiseLower;
  return note;
}

TEST(NotePitchTest, ComparesDisplacementFirstThenAlteration) {
  struct Case {
    QXNOTE a, b;
    bool identical;
    bool aLower;
    bool bLower;
  };
  // Displacement decides before alteration: (3,1) is lower than (4,-2) though its alteration is
  // higher, while (2,-1) against (2,1) falls to the alteration.
  const Case cases[] = {
      {Pitch(0, 0), Pitch(0, 0), true, false, false},  {Pitch(3, 1), Pitch(4, -2), false, true, false},
      {Pitch(2, -1), Pitch(2, 1), false, true, false}, {Pitch(-3, 0), Pitch(-4, 2), false, false, true},
      {Pitch(5, 0), Pitch(5, 1), false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a.displacement << "," << c.a.raiseLower << " vs " << c.b.displacement << ","
                                    << c.b.raiseLower);
    // Each pair is checked in both directions, so identity must be symmetric and at most one side
    // may be lower.
    const MCNotePitch a(c.a);
    const MCNotePitch b(c.b);
    EXPECT_EQ(a.IsIdenticalPitch(&b), c.identical);
    EXPECT_EQ(b.IsIdenticalPitch(&a), c.identical);
    EXPECT_EQ(a.IsLowerPitchThan(&b), c.aLower);
    EXPECT_EQ(b.IsLowerPitchThan(&a), c.bLower);
  }
}

TEST(NotePitchTest, IsADetachedCopy) {
  QXENTRY record = EntryRecord("[C4 E4~] q");
  MCNoteEntry entry(&record, 1, 1);
  // The pitch copies the note, so setting the record's displacement to 9 afterwards still leaves
  // E4's value 2 and a record pointer that is not the entry's own.
  const MCNotePitch pitch(record.notes[1]);
  record.notes[1].displacement = 9;
  EXPECT_EQ(pitch.GetDisplacement(), 2);
  // A freshly parsed record supplies the expected flags, apart from the record changed above.
  EXPECT_EQ(pitch.GetNoteFlags(), ByValue(EntryRecord("[C4 E4~] q").notes[1].noteFlags));
  EXPECT_NE(pitch.GetNoteRecord(), &record.notes[1]);
  EXPECT_EQ(pitch.GetIndex(), 0);
  EXPECT_EQ(pitch.GetEntry(), nullptr);
  EXPECT_EQ(pitch.GetMarkedForDeletion(), 0);
  EXPECT_STREQ(pitch.ClassName(), "MCNotePitch");
  EXPECT_STREQ(entry.GetNoteAt(0)->ClassName(), "MCNote");
}

// Each setter touches its own flag of the owning entry and no other bit.
TEST(NoteTest, SetsAndClearsItsEntrysFlags) {
  struct Case {
    const char* name;
    void (MCNote::*setter)(bool);
    uint32_t mask;
  };
  const Case cases[] = {
      {"note details", &MCNote::_SetNoteDetailEntryFlag, 0x00400000},
      {"special alterations", &MCNote::_SetSpecialAltsEntryFlag, 0x00001000},
      {"articulations", &MCNote::_SetArticulationEntryFlag, 0x00200000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QXENTRY record = EntryRecord("[C4 E4] q");
    // An unusual entry number shows that _GetEntryNumber reads the owning entry's record.
    record.entryNumber = 70123;
    // Flags from parsing are kept, so setting and then clearing must each leave every other bit as
    // it was.
    const uint32_t before = record.entryFlags;
    MCNoteEntry entry(&record, 1, 1);
    // Note 1 rather than note 0 shows that the flag lands on the entry whichever note sets it.
    MCNote* note = entry.GetNoteAt(1);
    EXPECT_EQ(note->_GetEntryNumber(), 70123);
    (note->*c.setter)(true);
    EXPECT_EQ(ByValue(record.entryFlags), before | c.mask);
    (note->*c.setter)(false);
    EXPECT_EQ(ByValue(record.entryFlags), before & ~c.mask);
  }
}

TEST(NoteTest, AnEntryWithoutRecordHasNumberZeroAndNoFlagsToSet) {
  // With no record, the note answers entry number 0, and setting a flag leaves the entry's flags
  // at 0.
  MCNoteEntry entry(nullptr, 1, 1);
  QXNOTE pitch = Pitch(1, 0);
  MCNote note(0, &pitch, &entry);
  EXPECT_EQ(note._GetEntryNumber(), 0);
  note._SetNoteDetailEntryFlag(true);
  EXPECT_EQ(entry.GetEntryFlags(), 0u);
}

}  // namespace
