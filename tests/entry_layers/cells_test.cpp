// Entry cells (the shown layers of one staff in one measure) and the browser
// that walks the entries of a region cell by cell.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/entry_layers/layer_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

using Arguments = std::vector<int64_t>;

// Fixture for cells. It adds a check that a loaded cell's entries are laid out layer by layer, in
// layer order, over the frames the cell holds.
class EntryCellTest : public EntryLayerTest {
 protected:
  // Every entry stands on its record in its layer's frame, layer after layer,
  // and links only to the entries of its own layer.
  static void ExpectEntriesFollowLayers(const MCNoteEntryCell& cell) {
    // index runs on across layers, so the cell's entry list is every held frame's records joined
    // in layer order; a layer with a null frame adds nothing.
    int32_t index = 0;
    for (int32_t layer = 0; layer < MCNoteEntryCell::MaxLayers; ++layer) {
      const QXTGF2005a* frame = cell.GetFrameAt(layer);
      if (frame == nullptr) continue;
      for (int32_t k = 0; k < frame->entryCount; ++k, ++index) {
        SCOPED_TRACE(testing::Message() << "layer " << layer << ", record " << k);
        const MCNoteEntry* entry = cell.GetEntryAt(index);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->GetFrame(), frame);
        EXPECT_EQ(entry->GetRecord(), &frame->entries[k]);
        EXPECT_EQ(entry->GetMeasure(), cell.GetMeasure());
        EXPECT_EQ(entry->GetStaff(), cell.GetStaff());
        EXPECT_EQ(entry->GetCount(), entry->GetNoteCount());
        // Links stop at a layer's ends. The first record of layer 1 has no previous entry even
        // though layer 0's entries come before it in the cell, and a layer's last record has no
        // next.
        EXPECT_EQ(entry->GetPrevious(), k > 0 ? cell.GetEntryAt(index - 1) : nullptr);
        EXPECT_EQ(entry->GetNext(), k + 1 < frame->entryCount ? cell.GetEntryAt(index + 1) : nullptr);
      }
    }
    // The count must equal the records of all held frames, so an entry left over from a hidden
    // layer would fail here.
    EXPECT_EQ(cell.GetCount(), index);
  }
};

// Staff 1 sits in slot 2. In measure 2 layer 2 is hidden and layer 3 empty.
TEST_F(EntryCellTest, LoadsEveryShownLayerAndLinksWithinEachLayer) {
  // Slot order {2, 1} puts staff 1 second, and that shows in the load arguments below.
  host().OpenDocument({.staves = {2, 1}, .measureCount = 2});
  // Put takes staff, first measure, layer and notation, and bars split measures. Measure 2 of
  // layer 0 holds C4 and D4; measure 1's A4 lies outside the cell.
  Put(1, 1, 0, "A4 w | C4 h D4 h");
  Put(1, 2, 1, "E4 w");
  Put(1, 2, 2, "G4 w");
  // Staff 2's entry shares the measure and the layer but must stay out of staff 1's cell.
  Put(2, 2, 0, "B4 w");
  host().Frames().ShowLayer(2, false);
  // The cell is measure 2 of staff 1. Nothing is loaded until Load, so the count starts at zero.
  MCNoteEntryCell cell(2, 1);
  EXPECT_EQ(cell.GetCount(), 0);
  // Cleared so that only the calls of the first Load are counted below.
  host().ClearCalls();

  ASSERT_TRUE(cell.Load());
  // Layer 0's two entries come first, then layer 1's E4. G4 is on the hidden layer 2, and B4 is on
  // staff 2.
  EXPECT_THAT(PitchesOf(cell), ElementsAre("C4", "D4", "E4"));
  ExpectEntriesFollowLayers(cell);
  // A hidden layer holds no frame, while the empty layer 3 still holds one with no entries.
  EXPECT_EQ(cell.GetFrameAt(2), nullptr);
  ASSERT_NE(cell.GetFrameAt(3), nullptr);
  EXPECT_EQ(ByValue(cell.GetFrameAt(3)->entryCount), 0);
  // -1 and MaxLayers lie outside the cell's range. Index 4 lies past the four layers this host
  // has, so no frame was loaded for it.
  for (const int32_t layer : {-1, 4, MCNoteEntryCell::MaxLayers}) EXPECT_EQ(cell.GetFrameAt(layer), nullptr) << layer;
  // There is one load per shown layer, each asking for slot 2, measure 2 and layer 0, 1 or 3. The
  // hidden layer 2 is never asked for.
  EXPECT_THAT(ArgumentsOf("MX_LoadTGF"),
              ElementsAre(Arguments{0, 2, 2, 0, 1}, Arguments{0, 2, 2, 1, 1}, Arguments{0, 2, 2, 3, 1}));
  for (const melvio_emu::HostCall& call : host().Calls()) EXPECT_EQ(call.version, TargetMelvioVersion) << call.function;

  ASSERT_TRUE(cell.Load());  // the frames held are given back first
  EXPECT_THAT(PitchesOf(cell), ElementsAre("C4", "D4", "E4"));
  ExpectEntriesFollowLayers(cell);
  // Three frames stay live after the second load. Had the first load's frames not been given back,
  // there would be six.
  EXPECT_EQ(host().Frames().LiveFrames(), 3u);
}

