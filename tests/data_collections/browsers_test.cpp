// The browsers: the record browsers' walks and their hooks, walking on from an
// item and counting, and the walk of a region's cells.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/score.h"
#include "tests/framework_records/record_fixture.h"
#include "tests/support/host_records_matchers.h"

namespace {

using melvio_emu::RecordKey;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr uint32_t MeasureTag = MCMeasure::DefaultTag;

// The reference dynamic_cast throws std::bad_cast unless the record belongs to the __MCNoInciOther
// family, so every element reaching Journal's hooks must be one. The item number it returns serves
// both as the journal text and as the key the answer functions decide on.
uint16_t ItemOf(const __MCBase* record) { return dynamic_cast<const __MCNoInciOther&>(*record).GetItemNo(); }

// A handler that writes down every hook it gets, each after the record
// requests made since the one before: "Load 1", "Next 3 fails".
class Journal : public MCIteratorHandler {
 public:
  // Returned from OnBrowseStart. In the "refused at the start" cases a false answer leaves
  // OnBrowseStart as the only entry, with no load and no OnBrowseEnd.
  bool startAnswer = true;
  // Returned from OnFirstLoaded. A false answer ends the walk after the first load, and only
  // OnBrowseEnd follows.
  bool firstLoadedAnswer = true;
  // By default it keeps going at every item. The tests replace it so that it answers false at one
  // item.
  std::function<bool(uint16_t item)> onElement = [](uint16_t) { return true; };
  // By default it matches nothing, so FindFirst walks to the last record and returns null.
  std::function<bool(uint16_t item)> matches = [](uint16_t) { return false; };

  // Each hook goes through Note, which first flushes the pending host requests. That is what lets
  // "Load 1" appear before "OnFirstLoaded" in the journal.
  bool OnBrowseStart() override { return Note("OnBrowseStart", startAnswer); }
  bool OnFirstLoaded() override { return Note("OnFirstLoaded", firstLoadedAnswer); }
  bool OnElement(__MCBase* item) override {
    return Note("OnElement " + std::to_string(ItemOf(item)), onElement(ItemOf(item)));
  }
  bool MatchesElement(__MCBase* item) override {
    return Note("Matches " + std::to_string(ItemOf(item)), matches(ItemOf(item)));
  }
  // These two hooks return nothing, so Note's answer is dropped here.
  void OnLoopDone() override { Note("OnLoopDone", true); }
  void OnBrowseEnd() override { Note("OnBrowseEnd", true); }

  // Everything so far, the latest requests included.
  std::vector<std::string> Entries() {
    // Flushes first, so that requests made after the last hook still appear. For example, in
    // ToEndFrom "Next 5 fails" follows the final OnElement, and no hook comes after it.
    TakeRequests();
    return entries_;
  }

 private:
  bool Note(const std::string& hook, bool answer) {
    TakeRequests();
    entries_.push_back(hook);
    return answer;
  }
  void TakeRequests() {
    // Reads the host's global request log. taken_ is an index into that log, so only entries not
    // yet copied are appended. A fresh Journal starts at 0, which is why the tests clear or reset
    // the log before making a new one.
    const auto& requests = melvio_emu::Host::Instance().Records().Requests();
    for (; taken_ < requests.size(); ++taken_) {
      const melvio_emu::RecordRequest& r = requests[taken_];
      // Only the load and next-record calls are shortened, to "Load" and "Next". Any other host
      // function keeps its full name.
      const std::string name = r.function == "MX_LoadQData"   ? "Load"
                               : r.function == "MX_NextQData" ? "Next"
                                                              : r.function;
      // Word 0 of the key is the item number for measures. A zero result marks a failed call; for
      // example, the next-record call from item 3 with nothing after it becomes "Next 3 fails".
      entries_.push_back(name + " " + std::to_string(r.key.Word(0)) + (r.result == 0 ? " fails" : ""));
    }
  }

