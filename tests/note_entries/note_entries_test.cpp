// Note entries: the note collection, the operations that change the note
// array, the pitch and stem calculations, and the entry's place in its frame.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/entries.h"
#include "tests/note_entries/note_fixture.h"

namespace {

using melvio_emu::RecordKey;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Twelve notes fill an entry's note array: in the clamping cases 12 is the largest count ever
// read, and AddNewNote refuses this chord.
constexpr const char* TwelveNotes = "[C4 D4 E4 F4 G4 A4 B4 C5 D5 E5 F5 G5] q";

// Note IDs in index order; AddPitches uses them to show that no two notes share an ID.
std::vector<int16_t> IDsOf(const MCNoteEntry& entry) {
  std::vector<int16_t> ids;
  for (int32_t i = 0; i < entry.GetCount(); ++i) ids.push_back(entry.GetNoteAt(i)->GetNoteID());
  return ids;
}

// Displacements in index order. In these fixtures C4 is 0 and each diatonic step adds one, so "[C4
// E4 G4]" gives 0, 2, 4.
std::vector<int16_t> DisplacementsOf(const MCNoteEntry& entry) {
  std::vector<int16_t> displacements;
  for (int32_t i = 0; i < entry.GetCount(); ++i) displacements.push_back(entry.GetNoteAt(i)->GetDisplacement());
  return displacements;
}

// Compares whole records byte for byte, so any field that changes, including ones the entry never
// touches, counts as a difference.
bool SameNote(const QXNOTE& a, const QXNOTE& b) { return std::memcmp(&a, &b, sizeof(QXNOTE)) == 0; }

// Element i is the note of record i, whatever the count the record claims.
void ExpectNotesFollowTheRecord(const MCNoteEntry& entry, int32_t expectedCount) {
  // The count is checked first so that the loop below never asks for a note the entry does not
  // have.
  ASSERT_EQ(entry.GetCount(), expectedCount);
  for (int32_t i = 0; i < expectedCount; ++i) {
    const MCNote* note = entry.GetNoteAt(i);
    // Each note is the record's own element i, not a copy, points back to this entry, and starts
    // unmarked.
    EXPECT_EQ(note->GetIndex(), i);
    EXPECT_EQ(note->GetNoteRecord(), &entry.GetRecord()->notes[i]);
    EXPECT_EQ(note->GetEntry(), &entry);
    EXPECT_EQ(note->GetMarkedForDeletion(), 0);
  }
}

TEST(NoteEntryTest, BuildsOneNotePerNoteRecord) {
  QXENTRY chord = EntryRecord("[C4 E4 G4] q");
  // Built with a measure and staff but no frame, so the entry has no frame, no neighbours and no
  // articulation cache.
  const MCNoteEntry entry(&chord, 3, 2);
  ExpectNotesFollowTheRecord(entry, 3);
  EXPECT_EQ(entry.GetMeasure(), 3);
  EXPECT_EQ(entry.GetStaff(), 2);
  EXPECT_EQ(entry.GetFrame(), nullptr);
  EXPECT_EQ(entry.GetPrevious(), nullptr);
  EXPECT_EQ(entry.GetNext(), nullptr);
  EXPECT_EQ(entry.GetCachedArticulations(), nullptr);
  EXPECT_TRUE(entry.IsNote());
  EXPECT_STREQ(entry.ClassName(), "MCNoteEntry");

  QXENTRY rest = EntryRecord("r q");
  EXPECT_TRUE(MCNoteEntry(&rest, 1, 1).IsRest());
  // A null record gives an empty collection rather than a failure.
  EXPECT_EQ(MCNoteEntry(nullptr, 1, 1).GetCount(), 0);
}

// A note count from the host outside 0..12 is read into that range: no note
// object, copy or new note ever reaches past the note array.
TEST(NoteEntryTest, ClampsNoteCountsFromTheHost) {
  struct Case {
    int16_t noteCount;
    int32_t notesSeen;
    bool canAdd;
  };
  // Each case is the raw count, the count read, and whether one more note fits: 15 and 32767 are
  // read as 12, -3 as 0.
  const Case cases[] = {{15, 12, false}, {12, 12, false}, {-3, 0, true}, {0, 0, true}, {32767, 12, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.noteCount);
    QXENTRY record = EntryRecord(TwelveNotes);
    record.noteCount = c.noteCount;
    // Fixed values in two fields outside the note array; they must still be there at the end,
    // after adding, copying and deleting.
    record.measurePosition = 0x11223344;
    record.clef = 0x5566;
    MCNoteEntry entry(&record, 1, 1);
    ExpectNotesFollowTheRecord(entry, c.notesSeen);
    EXPECT_EQ(entry.GetNoteCount(), c.notesSeen);

    // AddNewNote writes the count back from the clamped value, so -3 becomes 1 after one note is
    // added, and 15 stays refused.
    MCNote* added = entry.AddNewNote();
    EXPECT_EQ(added != nullptr, c.canAdd);
    if (added != nullptr) {
      EXPECT_EQ(ByValue(record.noteCount), c.notesSeen + 1);
    }

    // The copy takes only the clamped count: for 15 the destination gets 12 notes, never 15.
    QXENTRY copy = EntryRecord("C4 q");
    MCNoteEntry copyEntry(&copy, 1, 1);
    copyEntry.CopyNotes(&entry);
    EXPECT_EQ(ByValue(copy.noteCount), entry.GetNoteCount());
    EXPECT_EQ(copyEntry.GetCount(), entry.GetNoteCount());

    // After a deletion the entry's collection must again mirror its record, whatever count it
    // started from.
    if (entry.GetCount() > 0) {
      EXPECT_TRUE(entry.DeleteNote(entry.GetNoteAt(0)));
    }
    ExpectNotesFollowTheRecord(entry, entry.GetNoteCount());
    EXPECT_EQ(ByValue(record.measurePosition), 0x11223344);
    EXPECT_EQ(ByValue(record.clef), 0x5566);
  }
}

// The ID returned is the smallest positive one no note uses: {1, 2, 4} gives 3, {} gives 1, {1, 1}
// gives 2, and order does not matter.
TEST(NoteEntryTest, FindsTheSmallestFreeNoteID) {
  struct Case {
    std::vector<int16_t> ids;
    int16_t expected;
  };
  const Case cases[] = {
      {{1, 2, 4}, 3}, {{2, 3}, 1}, {{}, 1}, {{3, 1, 2}, 4}, {{1, 1}, 2}, {{5, 4, 3, 2, 1}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.ids));
    QXENTRY record = EntryRecord(TwelveNotes);
    // Only the first ids.size() notes count; the IDs of the remaining TwelveNotes records are
    // ignored.
    record.noteCount = static_cast<int16_t>(c.ids.size());
    for (size_t i = 0; i < c.ids.size(); ++i) record.notes[i].noteID = c.ids[i];
    const MCNoteEntry entry(&record, 1, 1);
    EXPECT_EQ(entry._FindUniqueNoteID(), c.expected);
  }
}