TEST_F(EntryCellTest, AFrameTheHostRefusesFailsTheLoadWithNothingHeld) {
  struct Case {
    const char* what;
    int32_t staff;
    bool loadedBefore;
  };
  const Case cases[] = {
      {"a staff the document lacks", 9, false},
      {"a loaded cell whose reload is refused", 1, true},
  };
  for (const Case& c : cases) {
    // Each case opens its own document and ends with CheckFramesAndReset, so a frame left live by
    // one case cannot hide in the next.
    SCOPED_TRACE(c.what);
    host().OpenDocument({.staves = {1}, .measureCount = 1});
    Put(1, 1, 0, "C4 w");
    Put(1, 1, 1, "D4 w");
    {
      // The cell lives only inside this block, so it has given back its frames before they are
      // checked at reset.
      MCNoteEntryCell cell(1, c.staff);
      if (c.loadedBefore) {
        ASSERT_TRUE(cell.Load());
        // The host refuses only after the first load has succeeded, so the second Load starts
        // while two frames are held.
        host().Refuse("MX_LoadTGF");
      }
      EXPECT_FALSE(cell.Load());
      EXPECT_EQ(cell.GetCount(), 0);
      // A failed load leaves no frame in any layer, and it frees the earlier load's frames as
      // well: zero live frames.
      for (int32_t layer = 0; layer < MCNoteEntryCell::MaxLayers; ++layer) EXPECT_EQ(cell.GetFrameAt(layer), nullptr);
      EXPECT_EQ(host().Frames().LiveFrames(), 0u);
    }
    CheckFramesAndReset();
  }
}

// A host with more layers than a cell has room for: the rest are left out.
TEST_F(EntryCellTest, UsesNoMoreThanTwentyLayers) {
  host().OpenDocument({.staves = {1}, .measureCount = 1});
  // The host gets 25 layers, but the cell asks only for layers 0 to 19. Layer 19's C4 is read;
  // layers 20 and 24 are not.
  host().Frames().SetLayerCount(25);
  Put(1, 1, 19, "C4 w");
  Put(1, 1, 20, "D4 w");
  Put(1, 1, 24, "E4 w");
  MCNoteEntryCell cell(1, 1);
  host().ClearCalls();
  ASSERT_TRUE(cell.Load());
  EXPECT_THAT(PitchesOf(cell), ElementsAre("C4"));
  EXPECT_EQ(host().CountCalls("MX_LoadTGF"), 20u);
  EXPECT_NE(cell.GetFrameAt(19), nullptr);
  EXPECT_EQ(host().Frames().LiveFrames(), 20u);
  // Save writes back the same twenty frames it loaded, and no more.
  EXPECT_TRUE(cell.Save());
  EXPECT_EQ(host().CountCalls("MX_SaveTGF"), 20u);
}

