// CleanTGF: the normalisation of a frame's entries before the host reads
// them back. Frames here are the test's own; no host is involved.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "hostbridge/entry_frames.h"
#include "tests/support/entry_frames.h"

namespace {

using ::testing::ElementsAreArray;

// Every note slot past noteCount is filled with this byte, so any slot that CleanTGF fails to
// clear still shows it.
constexpr uint8_t Garbage = 0xAB;
// Flag bits CleanTGF has no business with, to show they are kept.
constexpr uint32_t OtherEntryFlags = NoteEntryFlag | 0x00000801;
// These bits lie outside NoteIDBitsMask: the first test expects noteFlags & ~NoteIDBitsMask to
// equal this value after cleaning, so any bit CleanTGF changes here fails it.
constexpr uint32_t OtherNoteFlags = TieStartFlag | 0x01000000 | 0x00000005;

// An entry whose notes have the given IDs (and distinct pitches), every
// note slot beyond them full of garbage.
QXENTRY EntryWithNoteIDs(const std::vector<int16_t>& ids) {
  QXENTRY entry{};
  // Only the note array is filled with garbage; the rest of the entry starts zeroed and is then
  // set to fixed values the tests compare afterwards.
  std::memset(static_cast<void*>(entry.notes), Garbage, sizeof entry.notes);
  entry.entryNumber = 70001;
  entry.entryFlags = OtherEntryFlags;
  entry.noteCount = static_cast<int16_t>(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    // The fields are displacement, raiseLower, noteID and noteFlags, in that order, as the tests
    // read them back. A displacement of 2·i keeps the pitches distinct, and the flags start
    // without ID bits.
    entry.notes[i] = QXNOTE{static_cast<int16_t>(i * 2), static_cast<int16_t>(i % 2), ids[i], OtherNoteFlags};
  }
  entry.measurePosition = 512;
  return entry;
}

std::vector<int16_t> NoteIDs(const QXENTRY& entry) {
  std::vector<int16_t> ids;
  // Reads only the first noteCount slots. The count is therefore assumed to lie within the array,
  // which holds once CleanTGF has run.
  for (int16_t i = 0; i < entry.noteCount; ++i) ids.push_back(entry.notes[i].noteID);
  return ids;
}

std::vector<uint32_t> IDBitsOfFlags(const QXENTRY& entry) {
  std::vector<uint32_t> bits;
  // The masked bits are shifted down for comparison with the ID. By the cases below they hold the
  // ID's low five bits: 33 gives 1, 64 gives 0, and -2 (0xFFFE) gives 30.
  for (int16_t i = 0; i < entry.noteCount; ++i) bits.push_back((entry.notes[i].noteFlags & NoteIDBitsMask) >> 16);
  return bits;
}

bool SlotIsClear(const QXNOTE& note) {
  static const QXNOTE clear{};
  // memcmp against an all-zero note catches any byte left behind, not only fields that compare
  // unequal.
  return std::memcmp(&note, &clear, sizeof note) == 0;
}

class CleanTGFTest : public ::testing::Test {
 protected:
  // Two tests switch this global off; restoring it here keeps the setting from reaching the tests
  // that follow.
  void TearDown() override { CanAddNoteRecordToRests = true; }
};

TEST_F(CleanTGFTest, NoteIDsBecomeUniqueAndNonZeroAndTheirLowBitsGoIntoTheFlags) {
  // Each case gives the IDs, the IDs expected after cleaning, and the ID bits expected in the
  // flags. For {5, 5, 5}, top is 5: slots 0 and 1 each duplicate a later slot and take 6 and 7,
  // and slot 2 keeps 5.
  const struct {
    std::vector<int16_t> given;
    std::vector<int16_t> ids;
    std::vector<uint32_t> flagBits;
  } cases[] = {
      // Slot 0 duplicates slot 2 and takes top + 1 = 4; slot 1 (0) takes 5;
      // slot 2 is then alone with 3.
      {{3, 0, 3}, {4, 5, 3}, {4, 5, 3}},
      {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}},
      {{0, 0}, {1, 2}, {1, 2}},
      {{5, 5, 5}, {6, 7, 5}, {6, 7, 5}},
      {{2, 0, 1}, {2, 3, 1}, {2, 3, 1}},
      // top starts at 0 when every ID is negative; a lone negative ID stays.
      {{-2, 0}, {-2, 1}, {30, 1}},
      {{33}, {33}, {1}},
      {{31, 32, 64}, {31, 32, 64}, {31, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.given));
    FrameOnHand hand({EntryWithNoteIDs(c.given)});
    CleanTGF(&hand.frame);
    const QXENTRY& entry = hand.entries[0];
    EXPECT_THAT(NoteIDs(entry), ElementsAreArray(c.ids));
    EXPECT_THAT(IDBitsOfFlags(entry), ElementsAreArray(c.flagBits));
    for (int16_t i = 0; i < entry.noteCount; ++i) {
      // Every other note-flag bit and the displacement must survive, so only the ID and its bits
      // change.
      EXPECT_EQ(entry.notes[i].noteFlags & ~NoteIDBitsMask, OtherNoteFlags) << "slot " << i;
      EXPECT_EQ(entry.notes[i].displacement, i * 2) << "slot " << i;
    }
    // Unused slots must be zeroed, not merely left beyond the count.
    for (int16_t i = entry.noteCount; i < MaxNotesPerEntry; ++i) EXPECT_TRUE(SlotIsClear(entry.notes[i])) << i;
    EXPECT_EQ(ByValue(entry.entryFlags), OtherEntryFlags);
    EXPECT_EQ(ByValue(entry.entryNumber), 70001);
  }
}