// The new note goes last, takes the smallest free ID, carries only NewNoteFlag, and the entry's
// own flags are left alone.
TEST(NoteEntryTest, AddNewNoteAppendsAnEmptyMarkedNoteWithAFreeID) {
  QXENTRY record = EntryRecord("[C4 E4 G4] q");
  // ID 4 on the third note leaves a gap, so the new note must take 3 rather than one past the
  // largest ID.
  record.notes[2].noteID = 4;
  record.notes[3] = record.notes[0];  // stale bytes beyond the count are zeroed
  const uint32_t flags = record.entryFlags;
  MCNoteEntry entry(&record, 1, 1);
  MCNote* note = entry.AddNewNote();
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(ByValue(record.noteCount), 4);
  ExpectNotesFollowTheRecord(entry, 4);
  EXPECT_EQ(entry.GetNoteAt(3), note);
  EXPECT_EQ(note->GetNoteID(), 3);
  // Although note 3's bytes were copied from note 0, the new note has no displacement, alteration
  // or other flag.
  EXPECT_EQ(note->GetNoteFlags(), NewNoteFlag);
  EXPECT_EQ(note->GetDisplacement(), 0);
  EXPECT_EQ(note->GetRaiseLower(), 0);
  EXPECT_EQ(ByValue(record.entryFlags), flags);
}

// A full chord has no room and a rest gets no notes this way; in both cases the record stays
// byte-identical.
TEST(NoteEntryTest, AddNewNoteRefusesAFullEntryAndARest) {
  for (const char* notation : {TwelveNotes, "r q"}) {
    SCOPED_TRACE(notation);
    QXENTRY record = EntryRecord(notation);
    const QXENTRY before = record;
    MCNoteEntry entry(&record, 1, 1);
    EXPECT_EQ(entry.AddNewNote(), nullptr);
    EXPECT_TRUE(SameBytes(record, before));
    EXPECT_EQ(entry.GetCount(), before.noteCount);
  }
}

// With C4 E4 G4, removing E4 moves G4 down into slot 1 and lowers the count to 2.
TEST(NoteEntryTest, DeletingTheSecondOfThreeNotesClosesTheGap) {
  QXENTRY record = EntryRecord("[C4 E4 G4] q");
  const QXENTRY before = record;
  MCNoteEntry entry(&record, 1, 1);
  EXPECT_TRUE(entry.DeleteNote(entry.GetNoteAt(1)));
  EXPECT_EQ(ByValue(record.noteCount), 2);
  ExpectNotesFollowTheRecord(entry, 2);
  EXPECT_TRUE(SameNote(record.notes[0], before.notes[0]));
  EXPECT_TRUE(SameNote(record.notes[1], before.notes[2]));
  // The slot freed at the end is not cleared, so it still holds G4's bytes.
  EXPECT_TRUE(SameNote(record.notes[2], before.notes[2]));  // beyond the count, as it was
  EXPECT_EQ(ByValue(record.entryFlags), ByValue(before.entryFlags));
}

// Losing its last note turns the entry into a rest: the count goes to 0 and NoteEntryFlag is
// cleared while the articulation and stem flags stay.
TEST(NoteEntryTest, DeletingTheOnlyNoteLeavesARestWithItsOtherFlags) {
  QXENTRY record = EntryRecord("E4 q");
  record.entryFlags |= MCArticulation::ArticulationsFlag | MCNoteEntry::StemUpFlag;
  const uint32_t flags = record.entryFlags;
  MCNoteEntry entry(&record, 1, 1);
  EXPECT_TRUE(entry.DeleteNote(entry.GetNoteAt(0)));
  EXPECT_EQ(ByValue(record.noteCount), 0);
  EXPECT_EQ(entry.GetCount(), 0);
  EXPECT_EQ(ByValue(record.entryFlags), flags & ~NoteEntryFlag);
}