TEST_F(EntryCellTest, SaveWritesEveryLoadedFrameWithoutReloading) {
  host().OpenDocument({.staves = {1}, .measureCount = 1});
  Put(1, 1, 0, "C4 h D4 h");
  Put(1, 1, 1, "E4 w");
  // Hiding layer 3 leaves frames for layers 0 to 2, so there are three to save.
  host().Frames().ShowLayer(3, false);
  MCNoteEntryCell cell(1, 1);
  ASSERT_TRUE(cell.Load());
  const QXTGF2005a* first = cell.GetFrameAt(0);
  // Entry 1 is layer 0's D4. The displacement counts steps from C4, so a displacement of 4 makes
  // it G4.
  cell.GetEntryAt(1)->GetNoteAt(0)->SetDisplacement(4);
  // Entry 2 is layer 1's E4. Displacement -1 gives step 6, letter B, and octave 4 + (-1 - 6) / 7 =
  // 3: B3.
  cell.GetEntryAt(2)->GetNoteAt(0)->SetDisplacement(-1);
  host().ClearCalls();

  EXPECT_TRUE(cell.Save());
  EXPECT_EQ(host().Frames().Notate(1, 1, 1, 0), "C4 h G4 h");
  EXPECT_EQ(host().Frames().Notate(1, 1, 1, 1), "B3 w");
  EXPECT_EQ(host().CountCalls("MX_SaveTGF"), 3u);  // layers 0 to 2
  // No entries were added, so Save reloads nothing, and the cell keeps the very frame it loaded.
  EXPECT_EQ(host().CountCalls("MX_LoadTGF"), 0u);
  EXPECT_EQ(cell.GetFrameAt(0), first);

  host().Refuse("MX_SaveTGF");
  host().ClearCalls();
  // A refused save makes the result false, yet each of the three frames is still tried.
  EXPECT_FALSE(cell.Save());
  EXPECT_EQ(host().CountCalls("MX_SaveTGF"), 3u);
}