  std::vector<std::string> entries_;
  // The count of request-log entries already copied into entries_.
  size_t taken_ = 0;
};

class RecordBrowsersTest : public RecordTest {
 protected:
  // Each measure is 26 bytes, and the bytes are seeded with the item number. A loaded object's
  // bytes therefore show which item it came from.
  static void PutMeasures(const std::vector<uint16_t>& items) {
    for (const uint16_t item : items) {
      store().PutRecord(MeasureTag, RecordKey::Item(item), Sequence(26, static_cast<uint8_t>(item)));
    }
  }
};

// A single case shape serves both the ForEach table and the FindFirst table. Fields that a table
// does not use keep their defaults.
struct BrowseCase {
  const char* what;
  std::vector<std::string> journal;
  int32_t result = 0;  // ForEach's count, or the item FindFirst found (0: null)
  // The item at which the per-element answer turns (OnElement's to false,
  // MatchesElement's to true); 0 for none.
  uint16_t turnsAt = 0;
  bool measures = true;  // false: the host has none
  // Copied into Journal::startAnswer.
  bool start = true;
  // Copied into Journal::firstLoadedAnswer.
  bool firstLoaded = true;
};

// Measures 1, 2 and 3 unless the case has none.
TEST_F(RecordBrowsersTest, ForEachFramesTheElementsWithTheHooks) {
  // In "stopped at the second", OnElement answers true at item 1 and false at item 2, so no "Next
  // 2" is asked. The expected count is 1, which shows that only the true answers are counted. The
  // refused cases expect 0, and ForEach still calls OnBrowseEnd, but not OnLoopDone, whenever the
  // first load or OnFirstLoaded stops it.
  const BrowseCase cases[] = {
      {.what = "every element",
       .journal = {"OnBrowseStart", "Load 1", "OnFirstLoaded", "OnElement 1", "Next 1", "Load 2", "OnElement 2",
                   "Next 2", "Load 3", "OnElement 3", "Next 3 fails", "OnLoopDone", "OnBrowseEnd"},
       .result = 3},
      {.what = "stopped at the second",
       .journal = {"OnBrowseStart", "Load 1", "OnFirstLoaded", "OnElement 1", "Next 1", "Load 2", "OnElement 2",
                   "OnLoopDone", "OnBrowseEnd"},
       .result = 1,
       .turnsAt = 2},
      {.what = "refused at the start", .journal = {"OnBrowseStart"}, .start = false},
      {.what = "refused after the first load",
       .journal = {"OnBrowseStart", "Load 1", "OnFirstLoaded", "OnBrowseEnd"},
       .firstLoaded = false},
      {.what = "nothing to load", .journal = {"OnBrowseStart", "Load 1 fails", "OnBrowseEnd"}, .measures = false},
  };
  for (const BrowseCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Reset empties the store and the request log, so each case's new Journal reads the log from
    // index 0.
    host().Reset();
    if (c.measures) PutMeasures({1, 2, 3});
    Journal journal;
    journal.startAnswer = c.start;
    journal.firstLoadedAnswer = c.firstLoaded;
    // Captures the case by reference. With turnsAt 0, no measure (all are 1 to 3) makes the answer
    // turn.
    journal.onElement = [&](uint16_t item) { return item != c.turnsAt; };
    MCBrowserMeasures browser;

    EXPECT_EQ(browser.ForEach(&journal), c.result);
    EXPECT_THAT(journal.Entries(), ElementsAreArray(c.journal));
  }
}

TEST_F(RecordBrowsersTest, FindFirstHandsTheMatchToTheCaller) {
  // Unlike ForEach, a match ends with OnLoopDone and no OnBrowseEnd, and exhausting the records
  // ends with OnBrowseEnd and no OnLoopDone. The refused cases set turnsAt to show that
  // MatchesElement is not even asked.
  const BrowseCase cases[] = {
      {.what = "a match",
       .journal = {"OnBrowseStart", "Load 1", "OnFirstLoaded", "Matches 1", "Next 1", "Load 2", "Matches 2",
                   "OnLoopDone"},
       .result = 2,
       .turnsAt = 2},
      {.what = "no match",
       .journal = {"OnBrowseStart", "Load 1", "OnFirstLoaded", "Matches 1", "Next 1", "Load 2", "Matches 2", "Next 2",
                   "Load 3", "Matches 3", "Next 3 fails", "OnBrowseEnd"}},
      {.what = "refused at the start", .journal = {"OnBrowseStart"}, .turnsAt = 2, .start = false},
      {.what = "refused after the first load",
       .journal = {"OnBrowseStart", "Load 1", "OnFirstLoaded", "OnBrowseEnd"},
       .turnsAt = 1,
       .firstLoaded = false},
      {.what = "nothing to load",
       .journal = {"OnBrowseStart", "Load 1 fails", "OnBrowseEnd"},
       .turnsAt = 1,
       .measures = false},
  };
  for (const BrowseCase& c : cases) {
    SCOPED_TRACE(c.what);
    host().Reset();
    if (c.measures) PutMeasures({1, 2, 3});
    Journal journal;
    journal.startAnswer = c.start;
    journal.firstLoadedAnswer = c.firstLoaded;
    journal.matches = [&](uint16_t item) { return item == c.turnsAt; };
    MCBrowserMeasures browser;

    // The returned object is owned here and freed by the unique_ptr.
    const std::unique_ptr<__MCBaseData> found(browser.FindFirst(&journal));

    EXPECT_THAT(journal.Entries(), ElementsAreArray(c.journal));
    if (c.result == 0) {
      EXPECT_EQ(found, nullptr);
      continue;
    }
    ASSERT_NE(found, nullptr);
    // The match comes back as a fresh MCMeasure loaded with the matching item's 26 bytes: for item
    // 2, Sequence(26, 2).
    EXPECT_STREQ(found->ClassName(), "MCMeasure");
    EXPECT_EQ(ItemOf(found.get()), c.result);
    EXPECT_EQ(LoadedBytes(*found), Sequence(26, static_cast<uint8_t>(c.result)));
  }
}

// Measures 1, 2, 3 and 5.
TEST_F(RecordBrowsersTest, ToEndFromWalksOnFromAnItemWithoutTheHooks) {
  // Item 4 is left out, so the walk has to step over a gap.
  PutMeasures({1, 2, 3, 5});
  MCBrowserMeasures browser;

  Journal fromTwo;
  // No OnBrowseStart, OnFirstLoaded or end hooks appear. The walk loads item 2 and follows the
  // next-record calls to 3 and then 5, skipping the missing 4, and it counts 3 elements.
  EXPECT_EQ(browser.ToEndFrom(2, &fromTwo), 3);
  EXPECT_THAT(fromTwo.Entries(), ElementsAre("Load 2", "OnElement 2", "Next 2", "Load 3", "OnElement 3", "Next 3",
                                             "Load 5", "OnElement 5", "Next 5 fails"));

  // Clearing the log is needed because the next Journal starts reading it at index 0.
  store().ClearRequests();
  Journal stopAtThree;
  stopAtThree.onElement = [](uint16_t item) { return item != 3; };
  // Items 1 and 2 answer true and item 3 answers false. That gives a count of 2 and no "Next 3".
  EXPECT_EQ(browser.ToEndFrom(1, &stopAtThree), 2);
  EXPECT_THAT(stopAtThree.Entries(), ElementsAre("Load 1", "OnElement 1", "Next 1", "Load 2", "OnElement 2", "Next 2",
                                                 "Load 3", "OnElement 3"));

  store().ClearRequests();
  Journal fromMissing;
  // Starting from an item that does not exist: the single failed load is all that is asked, and
  // the count is 0.
  EXPECT_EQ(browser.ToEndFrom(4, &fromMissing), 0);
  EXPECT_THAT(fromMissing.Entries(), ElementsAre("Load 4 fails"));

  // LoadAnElement hands back a new object, which the unique_ptr owns.
  const std::unique_ptr<__MCNoInciOther> loaded(browser.LoadAnElement(3));
  ASSERT_NE(loaded, nullptr);
  EXPECT_STREQ(loaded->ClassName(), "MCMeasure");
  EXPECT_EQ(loaded->GetVersion(), TargetMelvioVersion);
  EXPECT_EQ(LoadedBytes(*loaded), Sequence(26, 3));
  // A missing item yields null, not an empty object.
  EXPECT_EQ(browser.LoadAnElement(4), nullptr);
}

TEST_F(RecordBrowsersTest, MeasureCountStartsAtItemZero) {
  const struct {
    std::vector<uint16_t> items;
    int32_t count;
  } cases[] = {{{0, 1, 2, 5}, 4}, {{0}, 1}, {{1, 2, 3}, 0}, {{}, 0}};
  for (const auto& c : cases) {
    host().Reset();
    PutMeasures(c.items);
    EXPECT_EQ(MCBrowserMeasures().GetCount(), c.count) << c.items.size() << " measures";
  }
}

using Cell = std::pair<int32_t, int32_t>;  // measure, staff

// A region browser that writes down the cells it is given and what came with
// them; its answer is the cell handler's.
class CellJournal : public __MCBrowserRegionBase {
 public:
  // By default every cell answers true, so the walk covers the whole region.
  std::function<bool(const MCCell& cell, MCMusicRegion& region)> answer = [](const MCCell&, MCMusicRegion&) {
    return true;
  };
  std::vector<Cell> cells;
  std::vector<const MCIteratorHandler*> handlers;
  std::vector<QREGION> regions;

