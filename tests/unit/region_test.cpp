// MCMusicRegion over the emulated host: taking regions from the host, and the
// questions a region answers about measures, staves, positions and duration.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "framework/score.h"
#include "tests/support/emulated_host.h"
#include "tests/support/host_records_matchers.h"

namespace {

using ::testing::ElementsAre;

// With start 0, this end position marks a region running to the end of its last measure.
constexpr int32_t ToEnd = RegionToEndOfMeasure;

using MusicRegionTest = EmulatedHostTest;

// Default-constructed, null-constructed, and emptied regions must all behave alike. Each has a
// zero record and document 0, even though document 1 is current. Each is empty and partial, with
// duration 0.
TEST_F(MusicRegionTest, EmptyRegionHasZeroFieldsAndNoDocument) {
  host().OpenDocument({{1, 2}, 4});  // a current document the empty region must not claim
  const QREGION record = Measures(1, 2, 1, 4);
  MCMusicRegion emptied(&record);
  // Setting a null record after a real one must clear both the record and the document taken at
  // construction.
  emptied.SetQuorinRegion(nullptr);
  const MCMusicRegion regions[] = {MCMusicRegion(), MCMusicRegion(nullptr), emptied};
  // Cleared after construction, so the count below sees only what the duration queries ask.
  host().ClearCalls();

  for (const MCMusicRegion& region : regions) {
    EXPECT_EQ(region.GetQuorinRegion(), QREGION{});
    EXPECT_EQ(region.GetDocument(), 0);
    EXPECT_TRUE(region.IsEmpty());
    EXPECT_TRUE(region.IsPartial());
    EXPECT_EQ(region.CalcDuration(), 0);
  }
  // An empty region answers its duration without asking the host for any measure duration.
  EXPECT_EQ(host().CountCalls("MX_GetMeasureDuration"), 0u);
}

// The region's record must equal the given one byte for byte, including the scope fields the
// helpers leave alone. The region takes the document current at the moment of the set: 2 at
// construction, 1 after the switch.
TEST_F(MusicRegionTest, SetQuorinRegionCopiesRecordInCurrentDocument) {
  host().OpenDocument({{1, 2, 3}, 8});
  host().OpenDocument({{1, 2, 3}, 8});
  QREGION record = WithPositions(Measures(2, 3, 4, 6), 512, 1023);
  record.startSlotScope = 0x1234;
  record.endSlotScope = 0x8765;

  const MCMusicRegion constructed(&record);
  EXPECT_EQ(constructed.GetQuorinRegion(), record);
  EXPECT_EQ(constructed.GetDocument(), 2);

  host().SetCurrentDocument(1);
  MCMusicRegion region;
  region.SetQuorinRegion(&record);
  EXPECT_EQ(region.GetQuorinRegion(), record);
  EXPECT_EQ(region.GetDocument(), 1);
}

// SetCurrentSelection gives the host's selection as is, positions included. SetFullDocument gives
// slots 1..3 and measures 1..8, the current document's three slots and eight measures. Both are
// tagged with document 2.
TEST_F(MusicRegionTest, TakesSelectionOrWholeDocumentFromHost) {
  host().OpenDocument({{1, 2}, 3});
  melvio_emu::Document& document = host().OpenDocument({{4, 5, 6}, 8});
  const QREGION selection = WithPositions(Measures(2, 3, 4, 6), 512, 1023);
  document.Select(selection);

  MCMusicRegion region;
  ASSERT_TRUE(region.SetCurrentSelection());
  EXPECT_EQ(region.GetQuorinRegion(), selection);
  EXPECT_EQ(region.GetDocument(), 2);

  ASSERT_TRUE(region.SetFullDocument());
  EXPECT_EQ(region.GetQuorinRegion(), Measures(1, 3, 1, 8));
  EXPECT_EQ(region.GetDocument(), 2);

  // The host writes a 32-bit value through the first pointer, so none may be
  // null.
  ASSERT_EQ(host().CountCalls("MX_GetCurQRegions"), 2u);
  // Each MX_GetCurQRegions call must carry exactly three nonzero addresses.
  for (const melvio_emu::HostCall& call : host().Calls()) {
    if (call.function != "MX_GetCurQRegions") continue;
    ASSERT_EQ(call.arguments.size(), 3u);
    for (int64_t address : call.arguments) EXPECT_NE(address, 0);
  }
}

// The region was built in document 1 and document 2 is now current. A refused MX_GetCurQRegions
// must leave both the record and that document unchanged, for either way of taking a region.
TEST_F(MusicRegionTest, HostRefusingRegionsLeavesRegionUnchanged) {
  host().OpenDocument({{1, 2}, 4});
  host().OpenDocument({{1, 2}, 4});
  host().SetCurrentDocument(1);
  const QREGION before = WithPositions(Measures(1, 1, 2, 3), 256, 767);
  MCMusicRegion region(&before);
  host().SetCurrentDocument(2);
  host().Refuse("MX_GetCurQRegions");

  // Member-function pointers run the same checks over both setters.
  for (auto take : {&MCMusicRegion::SetFullDocument, &MCMusicRegion::SetCurrentSelection}) {
    EXPECT_FALSE((region.*take)());
    EXPECT_EQ(region.GetQuorinRegion(), before);
    EXPECT_EQ(region.GetDocument(), 1);
  }
}

// Measures 3..5 include 3, 4 and 5. Neighbours 2 and 6 and a negative number lie outside.
TEST_F(MusicRegionTest, MeasureInclusionIsInclusiveAtBothEnds) {
  const QREGION record = Measures(1, 1, 3, 5);
  const MCMusicRegion region(&record);
  EXPECT_FALSE(region.IsPartial());

  const struct {
    int16_t measure;
    bool included;
  } cases[] = {{2, false}, {3, true}, {4, true}, {5, true}, {6, false}, {-3, false}};
  for (const auto& c : cases) EXPECT_EQ(region.IsMeasureIncluded(c.measure), c.included) << "measure " << c.measure;
}

// Only start 0 with end RegionToEndOfMeasure counts as whole. ToEnd - 1, 0..0 and any inner
// position are all partial.
TEST_F(MusicRegionTest, PartialUnlessFromStartToEndOfMeasures) {
  const struct {
    int32_t startPosition;
    int32_t endPosition;
    bool partial;
  } cases[] = {{0, ToEnd, false}, {1, ToEnd, true}, {0, ToEnd - 1, true}, {0, 0, true}, {512, 1023, true}};
  for (const auto& c : cases) {
    const QREGION record = WithPositions(Measures(1, 1, 3, 5), c.startPosition, c.endPosition);
    EXPECT_EQ(MCMusicRegion(&record).IsPartial(), c.partial) << c.startPosition << ".." << c.endPosition;
  }
}

// Slots 1..3 show staves 2, 4 and 6, so the region covers staves 2..6 by number, including 3,
// which no slot shows. Each MX_SlotToInst gets the slot and its scope. The first slot is converted
// and compared first. The last slot is converted only when the staff is not below the first slot's
// staff, so staff 1 costs one host call and every other staff two.
TEST_F(MusicRegionTest, StaffInclusionConvertsLastSlotOnlyWhenFirstTestPasses) {
  host().OpenDocument({{2, 4, 6, 9}, 1});
  QREGION record = Measures(1, 3, 1, 1);  // staves 2..6
  // Distinct scope values make each MX_SlotToInst call identifiable in the log.
  record.startSlotScope = 0x8001;
  record.endSlotScope = 0x0203;
  const MCMusicRegion region(&record);

  const struct {
    int16_t staff;
    bool included;
  } cases[] = {{1, false}, {2, true}, {3, true}, {6, true}, {7, false}, {9, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.staff);
    host().ClearCalls();
    EXPECT_EQ(region.IsStaffIncluded(c.staff), c.included);
    if (c.staff < 2) {
      EXPECT_THAT(host().Calls(), ElementsAre(IsCall("MX_SlotToInst", {1, 0x8001})));
    } else {
      EXPECT_THAT(host().Calls(),
                  ElementsAre(IsCall("MX_SlotToInst", {1, 0x8001}), IsCall("MX_SlotToInst", {3, 0x0203})));
    }
  }
}

// Slot 1 shows staff 7 and slot 2 shows staff 3. The staves run backwards, so no staff, not even 3
// or 7, counts as included.
TEST_F(MusicRegionTest, SlotsWhoseStavesRunBackwardsIncludeNoStaff) {
  host().OpenDocument({{7, 3}, 1});
  const QREGION record = Measures(1, 2, 1, 1);
  const MCMusicRegion region(&record);
  for (int16_t staff = 0; staff <= 9; ++staff) EXPECT_FALSE(region.IsStaffIncluded(staff)) << "staff " << staff;
}

TEST_F(MusicRegionTest, CellPositionsWithinBothEndsInclusive) {
  // Slot 1 shows staff 5: a cell of staff 1 (the slot's number) lies outside.
  host().OpenDocument({{5, 8}, 6});
  // Across measures, the inner measure 4 accepts any position, even 100000. The first measure is
  // bounded below by 512 and the last above by 1024, both inclusive. Within one measure both
  // bounds apply.
  const QREGION acrossMeasures = WithPositions(Measures(1, 1, 3, 5), 512, 1024);
  const QREGION inOneMeasure = WithPositions(Measures(1, 1, 3, 3), 512, 1024);
  const struct {
    const QREGION* record;
    int32_t measure;
    int32_t staff;
    int32_t position;
    bool within;
  } cases[] = {
      {&acrossMeasures, 3, 5, 511, false},   {&acrossMeasures, 3, 5, 512, true},  {&acrossMeasures, 4, 5, 0, true},
      {&acrossMeasures, 4, 5, 100000, true}, {&acrossMeasures, 5, 5, 0, true},    {&acrossMeasures, 5, 5, 1024, true},
      {&acrossMeasures, 5, 5, 1025, false},  {&acrossMeasures, 2, 5, 600, false}, {&acrossMeasures, 6, 5, 0, false},
      {&acrossMeasures, 4, 8, 600, false},   {&acrossMeasures, 4, 1, 600, false}, {&inOneMeasure, 3, 5, 511, false},
      {&inOneMeasure, 3, 5, 512, true},      {&inOneMeasure, 3, 5, 1024, true},   {&inOneMeasure, 3, 5, 1025, false},
  };
  for (const auto& c : cases) {
    const MCMusicRegion region(c.record);
    const MCCell cell(c.measure, c.staff);
    EXPECT_EQ(region.IsCellPosWithin(&cell, c.position), c.within)
        << "measure " << c.measure << ", staff " << c.staff << ", position " << c.position << " in "
        << ::testing::PrintToString(*c.record);
  }
  // A null cell is never within.
  EXPECT_FALSE(MCMusicRegion(&acrossMeasures).IsCellPosWithin(nullptr, 600));
}

// SetInDocument acts only when the current document is the region's own. With document 2 current
// it calls nothing and selects nothing. With document 1 current it selects there and leaves
// document 2 alone.
TEST_F(MusicRegionTest, SetInDocumentSelectsOnlyInItsOwnDocument) {
  melvio_emu::Document& first = host().OpenDocument({{1, 2}, 4});
  melvio_emu::Document& second = host().OpenDocument({{1, 2}, 4});
  host().SetCurrentDocument(1);
  const QREGION wanted = WithPositions(Measures(1, 2, 2, 3), 0, 2047);
  MCMusicRegion region(&wanted);

  host().SetCurrentDocument(2);
  EXPECT_FALSE(region.IsCurrentDocument());
  region.SetInDocument();
  EXPECT_EQ(first.Selection(), QREGION{});
  EXPECT_EQ(second.Selection(), QREGION{});
  EXPECT_EQ(host().CountCalls("MX_SetCurQRegion"), 0u);

  host().SetCurrentDocument(1);
  EXPECT_TRUE(region.IsCurrentDocument());
  region.SetInDocument();
  EXPECT_EQ(first.Selection(), wanted);
  EXPECT_EQ(second.Selection(), QREGION{});
}

// Slot 1 shows staff 4, and every measure is 4096 long except measure 3 at 3072. The duration sums
// the measures: the first is counted from startPosition, and the last up to and including
// endPosition. For example, measures 1..2 ending at 1023 give 4096 + 1024 = 5120. Start 1024 to
// end 1023 gives 3072 + 1024 = 4096. Measure 3 from 1024 to ToEnd gives 3072 - 1024 = 2048.
TEST_F(MusicRegionTest, DurationCountsPartialEndMeasuresInclusively) {
  melvio_emu::Document& document = host().OpenDocument({{4, 9}, 4, 4096});  // slot 1 shows staff 4
  document.SetMeasureDuration(3, 3072);
  const struct {
    QREGION record;
    int32_t duration;
  } cases[] = {
      {Measures(1, 1, 1, 2), 8192},
      {WithPositions(Measures(1, 1, 1, 2), 0, 1023), 5120},
      {WithPositions(Measures(1, 1, 1, 2), 1024, 1023), 4096},
      {WithPositions(Measures(1, 1, 2, 2), 1024, 2047), 1024},
      {WithPositions(Measures(1, 1, 3, 3), 1024, ToEnd), 2048},
      {Measures(1, 1, 2, 4), 4096 + 3072 + 4096},
      {Measures(1, 2, 1, 1), 4096},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MCMusicRegion(&c.record).CalcDuration(), c.duration) << ::testing::PrintToString(c.record);
  }
}