// Measure 2 holds entries at 0, 1024, 2048 and 3072.
TEST_F(EntryCellTest, GetRegionItemAtKeepsBothEndsOfTheRegionInclusive) {
  host().OpenDocument({.staves = {1}, .measureCount = 3});
  Put(1, 2, 0, "C4 q D4 q E4 q F4 q");
  MCNoteEntryCell cell(2, 1);
  ASSERT_TRUE(cell.Load());
  struct Case {
    const char* what;
    QREGION region;
    std::vector<std::string> items;
  };
  // Positions apply only in the region's first and last measures, and both ends are inclusive.
  // 1024 to 2048 keeps D4 and E4. A start of 1025 drops D4 at 1024. An end of 1023 keeps only C4
  // at 0. A measure strictly between the ends gives every entry.
  const Case cases[] = {
      {"both ends in the cell's measure",
       WithPositions(Measures(1, 1, 2, 2), 1024, 2048),
       {"null", "D4", "E4", "null"}},
      {"the cell's measure between the ends", WithPositions(Measures(1, 1, 1, 3), 3000, 0), {"C4", "D4", "E4", "F4"}},
      {"starting in the cell's measure", WithPositions(Measures(1, 1, 2, 3), 1025, 0), {"null", "null", "E4", "F4"}},
      {"ending in the cell's measure", WithPositions(Measures(1, 1, 1, 2), 0, 1023), {"C4", "null", "null", "null"}},
      {"the whole measure", Measures(1, 1, 2, 2), {"C4", "D4", "E4", "F4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MCMusicRegion region(&c.region);
    std::vector<std::string> items;
    // GetRegionItemAt gives null for an entry outside the region, so each list has one item per
    // entry of the cell.
    for (int32_t i = 0; i < cell.GetCount(); ++i) items.push_back(Pitches(cell.GetRegionItemAt(i, &region)));
    EXPECT_THAT(items, ElementsAreArray(c.items));
  }
}

// Layer 0 has entries at 0, 1024, 2048 and 3072, layer 1 at 0 and 2048.
TEST_F(EntryCellTest, FindClosestPosTakesTheNearestEntryCloserThan20000) {
  host().OpenDocument({.staves = {1}, .measureCount = 2});
  Put(1, 1, 0, "C4 q D4 q E4 q F4 q");
  Put(1, 1, 1, "r h G5 h");
  MCNoteEntryCell cell(1, 1);
  ASSERT_TRUE(cell.Load());
  struct Case {
    int32_t position;
    const char* found;
  };
  // Ties go to the entry met first in the cell, layer 0 before layer 1. So at 2048 E4 wins over
  // G5, and at 0 C4 wins over layer 1's rest. A distance of 19999 still matches and 20000 does
  // not; the int32 extremes find nothing.
  const Case cases[] = {
      {1000, "D4"},
      {1536, "D4"},  // halfway between D4 and E4: the earlier one
      {2048, "E4"},  // E4 and layer 1's G5: the earlier one
      {0, "C4"},
      {3072 + 19999, "F4"},
      {3072 + 20000, "null"},
      {-19999, "C4"},
      {-20000, "null"},
      {std::numeric_limits<int32_t>::max(), "null"},
      {std::numeric_limits<int32_t>::min(), "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(Pitches(cell.FindClosestPos(c.position)), c.found) << c.position;

  // Measure 2 has no entries, yet its frames load, so Load succeeds and there is nothing to find.
  MCNoteEntryCell empty(2, 1);
  ASSERT_TRUE(empty.Load());
  EXPECT_EQ(empty.FindClosestPos(0), nullptr);
}

// Staves 1 and 2 over two measures; the region runs from the middle of
// measure 1 to the start of measure 2.
class NoteEntryBrowserTest : public EntryLayerTest {
 protected:
  void SetUp() override {
    EntryLayerTest::SetUp();
    // Staff 1 has chords on layer 0 in both measures and a chord on layer 1 in measure 2 only.
    // Staff 2 has one chord per measure.
    host().OpenDocument({.staves = {1, 2}, .measureCount = 2});
    Put(1, 1, 0, "[C4 E4] h [D4 F4] h | [E4 G4] h [F4 A4] h");
    Put(1, 2, 1, "[G5 B5] w");
    Put(2, 1, 0, "[C3 E3] w | [C3 E3] w");
    // The score as set up, kept to tell later whether a walk wrote anything back.
    score_ = Score();
  }

  static std::vector<std::string> Score() {
    // Notate takes staff, first and last measure, and layer. The three parts are staff 1 layer 0
    // over measures 1 and 2, staff 1 layer 1 in measure 2, and staff 2 layer 0.
    return {host().Frames().Notate(1, 1, 2, 0), host().Frames().Notate(1, 2, 2, 1), host().Frames().Notate(2, 1, 2, 0)};
  }

  // Marks the top note of a chord for deletion.
  static bool MarkTopNote(MCNoteEntry& entry) {
    // The top note is the last one in the entry's note order, and a single note is left alone. The
    // answer is true on every call, so the walk goes on.
    if (entry.GetCount() > 1) entry.GetNoteAt(entry.GetCount() - 1)->SetMarkedForDeletion(1);
    return true;
  }

  // Both staves over measures 1 and 2, from position 2048 in measure 1 to position 0 in measure 2.
  const QREGION region_ = WithPositions(Measures(1, 2, 1, 2), 2048, 0);
  std::vector<std::string> score_;
};

TEST_F(NoteEntryBrowserTest, VisitsTheRegionsEntriesCellByCell) {
  MCMusicRegion region(&region_);
  MCBrowserNoteEntries browser;
  EntryJournal journal;
  host().ClearCalls();
  EXPECT_EQ(browser.ForEachInRegion(&journal, &region), 4);
  // Cells go measure by measure and staff by staff, and within a cell layer by layer. m1 s2's
  // chord at 0 lies before the region's start and is skipped.
  EXPECT_THAT(journal.seen,
              ElementsAre("m1 s1 @2048 [D4 F4]", "m2 s1 @0 [E4 G4]", "m2 s1 @0 [G5 B5]", "m2 s2 @0 [C3 E3]"));
  EXPECT_EQ(host().CountCalls("MX_LoadTGF"), 16u);  // four cells of four layers
  EXPECT_EQ(host().CountCalls("MX_SaveTGF"), 0u);
  // The walk gives back each cell's frames, so none are live afterwards.
  EXPECT_EQ(host().Frames().LiveFrames(), 0u);

  EntryJournal everything;
  // ForEach takes the whole document and sees seven entries, yet it returns 4 as for the region,
  // so the result is no count of entries.
  EXPECT_EQ(browser.ForEach(&everything), 4);
  EXPECT_THAT(everything.seen,
              ElementsAre("m1 s1 @0 [C4 E4]", "m1 s1 @2048 [D4 F4]", "m1 s2 @0 [C3 E3]", "m2 s1 @0 [E4 G4]",
                          "m2 s1 @2048 [F4 A4]", "m2 s1 @0 [G5 B5]", "m2 s2 @0 [C3 E3]"));
}

TEST_F(NoteEntryBrowserTest, NotesMarkedForDeletionAreRemovedAndSavedOnlyWithTheSaveFlag) {
  // The pass without the save flag runs first and must leave the score as it was, so the second
  // pass sees the original chords.
  for (const bool save : {false, true}) {
    SCOPED_TRACE(save ? "save flag set" : "no save flag");
    MCMusicRegion region(&region_);
    EntryJournal journal;
    // The flag is set from inside the handler, once for each entry.
    journal.answer = [&](MCNoteEntry& entry) {
      journal.SetSaveFlag(save);
      return MarkTopNote(entry);
    };
    host().ClearCalls();
    EXPECT_EQ(MCBrowserNoteEntries().ForEachInRegion(&journal, &region), 4);
    EXPECT_EQ(journal.seen.size(), 4u);
    if (!save) {
      EXPECT_EQ(host().CountCalls("MX_SaveTGF"), 0u);
      EXPECT_EQ(Score(), score_);
    }
  }
  // With the flag set, each of the four chords in the region loses its top note, and the chords
  // outside the region keep theirs.
  EXPECT_THAT(Score(), ElementsAre("[C4 E4] h D4 h | E4 h [F4 A4] h", "G5 w", "[C3 E3] w | C3 w"));
}

TEST_F(NoteEntryBrowserTest, StopsAtTheFirstFalse) {
  MCMusicRegion region(&region_);
  EntryJournal journal;
  journal.answer = [&](MCNoteEntry& entry) {
    journal.SetSaveFlag(true);
    MarkTopNote(entry);
    // The answer is false on the second entry seen.
    return journal.seen.size() < 2;
  };
  host().ClearCalls();
  EXPECT_EQ(MCBrowserNoteEntries().ForEachInRegion(&journal, &region), 2);
  EXPECT_THAT(journal.seen, ElementsAre("m1 s1 @2048 [D4 F4]", "m2 s1 @0 [E4 G4]"));
  EXPECT_EQ(host().CountCalls("MX_LoadTGF"), 12u);  // the third cell is the last loaded
  EXPECT_EQ(host().Frames().LiveFrames(), 0u);
  // The cell where the walk stopped is saved all the same, with the note
  // that was marked there removed.
  EXPECT_THAT(Score(), ElementsAre("[C4 E4] h D4 h | E4 h [F4 A4] h", "[G5 B5] w", "[C3 E3] w | [C3 E3] w"));
}

// Slots 1 and 2 show staves 1 and 3: the walk meets staff 2, which the
// document lacks, and goes on past its cell.
TEST_F(EntryCellTest, TheBrowserGoesOnPastACellThatDoesNotLoad) {
  host().OpenDocument({.staves = {1, 3}, .measureCount = 1});
  Put(1, 1, 0, "C4 w");
  Put(3, 1, 0, "E4 w");
  const QREGION record = Measures(1, 2, 1, 1);
  MCMusicRegion region(&record);
  EntryJournal journal;
  journal.answer = [&](MCNoteEntry&) {
    journal.SetSaveFlag(true);
    return true;
  };
  // The call returns three, though only two entries are seen.
  EXPECT_EQ(MCBrowserNoteEntries().ForEachInRegion(&journal, &region), 3);
  EXPECT_THAT(journal.seen, ElementsAre("m1 s1 @0 C4", "m1 s3 @0 E4"));
  EXPECT_EQ(host().Frames().LiveFrames(), 0u);
}

TEST_F(NoteEntryBrowserTest, FindFirstFindsNothing) {
  class MatchEverything : public MCIteratorHandler {
   public:
    bool MatchesElement(__MCBase*) override {
      ++asked;
      return true;
    }
    int asked = 0;
  } handler;
  host().ClearCalls();
  // FindFirst finds nothing and never calls the handler or the host.
  EXPECT_EQ(MCBrowserNoteEntries().FindFirst(&handler), nullptr);
  EXPECT_EQ(handler.asked, 0);
  EXPECT_THAT(host().Calls(), IsEmpty());
}

TEST(EntryCollectionNamesTest, OnlyTheCollectionsOfTheirOwnAnswerToTheirNames) {
  const MCNoteEntryLayer layer(0, 1, 1, 1);
  const MCNoteEntryCell cell(1, 1);
  const MCNoteEntries entries;
  const __MCNoteEntryCollection collection;
  const MCBrowserNoteEntries browser;
  // The cell, layer and entries give their own names, while the plain collection and the browser
  // give those of their bases.
  EXPECT_STREQ(layer.ClassName(), "MCNoteEntryLayer");
  EXPECT_STREQ(cell.ClassName(), "MCNoteEntryCell");
  EXPECT_STREQ(entries.ClassName(), "MCNoteEntries");
  EXPECT_STREQ(collection.ClassName(), "__MCCollection");
  EXPECT_STREQ(browser.ClassName(), "__MCBrowserBase");
}

}  // namespace