// A note from another entry, even one with identical bytes, and a null note are both refused with
// nothing changed.
TEST(NoteEntryTest, DeleteNoteRefusesANoteOfAnotherEntry) {
  QXENTRY record = EntryRecord("[C4 E4] q");
  QXENTRY other = record;
  const QXENTRY before = record;
  MCNoteEntry entry(&record, 1, 1);
  MCNoteEntry otherEntry(&other, 1, 1);
  const MCNote* first = entry.GetNoteAt(0);
  EXPECT_FALSE(entry.DeleteNote(otherEntry.GetNoteAt(0)));
  EXPECT_FALSE(entry.DeleteNote(nullptr));
  EXPECT_TRUE(SameBytes(record, before));
  EXPECT_EQ(entry.GetNoteAt(0), first);
  // The refused foreign note is not marked either, so the other entry is unaffected.
  EXPECT_EQ(otherEntry.GetNoteAt(0)->GetMarkedForDeletion(), 0);
}

// _PackQXENTRYNotes drops marked notes and rebuilds the collection, but only when at least one is
// marked.
TEST(NoteEntryTest, PackingDropsEveryMarkedNoteAndKeepsTheCollectionWhenNoneIs) {
  QXENTRY record = EntryRecord("[C4 D4 E4 F4] q");
  MCNoteEntry entry(&record, 1, 1);
  const MCNote* first = entry.GetNoteAt(0);
  entry._PackQXENTRYNotes();
  EXPECT_EQ(entry.GetNoteAt(0), first);  // nothing marked: not rebuilt
  EXPECT_EQ(ByValue(record.noteCount), 4);

  entry.GetNoteAt(0)->SetMarkedForDeletion(1);
  entry.GetNoteAt(2)->SetMarkedForDeletion(1);
  entry._PackQXENTRYNotes();
  // Marking C4 and E4 of C4 D4 E4 F4 (displacements 0 to 3) leaves D4 and F4, that is 1 and 3.
  EXPECT_THAT(DisplacementsOf(entry), ElementsAre(1, 3));
  ExpectNotesFollowTheRecord(entry, 2);
}