TEST_F(CleanTGFTest, AFullEntryKeepsEverySlot) {
  std::vector<int16_t> ids;
  for (int16_t id = 1; id <= MaxNotesPerEntry; ++id) ids.push_back(id);
  QXENTRY full = EntryWithNoteIDs(ids);
  // Writing each ID into its flag bits in advance makes the entry already clean, with unique
  // nonzero IDs. Any byte CleanTGF writes would then break the comparison.
  for (QXNOTE& note : full.notes) note.noteFlags |= static_cast<uint32_t>(note.noteID) << 16;
  FrameOnHand hand({full});
  CleanTGF(&hand.frame);
  EXPECT_TRUE(SameBytes(hand.entries[0], full));
}

TEST_F(CleanTGFTest, AnEntryWithoutNotesGetsOneBlankNoteRecord) {
  FrameOnHand hand({EntryWithNoteIDs({})});
  CleanTGF(&hand.frame);
  const QXENTRY& entry = hand.entries[0];
  EXPECT_EQ(entry.noteCount, 1);
  // The added record is flagged on the entry alongside the flags it already had.
  EXPECT_EQ(ByValue(entry.entryFlags), OtherEntryFlags | AddedNoteRecordFlag);
  EXPECT_EQ(ByValue(entry.notes[0].noteFlags), NewNoteFlag);
  EXPECT_EQ(entry.notes[0].noteID, 0);
  EXPECT_EQ(entry.notes[0].displacement, 0);
  EXPECT_EQ(entry.notes[0].raiseLower, 0);
  for (int16_t i = 1; i < MaxNotesPerEntry; ++i) EXPECT_TRUE(SlotIsClear(entry.notes[i])) << i;
}

TEST_F(CleanTGFTest, WithoutAddingNoteRecordsARestOnlyLosesItsGarbage) {
  CanAddNoteRecordToRests = false;
  FrameOnHand hand({EntryWithNoteIDs({})});
  CleanTGF(&hand.frame);
  EXPECT_EQ(hand.entries[0].noteCount, 0);
  EXPECT_EQ(ByValue(hand.entries[0].entryFlags), OtherEntryFlags);
  // With the setting off, every slot is cleared, slot 0 included, and no record is added.
  for (const QXNOTE& note : hand.entries[0].notes) EXPECT_TRUE(SlotIsClear(note));
}