// One MX_SlotToInst maps the first slot, with its scope, to staff 9. Then one
// MX_GetMeasureDuration per measure is asked on staff 9; the last slot is never converted.
TEST_F(MusicRegionTest, DurationIsMeasuredOnTheStaffOfTheFirstSlot) {
  melvio_emu::Document& document = host().OpenDocument({{4, 9}, 4, 4096});
  document.SetMeasureDuration(3, 3072);
  QREGION record = Measures(2, 2, 2, 3);  // slot 2 shows staff 9
  record.startSlotScope = 0x0042;
  record.endSlotScope = 0x0077;
  const MCMusicRegion region(&record);
  host().ClearCalls();

  EXPECT_EQ(region.CalcDuration(), 4096 + 3072);
  EXPECT_THAT(host().Calls(), ElementsAre(IsCall("MX_SlotToInst", {2, 0x0042}), IsCall("MX_GetMeasureDuration", {9, 2}),
                                          IsCall("MX_GetMeasureDuration", {9, 3})));
}

// Sums past INT32_MAX clamp to it. For example, two measures of 2^30 total 2^31, one above the
// maximum; 32767 measures of the maximum go far past it.
TEST_F(MusicRegionTest, HugeDurationsClampToInt32Max) {
  constexpr int16_t LastMeasure = std::numeric_limits<int16_t>::max();
  constexpr int32_t Max = std::numeric_limits<int32_t>::max();
  const struct {
    int32_t measureDuration;
    int16_t measures;
  } cases[] = {
      {Max, 1},               // exactly the largest answer
      {int32_t{1} << 30, 2},  // one more than it
      {Max, LastMeasure},     // the last measure a region can name
  };
  for (const auto& c : cases) {
    // Reset per case, so each case opens a fresh single document with its own measure count and
    // duration.
    host().Reset();
    host().OpenDocument({{1}, c.measures, c.measureDuration});
    const QREGION record = Measures(1, 1, 1, c.measures);
    EXPECT_EQ(MCMusicRegion(&record).CalcDuration(), Max) << c.measures << " measures of " << c.measureDuration;
  }
}

}  // namespace