// CopyNotes replaces all of this entry's notes with the source's records, IDs and ties included,
// while keeping its own entry flags.
TEST(NoteEntryTest, CopyNotesTakesTheSourceRecordsByteForByte) {
  QXENTRY source = EntryRecord("[C4 E4~ G#4] q");
  source.notes[0].noteID = 7;
  QXENTRY record = EntryRecord("B3 h");
  record.entryFlags |= MCNoteEntry::StemUpFlag;
  const uint32_t flags = record.entryFlags;
  MCNoteEntry sourceEntry(&source, 1, 1);
  MCNoteEntry entry(&record, 1, 1);
  entry.CopyNotes(&sourceEntry);
  EXPECT_EQ(ByValue(record.noteCount), 3);
  ExpectNotesFollowTheRecord(entry, 3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(SameNote(record.notes[i], source.notes[i])) << i;
  EXPECT_EQ(ByValue(record.entryFlags), flags);
  // The tie travels because it is a note flag, so the copy is tied although its entry flags did
  // not change.
  EXPECT_TRUE(entry.IsTied());
}

// CopyNote leaves exactly one note, a byte copy of the given note except that its ID becomes 1 (9
// here).
TEST(NoteEntryTest, CopyNoteGivesOneNoteWithIDOne) {
  QXENTRY source = EntryRecord("[C4 Eb4~] q");
  source.notes[1].noteID = 9;
  QXENTRY record = EntryRecord("[D4 F4 A4] q");
  const uint32_t flags = record.entryFlags;
  MCNoteEntry sourceEntry(&source, 1, 1);
  MCNoteEntry entry(&record, 1, 1);
  entry.CopyNote(sourceEntry.GetNoteAt(1));
  EXPECT_EQ(ByValue(record.noteCount), 1);
  ExpectNotesFollowTheRecord(entry, 1);
  QXNOTE expected = source.notes[1];
  expected.noteID = 1;
  EXPECT_TRUE(SameNote(record.notes[0], expected));
  EXPECT_EQ(ByValue(record.entryFlags), flags);

  // Copying from its own only note has to leave that note as it was, not cleared halfway through
  // the copy.
  entry.CopyNote(entry.GetNoteAt(0));  // its own note
  EXPECT_TRUE(SameNote(record.notes[0], expected));
}

// Each case gives the entry, the source, how many notes are added and the displacements
// afterwards. [C4 E4] plus three notes gives five, and eleven notes plus three gives twelve, so
// only G5 fits.
TEST(NoteEntryTest, AddPitchesAppendsNewNotesUpToTheLimit) {
  struct Case {
    const char* entry;
    const char* source;
    int32_t added;
    std::vector<int16_t> displacements;
  };
  const Case cases[] = {
      {"[C4 E4] q", "[G4~ Bb4 D5] q", 3, {0, 2, 4, 6, 8}},
      {"r q", "[G4 B4] q", 0, {}},
      {"C4 q", "r q", 0, {0}},
      {"[C4 D4 E4 F4 G4 A4 B4 C5 D5 E5 F5] q", "[G5 A5 B5] q", 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {TwelveNotes, "C4 q", 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " + " + c.source);
    QXENTRY record = EntryRecord(c.entry);
    QXENTRY source = EntryRecord(c.source);
    const int16_t before = record.noteCount;
    MCNoteEntry entry(&record, 1, 1);
    MCNoteEntry sourceEntry(&source, 1, 1);
    EXPECT_EQ(entry.AddPitches(&sourceEntry), c.added);
    EXPECT_THAT(DisplacementsOf(entry), ElementsAreArray(c.displacements));
    ExpectNotesFollowTheRecord(entry, before + c.added);
    // Added notes take the source's alteration but neither its tie nor its other flags.
    for (int32_t i = before; i < entry.GetCount(); ++i) {
      // The new note's own ID and flags, the source note's alteration.
      EXPECT_EQ(entry.GetNoteAt(i)->GetNoteFlags(), NewNoteFlag);
      EXPECT_EQ(entry.GetNoteAt(i)->GetRaiseLower(), ByValue(source.notes[i - before].raiseLower));
    }
    // Sorting and looking for equal neighbours shows that every ID, old or new, is distinct.
    std::vector<int16_t> ids = IDsOf(entry);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
  }
}

// TieAll and SetAccidentals set or clear one flag on every note and leave the other note flags as
// they were.
TEST(NoteEntryTest, TiesAndAccidentalsAreNoteFlagsOfNoteEntriesOnly) {
  QXENTRY chord = EntryRecord("[C4 E4~ G4] q");
  MCNoteEntry entry(&chord, 1, 1);
  EXPECT_TRUE(entry.IsTied());
  entry.TieAll(false);
  EXPECT_FALSE(entry.IsTied());
  entry.TieAll(true);
  entry.SetAccidentals(true);
  for (int i = 0; i < 3; ++i) {
    QXNOTE plain = EntryRecord("[C4 E4 G4] q").notes[i];
    EXPECT_EQ(ByValue(chord.notes[i].noteFlags), plain.noteFlags | TieStartFlag | MCNoteEntry::AccidentalNoteFlag) << i;
  }
  entry.SetAccidentals(false);
  // Clearing accidentals keeps the tie that E4 already had.
  EXPECT_EQ(ByValue(chord.notes[1].noteFlags), ByValue(EntryRecord("[C4 E4~ G4] q").notes[1].noteFlags));

  // A rest's note record (a host may give rests one) is neither read nor written.
  QXENTRY rest = EntryRecord("r q");
  // The rest is given one note record with a tie flag, so a read or write of notes on a rest would
  // show up here.
  rest.noteCount = 1;
  rest.notes[0].noteFlags = TieStartFlag;
  const QXENTRY before = rest;
  MCNoteEntry restEntry(&rest, 1, 1);
  EXPECT_FALSE(restEntry.IsTied());
  restEntry.TieAll(false);
  restEntry.SetAccidentals(true);
  EXPECT_TRUE(SameBytes(rest, before));
  // A null record counts as untied.
  EXPECT_FALSE(MCNoteEntry(nullptr, 1, 1).IsTied());
}

// FindPitch returns this entry's first note with the same pitch as the given one, and it takes
// pitches from a detached collection as well.
TEST(NoteEntryTest, FindPitchFindsTheFirstIdenticalPitch) {
  QXENTRY chord = EntryRecord("[C4 E4 G4 E4] q");
  QXENTRY other = EntryRecord("[Eb4 E4] q");
  MCNoteEntry entry(&chord, 1, 1);
  MCNoteEntry otherEntry(&other, 1, 1);
  EXPECT_EQ(entry.FindPitch(otherEntry.GetNoteAt(1)), entry.GetNoteAt(1));
  // Eb4 has E4's displacement but a different alteration, so it matches nothing.
  EXPECT_EQ(entry.FindPitch(otherEntry.GetNoteAt(0)), nullptr);
  const std::unique_ptr<MCNotePitches> pitches(otherEntry.CreateNotePitches());
  EXPECT_EQ(entry.FindPitch(static_cast<MCNote*>(pitches->GetItemAt(1))), entry.GetNoteAt(1));

  QXENTRY rest = EntryRecord("r q");
  rest.noteCount = 1;
  rest.notes[0] = other.notes[1];
  MCNoteEntry restEntry(&rest, 1, 1);
  // A rest's note record is ignored even when it holds the very pitch being searched for.
  EXPECT_EQ(restEntry.FindPitch(otherEntry.GetNoteAt(1)), nullptr);
}

// FindHighestNote(nullptr) gives the highest note and FindHighestNote(n) the highest one strictly
// below n. An alteration counts, so C#4 is above C4, and between equal pitches the earlier note
// wins.
TEST(NoteEntryTest, FindsHighestAndLowestNotes) {
  struct Case {
    const char* notation;
    int32_t highest;  // the note's index, -1 for none
    int32_t lowest;
    int32_t highestBelowHighest;
  };
  const Case cases[] = {
      {"[E4 C4 G4] q", 2, 1, 0}, {"[C4 C#4] q", 1, 0, 0},
      {"[C#4 C4] q", 0, 1, 1},   {"[D4 D4] q", 0, 0, -1},  // full equality: the earlier note
      {"[G3 A3] q", 1, 0, 0},                              // all below the tonic
      {"C4 q", 0, 0, -1},        {"r q", -1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notation);
    QXENTRY record = EntryRecord(c.notation);
    const MCNoteEntry entry(&record, 1, 1);
    auto indexOf = [](const MCNote* note) { return note != nullptr ? note->GetIndex() : -1; };
    const MCNote* highest = entry.FindHighestNote(nullptr);
    EXPECT_EQ(indexOf(highest), c.highest);
    EXPECT_EQ(indexOf(entry.FindLowestNote()), c.lowest);
    if (highest != nullptr) {
      EXPECT_EQ(indexOf(entry.FindHighestNote(highest)), c.highestBelowHighest);
    }
    if (entry.FindLowestNote() != nullptr) {
      // Nothing lies below the lowest note.
      EXPECT_EQ(entry.FindHighestNote(entry.FindLowestNote()), nullptr);
    }
  }
}

// CalcDisplacementRange is the highest minus the lowest displacement: G3 is -3 and G4 is 4, so the
// range is 7, and C6 at 14 over C4 at 0 gives 14. A rest gives 0 for both.
TEST(NoteEntryTest, CalculatesHighestDisplacementAndRange) {
  struct Case {
    const char* notation;
    int16_t highest;
    int16_t range;
  };
  const Case cases[] = {
      {"E4 q", 2, 0}, {"[G3 G4] q", 4, 7}, {"[G3 A3] q", -2, 1}, {"[C4 E4 C6] q", 14, 14}, {"r q", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notation);
    QXENTRY record = EntryRecord(c.notation);
    const MCNoteEntry entry(&record, 1, 1);
    EXPECT_EQ(entry.CalcHighestDisplacement(), c.highest);
    EXPECT_EQ(entry.CalcDisplacementRange(), c.range);
  }
}

// Three entries of a layer, the middle one under test: the previous one in
// measure 1 with it, the next one in nextMeasure.
TEST(NoteEntryTest, DecidesWhetherTheStemIsItsOwn) {
  // Each case is a label, the notation, extra entry flags, the stem references of the entry and
  // the one before it, whether there is an entry before, and the next entry's measure.
  struct Case {
    const char* name;
    const char* notation;
    uint32_t flags;
    int16_t reference;
    int16_t previousReference;
    bool hasPrevious;
    int16_t nextMeasure;  // 0: no next entry
    bool flippable;
  };
  // A rest is never flippable and an anchor always is. Otherwise the entry is flippable when it is
  // first in its layer or ends its measure or layer, and the previous reference allows it; 1023
  // against 100 does not, 1024 does, and an equal 2048 does not.
  const Case cases[] = {
      {"rest", "r q", 0, 100, 2048, true, 2, false},
      {"anchor", "C4 q", MCNoteEntry::StemAnchorFlag, 100, 512, true, 1, true},
      {"first of the layer", "C4 q", 0, 100, 0, false, 1, true},
      {"next in the same measure", "C4 q", 0, 100, 2048, true, 1, false},
      {"last of its measure after 2048", "C4 q", 0, 100, 2048, true, 2, true},
      {"last of the layer after 2048", "C4 q", 0, 100, 2048, true, 0, true},
      {"after 512", "C4 q", 0, 100, 512, true, 2, false},
      {"after 1023", "C4 q", 0, 100, 1023, true, 2, false},
      {"after 1024", "C4 q", 0, 100, 1024, true, 2, true},
      {"same reference as the previous", "C4 q", 0, 2048, 2048, true, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QXENTRY previousRecord = EntryRecord("D4 q");
    previousRecord.stemReference = c.previousReference;
    QXENTRY record = EntryRecord(c.notation);
    record.entryFlags |= c.flags;
    record.stemReference = c.reference;
    QXENTRY nextRecord = EntryRecord("E4 q");
    MCNoteEntry previous(&previousRecord, 1, 1);
    MCNoteEntry entry(&record, 1, 1);
    MCNoteEntry next(&nextRecord, c.nextMeasure, 1);
    if (c.hasPrevious) entry.SetPrevious(&previous);
    if (c.nextMeasure != 0) entry.SetNext(&next);
    EXPECT_EQ(entry.CalcFlippable(), c.flippable);
  }
}

// Four linked entries; the fourth, followed in its own measure, cannot flip, so its stem follows
// the nearest anchor before it, and records[2]'s up flag is ignored because it is no anchor.
TEST(NoteEntryTest, AnEntryThatIsNotFlippableTakesTheStemOfTheNearestAnchorBefore) {
  // anchor up, anchor down, plain, tested: the nearest anchor decides.
  QXENTRY records[4] = {EntryRecord("C4 q"), EntryRecord("D4 q"), EntryRecord("E4 q"), EntryRecord("F4 q")};
  records[0].entryFlags |= MCNoteEntry::StemAnchorFlag | MCNoteEntry::StemUpFlag;
  records[1].entryFlags |= MCNoteEntry::StemAnchorFlag;
  records[2].entryFlags |= MCNoteEntry::StemUpFlag;
  QXENTRY nextRecord = EntryRecord("G4 q");
  MCNoteEntry nextEntry(&nextRecord, 1, 1);
  std::vector<std::unique_ptr<MCNoteEntry>> entries;
  for (QXENTRY& record : records) entries.push_back(std::make_unique<MCNoteEntry>(&record, 1, 1));
  for (size_t i = 1; i < entries.size(); ++i) entries[i]->SetPrevious(entries[i - 1].get());
  MCNoteEntry& tested = *entries[3];
  tested.SetNext(&nextEntry);  // same measure: not flippable
  ASSERT_FALSE(tested.CalcFlippable());
  // records[1] is the nearest anchor and points down, so the stem goes down; once records[1]
  // points up, so does the stem.
  EXPECT_FALSE(tested.CalcStemUp());
  records[1].entryFlags |= MCNoteEntry::StemUpFlag;
  EXPECT_TRUE(tested.CalcStemUp());

  // No anchor before it: its own direction.
  records[0].entryFlags &= ~MCNoteEntry::StemAnchorFlag;
  records[1].entryFlags &= ~MCNoteEntry::StemAnchorFlag;
  // With no anchor left, only the tested entry's own up flag counts.
  EXPECT_FALSE(tested.CalcStemUp());
  records[3].entryFlags |= MCNoteEntry::StemUpFlag;
  EXPECT_TRUE(tested.CalcStemUp());

  // Flippable: its own direction, whatever the anchor before says.
  records[1].entryFlags |= MCNoteEntry::StemAnchorFlag;
  records[1].entryFlags &= ~MCNoteEntry::StemUpFlag;
  // With no next entry and a previous reference of 2048 the entry becomes flippable (see the case
  // table), so the down anchor before it no longer matters.
  tested.SetNext(nullptr);
  records[2].stemReference = 2048;
  ASSERT_TRUE(tested.CalcFlippable());
  EXPECT_TRUE(tested.CalcStemUp());
}

// MakeRest clears the count and the note-related entry flags; tuplet, stem and anchor flags and a
// bit no flag names survive.
TEST(NoteEntryTest, MakeRestClearsNotesAndTheirFlagsOnly) {
  QXENTRY record = EntryRecord("[C4 E4] q");
  const uint32_t kept = TupletStartFlag | MCNoteEntry::StemUpFlag | MCNoteEntry::StemAnchorFlag | 0x00100000;
  record.entryFlags |=
      kept | __MCEntryDetail::NoteDetailsFlag | MCNoteEntry::SpecialAltsFlag | MCArticulation::ArticulationsFlag;
  const QXNOTE formerFirst = record.notes[0];
  MCNoteEntry entry(&record, 1, 1);
  entry.MakeRest();
  EXPECT_EQ(ByValue(record.noteCount), 0);
  EXPECT_EQ(entry.GetCount(), 0);
  EXPECT_EQ(ByValue(record.entryFlags), kept);
  // The note bytes are left in place; only the count says they are gone.
  EXPECT_TRUE(SameNote(record.notes[0], formerFirst));
}

// CreateNotePitches copies each note into a new collection that the caller owns.
TEST(NoteEntryTest, NotePitchesAreDetachedCopiesAndEmptyForARest) {
  QXENTRY record = EntryRecord("[C4 F#4~] q");
  const QXENTRY before = record;
  MCNoteEntry entry(&record, 1, 1);
  const std::unique_ptr<MCNotePitches> pitches(entry.CreateNotePitches());
  // Both the rest and the changed displacement come after the copy, so the copy must not see them.
  entry.MakeRest();
  record.notes[1].displacement = 40;
  ASSERT_EQ(pitches->GetCount(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    const auto* pitch = static_cast<const MCNote*>(pitches->GetItemAt(i));
    EXPECT_STREQ(pitch->ClassName(), "MCNotePitch");
    EXPECT_TRUE(SameNote(*pitch->GetNoteRecord(), before.notes[i])) << i;
    EXPECT_EQ(pitch->GetEntry(), nullptr);
  }
  // For a rest the collection exists and is empty, not null.
  const std::unique_ptr<MCNotePitches> none(entry.CreateNotePitches());
  EXPECT_EQ(none->GetCount(), 0);
  EXPECT_STREQ(none->ClassName(), "MCNotePitches");
}

// Each cache is handed over from new and the test frees neither, so the entry must delete the one
// it replaces and the one it holds when destroyed.
TEST(NoteEntryTest, OwnsItsCachedArticulations) {
  QXENTRY record = EntryRecord("C4 q");
  MCNoteEntry entry(&record, 1, 1);
  entry._SetCachedArticulations(new MCArticulations);  // a leak would show under the sanitizers
  entry._SetCachedArticulations(new MCArticulations);
  EXPECT_NE(entry.GetCachedArticulations(), nullptr);
}

// Entries in frames lent by the host.
class NoteEntryInFrameTest : public LoadedFrameTest {};

// Built from a frame, an entry takes measure and staff from it and finds its index by the record's
// address among the frame's entries.
TEST_F(NoteEntryInFrameTest, TakesMeasureAndStaffFromItsFrameAndFindsItsIndex) {
  QXTGF2005a* frame = LoadFrame("C4 q [E4 G4] q r h");
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->entryCount, 3);
  for (int32_t i = 0; i < 3; ++i) {
    const MCNoteEntry entry(&frame->entries[i], frame);
    EXPECT_EQ(entry._CalcTGFIndex(), i);
    EXPECT_EQ(entry.GetMeasure(), 1);
    EXPECT_EQ(entry.GetStaff(), 1);
    EXPECT_EQ(entry.GetFrame(), frame);
    EXPECT_EQ(entry.GetCount(), ByValue(frame->entries[i].noteCount));
  }
  QXENTRY copy = frame->entries[1];
  // A copy of a frame's record, at another address, has no index; neither does the real record
  // without a frame.
  EXPECT_EQ(MCNoteEntry(&copy, frame)._CalcTGFIndex(), -1);
  EXPECT_EQ(MCNoteEntry(&frame->entries[1], 1, 1)._CalcTGFIndex(), -1);  // no frame
}

// The frame's entries are C4 D4 E4 D4 E4 in the nested tuplet (0 to 4), C4 D4 E4 in the second (5
// to 7) and F4 (8).
TEST_F(NoteEntryInFrameTest, GetsTheTupletDefinitionsStartingAtTheEntry) {
  QXTGF2005a* frame = LoadFrame("3:2{3:2{C4 s D4 s E4 s} D4 e E4 e} 3:2{C4 e D4 e E4 e} F4 q");
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->entryCount, 9);  // the second tuplet starts at entry 5
  const std::vector<QDTTuplet2005> first = host().Frames().TupletsOf(frame->entries[0]);
  const std::vector<QDTTuplet2005> sixth = host().Frames().TupletsOf(frame->entries[5]);
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(sixth.size(), 1u);
  struct Case {
    int32_t entryIndex;
    int16_t tupletNumber;
    const QDTTuplet2005* expected;
  };
  // Entry 0 starts two tuplets and entry 5 one; entry 1 lies inside a tuplet without starting it,
  // and F4 is in none.
  const Case cases[] = {
      {0, 0, &first[0]}, {0, 1, &first[1]}, {0, 2, nullptr}, {1, 0, nullptr},
      {5, 0, &sixth[0]}, {5, 1, nullptr},   {8, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "entry " << c.entryIndex << ", tuplet " << c.tupletNumber);
    const MCNoteEntry entry(&frame->entries[c.entryIndex], frame);
    QDTTuplet2005 definition{};
    // A fill pattern, so that matching the expected bytes can come only from the definition
    // written out.
    std::memset(&definition, 0x5A, sizeof definition);
    EXPECT_EQ(entry._GetTupletDef(c.tupletNumber, &definition), c.expected != nullptr);
    if (c.expected != nullptr) {
      EXPECT_EQ(std::memcmp(&definition, c.expected, sizeof definition), 0);
    }
  }
  EXPECT_EQ(ByValue(first[0].unit), 512);  // outermost first
  EXPECT_EQ(ByValue(first[1].unit), 256);
}

// The tuplet records of a frame of our own: an entry index the host should
// never give names no entry.
TEST(NoteEntryTupletTest, SkipsTupletsThatIndexNoEntry) {
  // A frame built by hand with two entries numbered 12 and 13 and three tuplet records whose
  // indexes are 99, -1 and 1.
  QXENTRY record = EntryRecord("C4 e");
  record.entryNumber = 12;
  FrameOnHand onHand({record, record});
  onHand.entries[1].entryNumber = 13;
  QXTUPLET tuplets[3] = {};
  tuplets[0].entryIndex = 99;
  tuplets[1].entryIndex = -1;
  tuplets[2].entryIndex = 1;
  tuplets[2].definition.count = 7;
  onHand.frame.tuplets = tuplets;
  onHand.frame.tupletCount = 3;
  QDTTuplet2005 definition{};
  // Indexes 99 and -1 point outside the two entries and are passed over; only the record indexing
  // 1 belongs to an entry.
  EXPECT_FALSE(MCNoteEntry(&onHand.entries[0], &onHand.frame)._GetTupletDef(0, &definition));
  EXPECT_TRUE(MCNoteEntry(&onHand.entries[1], &onHand.frame)._GetTupletDef(0, &definition));
  EXPECT_EQ(ByValue(definition.count), 7);
  // With the count at 0 the tuplet array is not read at all, and without a frame there are no
  // tuplets.
  onHand.frame.tupletCount = 0;
  EXPECT_FALSE(MCNoteEntry(&onHand.entries[1], &onHand.frame)._GetTupletDef(0, &definition));
  EXPECT_FALSE(MCNoteEntry(&onHand.entries[1], 1, 1)._GetTupletDef(0, &definition));
}

// A host tuplet record indexing the entry count, one past the entry array,
// belongs to no entry. Behind the array lies a spare copy of the last entry
// (a read there finds that entry's number) or nothing the host lent (a read
// there is out of bounds, which AddressSanitizer reports).
TEST_F(NoteEntryInFrameTest, ATupletIndexingOnePastTheEntriesBelongsToNoEntry) {
  // Runs once with a spare entry record behind the array and once with none.
  for (const int16_t spare : {int16_t{1}, int16_t{0}}) {
    SCOPED_TRACE(testing::Message() << spare << " spare records");
    host().Frames().SetSpareEntryRecords(spare);
    QXTUPLET pastTheEnd{};
    // Index 2 equals the entry count of "C4 h D4 h", one past the last entry.
    pastTheEnd.entryIndex = 2;
    pastTheEnd.definition.count = 7;
    QXTUPLET own{};
    own.entryIndex = 1;
    own.tupletNumber = 1;
    own.definition.count = 5;
    ASSERT_TRUE(host().Frames().PutTupletArray(1, 1, 0, {pastTheEnd, own}).ok());
    QXTGF2005a* frame = LoadFrame("C4 h D4 h");
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->entryCount, 2);
    ASSERT_EQ(frame->tupletCount, 2);
    for (int32_t index = 0; index < 2; ++index) {
      for (const int16_t number : {int16_t{0}, int16_t{1}}) {
        const bool owns = index == 1 && number == 1;
        QDTTuplet2005 definition{};
        EXPECT_EQ(MCNoteEntry(&frame->entries[index], frame)._GetTupletDef(number, &definition), owns)
            << "entry " << index << ", tuplet " << number;
        // Where no tuplet is found the definition stays as the caller zeroed it, with a count of
        // 0.
        EXPECT_EQ(ByValue(definition.count), owns ? 5 : 0) << "entry " << index << ", tuplet " << number;
      }
    }
  }
}

// A shallow clone shares the record and frame but builds its own notes and has no neighbours and
// no cache.
TEST_F(NoteEntryInFrameTest, AShallowCloneSharesTheRecordButNotTheNotesOrLinks) {
  QXTGF2005a* frame = LoadFrame("C4 q [E4 G4] q");
  ASSERT_NE(frame, nullptr);
  MCNoteEntry first(&frame->entries[0], frame);
  MCNoteEntry entry(&frame->entries[1], frame);
  entry.SetPrevious(&first);
  entry._SetCachedArticulations(new MCArticulations);
  const std::unique_ptr<MCNoteEntry> clone(entry.CreateShallowClone());
  EXPECT_EQ(clone->GetRecord(), entry.GetRecord());
  EXPECT_EQ(clone->GetFrame(), frame);
  EXPECT_EQ(clone->GetMeasure(), entry.GetMeasure());
  EXPECT_EQ(clone->GetStaff(), entry.GetStaff());
  EXPECT_EQ(clone->GetPrevious(), nullptr);
  EXPECT_EQ(clone->GetNext(), nullptr);
  EXPECT_EQ(clone->GetCachedArticulations(), nullptr);
  ExpectNotesFollowTheRecord(*clone, 2);
  EXPECT_NE(clone->GetNoteAt(0), entry.GetNoteAt(0));
  EXPECT_EQ(clone->_CalcTGFIndex(), 1);
  // Because the record is shared, tying through the clone ties the original entry.
  clone->TieAll(true);
  EXPECT_TRUE(entry.IsTied());
}

// MakeRest leaves the detail records in the document; only the flags go.
TEST_F(NoteEntryInFrameTest, MakeRestKeepsTheArticulationRecords) {
  QXTGF2005a* frame = LoadFrame("[C4 E4] q C4 q");
  ASSERT_NE(frame, nullptr);
  MCNoteEntry entry(&frame->entries[0], frame);
  // An articulation record is stored under the entry's number before the flag is set.
  const RecordKey key = RecordKey::Entry(entry.GetEntryNumber(), 0);
  host().Records().PutRecord(MCArticulation::DefaultTag, key, melvio_emu::RecordBytes(10, 3));
  entry.SetEntryFlag(MCArticulation::ArticulationsFlag, true);
  entry.MakeRest();
  EXPECT_EQ(entry.GetEntryFlags() & (MCArticulation::ArticulationsFlag | NoteEntryFlag), 0u);
  EXPECT_NE(host().Records().FindRecord(MCArticulation::DefaultTag, key), nullptr);
  // Saving writes the frame back to the host, whose notation now reads the first entry as a rest.
  ASSERT_EQ(MX_SaveTGF(frame, TargetMelvioVersion), 1);
  EXPECT_EQ(host().Frames().Notate(1, 1, 1, 0), "r q C4 q");
}

// After a deletion is saved and the frame reloaded, SetRecordAndFrame repoints the entry and
// rebuilds its notes from the new record.
TEST_F(NoteEntryInFrameTest, RepointingAtAReloadedFrameRebuildsTheNotes) {
  QXTGF2005a* frame = LoadFrame("[C4 E4 G4] q");
  ASSERT_NE(frame, nullptr);
  MCNoteEntry entry(&frame->entries[0], frame);
  entry.DeleteNote(entry.GetNoteAt(2));
  ASSERT_EQ(MX_SaveTGF(frame, TargetMelvioVersion), 1);
  QXTGF2005a* reloaded = MX_LoadTGF(frame->firstLoadId, frame->staff, 1, 0, 1, TargetMelvioVersion);
  ASSERT_NE(reloaded, nullptr);
  entry.SetRecordAndFrame(&reloaded->entries[0], reloaded);
  ExpectNotesFollowTheRecord(entry, 2);
  EXPECT_EQ(entry._CalcTGFIndex(), 0);
  MX_FreeTGF(reloaded, TargetMelvioVersion);
}

}  // namespace
