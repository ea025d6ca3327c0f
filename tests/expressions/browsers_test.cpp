// The expression and MIDI expression browsers over the cells of a region.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "emulator/melvio_emulator.h"
#include "framework/score.h"
#include "hostbridge/host_binding.h"
#include "tests/support/emulated_host.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What a handler was given: the cell's measure and staff and the position.
struct Seen {
  // For a text expression the measure is read from GetItemNo, while for a MIDI expression it is
  // read from the connected cell, so both kinds compare in one form.
  int32_t measure;
  int32_t staff;
  int32_t position;

  // The defaulted equality lets ElementsAre compare recorded values field by field, and PrintTo,
  // found by argument-dependent lookup in this namespace, prints failures as (m2 s1 @256).
  friend bool operator==(const Seen&, const Seen&) = default;
};

void PrintTo(const Seen& seen, std::ostream* out) {
  *out << "(m" << seen.measure << " s" << seen.staff << " @" << seen.position << ")";
}

// Answers false for the element with index stopAt (counting from 0).
class Recorder : public MCIteratorHandler {
 public:
  // The default of -1 never equals an index counted from 0, so such a recorder never stops the
  // walk.
  explicit Recorder(int32_t stopAt = -1) : stopAt_(stopAt) {}

  bool OnElement(__MCBase* item) override {
    if (auto* expression = dynamic_cast<MCExpression*>(item)) {
      seen.push_back({expression->GetItemNo(), expression->GetStaff(), expression->GetMeasurePos()});
    } else if (auto* midi = dynamic_cast<MCMidiExpression*>(item)) {
      // A MIDI expression has its measure and staff only through its cell, so the cell pointer
      // must not be null here.
      const MCCell* cell = midi->GetConnectedCell();
      seen.push_back({cell->GetMeasure(), cell->GetStaff(), midi->GetMeasurePos()});
    } else {
      ADD_FAILURE() << "handed " << item->ClassName();
    }
    // With stopAt 1 the first element leaves size 1, index 0, and answers true; the second leaves
    // index 1 and answers false.
    return static_cast<int32_t>(seen.size()) - 1 != stopAt_;
  }

  std::vector<Seen> seen;

 private:
  int32_t stopAt_;
};

// Staves 1, 2, 3 in slots 1 to 3, four measures; the region takes staves 1
// and 2 from position 256 of measure 2 to position 768 of measure 3, both
// ends included.
class ExpressionBrowserTest : public EmulatedHostTest {
 protected:
  void SetUp() override {
    EmulatedHostTest::SetUp();
    host().OpenDocument({.staves = {1, 2, 3}, .measureCount = 4, .measureDuration = 4 * melvio_emu::QuarterNote});
    // The start and end positions set below narrow the whole-measure region inside its first and
    // last measures only.
    QREGION record = melvio_emu::WholeMeasures(1, 2, 2, 3);
    record.startPosition = 256;
    record.endPosition = 768;
    region_ = MCMusicRegion(&record);
  }

  // A staffList of 0 puts the expression on its own staff alone.
  static void Text(int16_t measure, int16_t staff, int32_t position, uint16_t staffList = 0) {
    host().Markings().PutTextExpression(
        {.measure = measure, .staff = staff, .position = position, .text = "x", .staffList = staffList});
  }

  MCMusicRegion region_;
};

TEST_F(ExpressionBrowserTest, HandsTheExpressionsWithinTheRegionCellByCell) {
  Text(2, 2, 1000);
  Text(2, 1, 255);  // before the region
  Text(2, 1, 256);
  Text(3, 1, 769);  // after it
  Text(3, 1, 768);
  Text(3, 3, 500);  // a staff outside it
  Text(1, 1, 900);  // measures outside it
  Text(4, 2, 0);
  // Shown on staff 1 through its list, but attached to staff 3: the browser
  // takes only the expressions attached to the cell's staff.
  ASSERT_TRUE(host().Markings().PutStaffList(1, 1, {1}).ok());
  Text(2, 3, 600, 1);
  host().Markings().PutShapeExpression({.measure = 3, .staff = 2, .position = 0, .text = "", .staffList = 0});

  MCBrowserExpressions browser;
  Recorder recorder;
  // The count is of cells walked: 2 staves by 2 measures gives 4, whether or not a cell holds
  // expressions.
  EXPECT_EQ(browser.ForEachInRegion(&recorder, &region_), 4);  // every cell of the region
  // Cells come measure by measure, staff by staff within each. Position 1000 in measure 2 and
  // position 0 in measure 3 are kept because only the region's first measure bounds the start and
  // only its last bounds the end. The shape expression is handed like a text one.
  EXPECT_THAT(recorder.seen, ElementsAre(Seen{2, 1, 256}, Seen{2, 2, 1000}, Seen{3, 1, 768}, Seen{3, 2, 0}));
}