  __MCBase* FindFirst(MCIteratorHandler*) override { return nullptr; }
  // Called once per cell. It records the cell's measure and staff, the handler passed through, and
  // a copy of the region as it stands at that moment, so later changes to the region show up in
  // later entries.
  bool RegionIterateCellHandler(MCCell* cell, MCIteratorHandler* handler, MCMusicRegion* region) override {
    cells.emplace_back(cell->GetMeasure(), cell->GetStaff());
    handlers.push_back(handler);
    regions.push_back(region->GetQuorinRegion());
    // A false answer here ends the walk.
    return answer(*cell, *region);
  }
};

using RegionBrowserTest = EmulatedHostTest;

TEST_F(RegionBrowserTest, CellsGoMeasureByMeasureThenByStaffNumber) {
  struct Case {
    const char* what;
    std::vector<int16_t> staves;  // of slots 1, 2, ...
    QREGION region;
    std::vector<Cell> cells;
  };
  // Per the fixtures' own comments, Measures(1, 2, 1, 3) is slots 1 to 2 over measures 1 to 3.
  // Staff numbers run from the first slot's staff to the last slot's. For {2, 5, 3} with slots 1
  // to 2, that gives 2, 3, 4 and 5, including 4, which is in no slot. With the first staff above
  // the last, as in 3 to 1, there are no cells and the count is 0.
  const Case cases[] = {
      {"slots in staff order", {1, 2, 3}, Measures(1, 2, 1, 3), {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}, {3, 2}}},
      {"staff numbers between those of the first and last slot", {2, 5, 3}, Measures(1, 3, 2, 2), {{2, 2}, {2, 3}}},
      {"every staff number in between, in no slot of the region or none at all",
       {2, 5, 3},
       Measures(1, 2, 1, 1),
       {{1, 2}, {1, 3}, {1, 4}, {1, 5}}},
      {"the first slot's staff above the last's", {3, 1}, Measures(1, 2, 1, 2), {}},
      {"an empty region: measure 0, with the staves of slot 0", {1, 2}, QREGION{}, {{0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host().Reset();
    // The second value is the document's measure count, as the "Two staves, three measures"
    // fixture reads it.
    host().OpenDocument({c.staves, 4});
    MCMusicRegion region(&c.region);
    MCIteratorHandler handler;
    CellJournal browser;

    // The count equals the number of cells visited, because every answer in this test is true.
    EXPECT_EQ(browser.ForEachInRegion(&handler, &region), static_cast<int32_t>(c.cells.size()));
    EXPECT_EQ(browser.cells, c.cells);
    for (const MCIteratorHandler* given : browser.handlers) EXPECT_EQ(given, &handler);
  }
}

// Two staves, three measures; slots and staff numbers agree.
TEST_F(RegionBrowserTest, FalseFromTheCellHandlerEndsTheWalk) {
  host().OpenDocument({{1, 2}, 3});
  const QREGION record = Measures(1, 2, 1, 3);
  MCMusicRegion region(&record);
  CellJournal browser;
  // The cell is recorded before the answer is taken, so the fourth call sees 4 recorded cells and
  // answers false. The walk stops there and counts 3, the cells that answered true.
  browser.answer = [&](const MCCell&, MCMusicRegion&) { return browser.cells.size() < 4; };

  EXPECT_EQ(browser.ForEachInRegion(nullptr, &region), 3);
  EXPECT_THAT(browser.cells, ElementsAre(Cell{1, 1}, Cell{1, 2}, Cell{2, 1}, Cell{2, 2}));
}

// Document 1 has staves 1, 3 in its slots; document 2, the current one, has
// staves 1, 2, 3. The region is slots 1 to 2 of measures 1 to 3.
TEST_F(RegionBrowserTest, TheRegionIsReadAgainAsTheWalkGoes) {
  host().OpenDocument({{1, 3}, 3});
  // The document opened last becomes current, so document 2 is current when the walk starts.
  host().OpenDocument({{1, 2, 3}, 3});
  const QREGION record = Measures(1, 2, 1, 3);

  // The last measure moves to 2 at the first cell.
  MCMusicRegion shortened(&record);
  CellJournal shortening;
  // The walk re-reads the region's end measure, so shortening it at cell (1,1) drops measure 3: 2
  // measures × 2 slots gives 4 cells.
  shortening.answer = [](const MCCell& cell, MCMusicRegion& region) {
    QREGION shorter = region.GetQuorinRegion();
    shorter.endMeasure = 2;
    if (cell.GetMeasure() == 1 && cell.GetStaff() == 1) region.SetQuorinRegion(&shorter);
    return true;
  };
  EXPECT_EQ(shortening.ForEachInRegion(nullptr, &shortened), 4);
  EXPECT_THAT(shortening.cells, ElementsAre(Cell{1, 1}, Cell{1, 2}, Cell{2, 1}, Cell{2, 2}));

  // Slot 2 shows staff 3 once document 1 is current: from the next staff on.
  MCMusicRegion region(&record);
  CellJournal switching;
  switching.answer = [](const MCCell& cell, MCMusicRegion&) {
    // After the switch, slot 2 maps to staff 3 in document 1, so from cell (1,2) on the staff
    // range runs 1 to 3. That makes 3 measures × 3 staves, or 9 cells.
    if (cell.GetMeasure() == 1 && cell.GetStaff() == 1) melvio_emu::Host::Instance().SetCurrentDocument(1);
    return true;
  };
  EXPECT_EQ(switching.ForEachInRegion(nullptr, &region), 9);
  EXPECT_THAT(switching.cells, ElementsAre(Cell{1, 1}, Cell{1, 2}, Cell{1, 3}, Cell{2, 1}, Cell{2, 2}, Cell{2, 3},
                                           Cell{3, 1}, Cell{3, 2}, Cell{3, 3}));
}

// Slots show staves 1 and 2, over two measures.
TEST_F(RegionBrowserTest, ForEachWalksTheWholeDocument) {
  host().OpenDocument({{1, 2}, 2});
  MCIteratorHandler handler;
  CellJournal browser;

  // With no region given, the walk uses the document's whole region, here slots 1 to 2 over
  // measures 1 to 2, and hands that region to every cell.
  EXPECT_EQ(browser.ForEach(&handler), 4);
  EXPECT_THAT(browser.cells, ElementsAre(Cell{1, 1}, Cell{1, 2}, Cell{2, 1}, Cell{2, 2}));
  EXPECT_THAT(browser.regions, ::testing::Each(Measures(1, 2, 1, 2)));
  EXPECT_THAT(browser.handlers, ::testing::Each(&handler));

  // A host that cannot give the document's region: the empty region's walk.
  host().Refuse("MX_GetCurQRegions");
  CellJournal refused;
  EXPECT_EQ(refused.ForEach(&handler), 1);
  EXPECT_THAT(refused.cells, ElementsAre(Cell{0, 0}));
}

// Browsers that add nothing but the object they browse with.
class ClefDefinitions : public __MCBrowserBaseData {
 public:
  MCClefDef* CreateAnObject() override { return new MCClefDef(TargetMelvioVersion); }
};

class Items : public __MCBrowserNoInciOther {
 public:
  MCMeasure* CreateAnObject() override { return new MCMeasure(TargetMelvioVersion); }
};

// Each browser reports the class name expected below. The test's own subclasses report their
// base's name, and CellJournal reports "__MCBrowserBase".
TEST_F(RecordBrowsersTest, ClassNames) {
  const ClefDefinitions clefDefinitions;
  const Items items;
  const MCBrowserMeasures measures;
  const CellJournal cells;
  const struct {
    const __MCBase* browser;
    const char* name;
  } cases[] = {
      {&clefDefinitions, "__MCBrowserBaseData"},
      {&items, "__MCBrowserNoInciOther"},
      {&measures, "MCBrowserMeasures"},
      {&cells, "__MCBrowserBase"},
  };
  for (const auto& c : cases) EXPECT_STREQ(c.browser->ClassName(), c.name);
}

}  // namespace
