// The cells of a region, in their order, and walking those of one measure or
// one staff.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "emulator/melvio_emulator.h"
#include "framework/collections.h"
#include "framework/score.h"
#include "tests/support/emulated_host.h"

namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using Cell = std::pair<int32_t, int32_t>;  // measure, staff

// Collects the measure and staff of each item that is an MCCell, in index order. Null or other
// items are skipped.
std::vector<Cell> CellsOf(const MCCells& cells) {
  std::vector<Cell> found;
  for (int32_t i = 0; i < cells.GetCount(); ++i) {
    const auto* cell = dynamic_cast<const MCCell*>(cells.GetItemAt(i));
    if (cell != nullptr) found.emplace_back(cell->GetMeasure(), cell->GetStaff());
  }
  return found;
}

// Records the cells it is given and answers true until the call numbered
// stopAt (from 1); it can add a cell to the collection on its first call.
class CellJournal : public MCIteratorHandler {
 public:
  // With the default stopAt of 0 the walk is never stopped, because the count of recorded cells is
  // at least 1 when compared.
  explicit CellJournal(int stopAt = 0, MCCells* addTo = nullptr, Cell added = {}) :
      stopAt_(stopAt), addTo_(addTo), added_(added) {}

  bool OnElement(__MCBase* item) override {
    const auto* cell = dynamic_cast<const MCCell*>(item);
    cells.emplace_back(cell->GetMeasure(), cell->GetStaff());
    // Appends exactly once, after the first cell is recorded, so a walk must pick up items added
    // while it runs.
    if (addTo_ != nullptr && cells.size() == 1) addTo_->Add(new MCCell(added_.first, added_.second));
    // Answers false on exactly the call numbered stopAt, which ends the walk there.
    return static_cast<int>(cells.size()) != stopAt_;
  }

  std::vector<Cell> cells;

 private:
  int stopAt_;
  MCCells* addTo_;
  Cell added_;
};

// Slot 1 shows staff 3, slot 2 staff 1, slot 3 staff 4: staff numbers that
// differ from the slots.
class CellsTest : public EmulatedHostTest {
 protected:
  void SetUp() override {
    EmulatedHostTest::SetUp();
    // Three slots showing staves 3, 1 and 4, across six measures.
    host().OpenDocument({.staves = {3, 1, 4}, .measureCount = 6});
  }

  static MCMusicRegion Region(int16_t firstSlot, int16_t lastSlot, int16_t firstMeasure, int16_t lastMeasure) {
    const QREGION region = melvio_emu::WholeMeasures(firstSlot, lastSlot, firstMeasure, lastMeasure);
    return MCMusicRegion(&region);
  }
};

// Slots 1 to 2 over measures 2 to 3 give measure-major order, and each cell carries the staff its
// slot shows (3 and 1), not the slot number.
TEST_F(CellsTest, RegionGivesItsCellsMeasureByMeasureInSlotOrder) {
  const MCMusicRegion region = Region(1, 2, 2, 3);
  MCCells cells;
  cells.ApplyRegion(&region);
  EXPECT_THAT(CellsOf(cells), ElementsAre(Pair(2, 3), Pair(2, 1), Pair(3, 3), Pair(3, 1)));

  // Applying another region replaces the cells.
  const MCMusicRegion other = Region(3, 3, 5, 5);
  cells.ApplyRegion(&other);
  EXPECT_THAT(CellsOf(cells), ElementsAre(Pair(5, 4)));
}

// Each slot from 1 to 3 is resolved with MX_SlotToInst and startSlotScope 7. endSlotScope, 9 here,
// never appears in those calls.
TEST_F(CellsTest, EverySlotIsAskedWithTheStartScope) {
  QREGION bounds = melvio_emu::WholeMeasures(1, 3, 1, 1);
  bounds.startSlotScope = 7;
  bounds.endSlotScope = 9;
  const MCMusicRegion region(&bounds);
  MCCells cells;
  host().ClearCalls();
  cells.ApplyRegion(&region);
  std::vector<std::vector<int64_t>> asked;
  for (const melvio_emu::HostCall& call : host().Calls()) {
    if (call.function == "MX_SlotToInst") asked.push_back(call.arguments);
  }
  EXPECT_THAT(asked, ElementsAre(ElementsAre(1, 7), ElementsAre(2, 7), ElementsAre(3, 7)));
}

// A default-constructed region still yields one cell, measure 0 of slot 0.
TEST_F(CellsTest, EmptyRegionGivesTheCellsOfMeasureZero) {
  const MCMusicRegion empty;
  MCCells cells;
  cells.ApplyRegion(&empty);
  // Slot 0 shows no staff: the host answers 0.
  EXPECT_THAT(CellsOf(cells), ElementsAre(Pair(0, 0)));
}

TEST_F(CellsTest, WalkingTheCellsOfOneMeasureOrStaff) {
  const MCMusicRegion region = Region(1, 2, 2, 3);
  MCCells cells;
  cells.ApplyRegion(&region);

  const struct {
    const char* name;
    bool byMeasure;
    int32_t value;
    int stopAt;
    int32_t counted;
    std::vector<Cell> visited;
  } cases[] = {
      {"measure 3", true, 3, 0, 2, {{3, 3}, {3, 1}}},
      {"measure 3, stopped at the second", true, 3, 2, 1, {{3, 3}, {3, 1}}},
      {"measure 3, stopped at the first", true, 3, 1, 0, {{3, 3}}},
      {"measure 4: none", true, 4, 0, 0, {}},
      {"staff 1", false, 1, 0, 2, {{2, 1}, {3, 1}}},
      {"staff 3, stopped at the second", false, 3, 2, 1, {{2, 3}, {3, 3}}},
      // A staff number that is a slot number of another staff.
      {"staff 2: none", false, 2, 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CellJournal journal(c.stopAt);
    const int32_t counted = c.byMeasure ? cells.ForEachAtMeasure(c.value, &journal)
                                        : cells.ForEachAtStaff(c.value, &journal);
    EXPECT_EQ(counted, c.counted);
    EXPECT_EQ(journal.cells, c.visited);
  }
}

// The null slot and the cell of measure 2 are passed over. The cell (3, 9) added during the first
// call is visited last, which makes three counted.
TEST_F(CellsTest, WalkSkipsEmptySlotsAndSeesCellsAddedOnTheWay) {
  MCCells cells;
  cells.Add(new MCCell(3, 1));
  cells.Add(nullptr);
  cells.Add(new MCCell(2, 1));
  cells.Add(new MCCell(3, 4));
  CellJournal journal(0, &cells, {3, 9});
  EXPECT_EQ(cells.ForEachAtMeasure(3, &journal), 3);
  EXPECT_THAT(journal.cells, ElementsAre(Pair(3, 1), Pair(3, 4), Pair(3, 9)));
}

// Without a handler, a walk visits nothing and returns 0, whether by measure or by staff.
TEST_F(CellsTest, NoHandlerVisitsNothing) {
  const MCMusicRegion region = Region(1, 1, 1, 1);
  MCCells cells;
  cells.ApplyRegion(&region);
  EXPECT_EQ(cells.ForEachAtMeasure(1, nullptr), 0);
  EXPECT_EQ(cells.ForEachAtStaff(3, nullptr), 0);
}

}  // namespace