TEST_F(CleanTGFTest, EveryEntryOfTheFrameIsCleanedAndTheHeaderIsLeftAlone) {
  FrameOnHand hand({EntryWithNoteIDs({3, 0, 3}), EntryWithNoteIDs({}), EntryWithNoteIDs({0})});
  hand.frame.firstLoadId = 1001;
  hand.frame.staff = 2;
  hand.frame.measure = 7;
  hand.frame.layer = 3;
  // The copy includes the entries pointer, so the memcmp also checks that CleanTGF works through
  // the pointer without replacing it.
  const QXTGF2005a header = hand.frame;
  CleanTGF(&hand.frame);
  EXPECT_EQ(std::memcmp(&header, &hand.frame, sizeof header), 0);
  EXPECT_THAT(NoteIDs(hand.entries[0]), ElementsAreArray<int16_t>({4, 5, 3}));
  // The empty middle entry gets its one blank record, and the lone 0 in the last entry becomes 1.
  EXPECT_EQ(hand.entries[1].noteCount, 1);
  EXPECT_THAT(NoteIDs(hand.entries[2]), ElementsAreArray<int16_t>({1}));
}

TEST_F(CleanTGFTest, FramesWithoutEntriesAreLeftUnchanged) {
  // Zero and every negative count, down to the int16 minimum, mean no entries, so no entry bytes
  // may change.
  for (const int16_t count : {int16_t{0}, int16_t{-1}, int16_t{-32768}}) {
    SCOPED_TRACE(count);
    FrameOnHand hand({EntryWithNoteIDs({3, 0, 3}), EntryWithNoteIDs({})});
    const std::vector<QXENTRY> before = hand.entries;
    hand.frame.entryCount = count;
    CleanTGF(&hand.frame);
    EXPECT_TRUE(SameBytes(hand.entries[0], before[0]));
    EXPECT_TRUE(SameBytes(hand.entries[1], before[1]));
  }
  QXTGF2005a withoutArray{};
  withoutArray.entryCount = 3;
  CleanTGF(&withoutArray);
  // A positive count with a null array is not followed, and the pointer stays null.
  EXPECT_EQ(ByValue(withoutArray.entries), nullptr);
  // A null frame is accepted with no effect the test can observe.
  CleanTGF(nullptr);
}

// A count beyond the note array is clamped to it, one below 0 taken as no
// notes; nothing outside the entry is written (the record after it is a
// sentinel outside the frame).
TEST_F(CleanTGFTest, NoteCountsOutsideTheArrayAreClamped) {
  const struct {
    int16_t given;
    int16_t kept;
    bool addedRecord;
  } cases[] = {{13, 12, false}, {32767, 12, false}, {-1, 1, true}, {-32768, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    // Every slot holds ID 0; once cleaned, each zero takes the next number above top 0, giving 1
    // through 12.
    std::vector<int16_t> ids(MaxNotesPerEntry, 0);
    QXENTRY damaged = EntryWithNoteIDs(ids);
    damaged.noteCount = c.given;
    QXENTRY sentinel;
    std::memset(static_cast<void*>(&sentinel), Garbage, sizeof sentinel);
    FrameOnHand hand({damaged, sentinel});
    // With entryCount 1 the sentinel sits in the array but outside the frame, so any write past
    // the first entry would change its garbage bytes.
    hand.frame.entryCount = 1;

    CleanTGF(&hand.frame);
    const QXENTRY& entry = hand.entries[0];
    EXPECT_EQ(entry.noteCount, c.kept);
    EXPECT_EQ((entry.entryFlags & AddedNoteRecordFlag) != 0, c.addedRecord);
    if (!c.addedRecord) {
      EXPECT_THAT(NoteIDs(entry), ElementsAreArray<int16_t>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    }
    EXPECT_EQ(ByValue(entry.measurePosition), 512);
    EXPECT_TRUE(SameBytes(hand.entries[1], sentinel));
  }
}

}  // namespace