TEST_F(ExpressionBrowserTest, AHandlerAnsweringFalseStopsTheWalk) {
  Text(2, 1, 300);
  Text(2, 1, 400);
  Text(2, 2, 500);
  Text(3, 1, 600);
  MCBrowserExpressions browser;
  Recorder stopsAtSecond(1);
  // Stopping counts only the cells finished before the stop: the stop inside m2 s1 gives 0, inside
  // m2 s2 gives 1.
  EXPECT_EQ(browser.ForEachInRegion(&stopsAtSecond, &region_), 0);
  EXPECT_THAT(stopsAtSecond.seen, ElementsAre(Seen{2, 1, 300}, Seen{2, 1, 400}));
  Recorder stopsAtThird(2);
  EXPECT_EQ(browser.ForEachInRegion(&stopsAtThird, &region_), 1);
  EXPECT_THAT(stopsAtThird.seen, ElementsAre(Seen{2, 1, 300}, Seen{2, 1, 400}, Seen{2, 2, 500}));
}

TEST_F(ExpressionBrowserTest, HandsTheMidiExpressionsWithinTheRegion) {
  melvio_emu::ScoreMarkings& markings = host().Markings();
  // The arguments are staff, measure, position, so (1, 2, 256) is recorded as m2 s1 @256.
  markings.PutMidiExpression(1, 2, 255);
  markings.PutMidiExpression(1, 2, 256);
  markings.PutMidiExpression(1, 2, 2000);
  markings.PutMidiExpression(2, 2, 900);
  markings.PutMidiExpression(1, 3, 769);
  markings.PutMidiExpression(2, 3, 768);
  markings.PutMidiExpression(3, 2, 300);  // staff 3
  markings.PutMidiExpression(1, 1, 300);  // measure 1
  MCBrowserMidiExpressions browser;
  Recorder recorder;
  EXPECT_EQ(browser.ForEachInRegion(&recorder, &region_), 4);
  EXPECT_THAT(recorder.seen, ElementsAre(Seen{2, 1, 256}, Seen{2, 1, 2000}, Seen{2, 2, 900}, Seen{3, 2, 768}));

  Recorder stopsAtSecond(1);
  EXPECT_EQ(browser.ForEachInRegion(&stopsAtSecond, &region_), 0);
  EXPECT_THAT(stopsAtSecond.seen, ElementsAre(Seen{2, 1, 256}, Seen{2, 1, 2000}));
}

TEST_F(ExpressionBrowserTest, MarkingsAllOutsideTheRegionReachNoHandler) {
  host().Markings().PutMidiExpression(1, 2, 100);
  host().Markings().PutMidiExpression(2, 3, 800);
  Text(2, 1, 100);
  Text(3, 2, 5000);
  Recorder recorder;
  MCBrowserMidiExpressions midi;
  // Walking a region with nothing in it still visits all 4 cells, and the same recorder serves
  // both browsers.
  EXPECT_EQ(midi.ForEachInRegion(&recorder, &region_), 4);
  MCBrowserExpressions expressions;
  EXPECT_EQ(expressions.ForEachInRegion(&recorder, &region_), 4);
  EXPECT_THAT(recorder.seen, IsEmpty());
}

TEST_F(ExpressionBrowserTest, FindNothingAndAnswerAsTheirBase) {
  Text(2, 1, 300);
  host().Markings().PutMidiExpression(1, 2, 300);
  Recorder recorder;
  MCBrowserExpressions expressions;
  MCBrowserMidiExpressions midi;
  // FindFirst finds nothing even though matching markings exist.
  EXPECT_EQ(expressions.FindFirst(&recorder), nullptr);
  EXPECT_EQ(midi.FindFirst(&recorder), nullptr);
  EXPECT_STREQ(expressions.ClassName(), "__MCBrowserBase");
  EXPECT_STREQ(midi.ClassName(), "__MCBrowserBase");
  MCCell cell(2, 1);
  // A null handler or a null region makes the cell handler answer false without handing anything.
  EXPECT_FALSE(expressions.RegionIterateCellHandler(&cell, nullptr, &region_));
  EXPECT_FALSE(midi.RegionIterateCellHandler(&cell, &recorder, nullptr));
  EXPECT_THAT(recorder.seen, IsEmpty());
}

}  // namespace
