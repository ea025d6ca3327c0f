// Staff systems (the span of their staves, their height, whether they begin a
// page) and pages (their last system, their interior height, laying them out
// again).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "emulator/melvio_emulator.h"
#include "framework/score.h"
#include "tests/support/emulated_host.h"

namespace {

using ::testing::ElementsAre;

class SystemsAndPagesTest : public EmulatedHostTest {
 protected:
  void SetUp() override {
    EmulatedHostTest::SetUp();
    host().OpenDocument({.staves = {1, 2}, .measureCount = 8});
  }

  static melvio_emu::StaffLayout& staves() { return host().Staves(); }

  static QSTAFFSYSTEM System(int16_t top, int16_t bottom, uint8_t flags = 0, int16_t first = 0, int16_t second = 0) {
    QSTAFFSYSTEM record{};
    record.systemTop = top;
    record.systemBottom = bottom;
    record.systemFlags = flags;
    record.scaleFirst = first;
    record.scaleSecond = second;
    return record;
  }

  static QPAGE Page(int16_t firstSystem, int32_t height = 0, int16_t top = 0, int16_t bottom = 0, int16_t percent = 0,
                    uint8_t flags = 0) {
    QPAGE record{};
    record.firstSystem = firstSystem;
    record.pageHeight = height;
    record.topMargin = top;
    record.bottomMargin = bottom;
    record.pagePercent = percent;
    record.pageFlags = flags;
    return record;
  }

  static std::unique_ptr<MCStaffSystem> LoadedSystem(uint16_t number) {
    auto system = std::make_unique<MCStaffSystem>(TargetMelvioVersion);
    EXPECT_TRUE(system->Load(number));
    return system;
  }
};

constexpr uint8_t Scaled = 0x02;

TEST_F(SystemsAndPagesTest, StavesSpanIsTheLastIncisValueNegated) {
  staves().PutSystem(1, System(0, 0));
  staves().PutSystem(2, System(0, 0));
  staves().PutSystem(3, System(0, 0));
  staves().PutSystemStaffSpans(1, {-1000, -2500, -3000});
  staves().PutSystemStaffSpans(2, {250});
  // The incis of other systems do not count.
  staves().PutSystemStaffSpans(4, {-9999});

  MCStaffSystem first(TargetMelvioVersion);
  ASSERT_TRUE(first.Load(1));
  EXPECT_EQ(first.CalcStavesSpan(), 3000);
  MCStaffSystem second(TargetMelvioVersion);
  ASSERT_TRUE(second.Load(2));
  EXPECT_EQ(second.CalcStavesSpan(), -250);
  MCStaffSystem withoutStaves(TargetMelvioVersion);
  ASSERT_TRUE(withoutStaves.Load(3));
  EXPECT_EQ(withoutStaves.CalcStavesSpan(), 0);
}

// A host that holds every staff-list inci of the system, the negative ones
// too: the walk ends at the highest inci, 32767, whose span counts.
TEST_F(SystemsAndPagesTest, StavesSpanOfASystemWithEveryInciIsThatOfTheHighest) {
  host().SetKeepHistory(false);
  staves().PutSystem(1, System(0, 0));
  // Inci i, stored at index i as a 16-bit word, spans -(index + 1).
  std::vector<int32_t> spans(size_t{1} << 16);
  for (size_t index = 0; index < spans.size(); ++index) spans[index] = -static_cast<int32_t>(index) - 1;
  staves().PutSystemStaffSpans(1, spans);
  EXPECT_EQ(LoadedSystem(1)->CalcStavesSpan(), 32768);
}

TEST_F(SystemsAndPagesTest, Height) {
  const struct {
    const char* name;
    QSTAFFSYSTEM record;
    std::vector<int32_t> spans;
    bool scaled;
    int32_t height;
  } cases[] = {
      {"plain", System(-200, -100), {-3000}, false, 3300},
      {"not asked to scale", System(-200, -100, Scaled, 512, 600), {-3000}, false, 3300},
      {"not a scaled system", System(-200, -100, 0, 512, 600), {-3000}, true, 3300},
      // (3000 + 100) x 600 x 512 / 614400 = 1550, then the top.
      {"scaled", System(-200, -100, Scaled, 512, 600), {-3000}, true, 1750},
      // 3100 x 7 x 1 / 614400 is below 1: truncated to 0.
      {"scaled below a unit", System(-200, -100, Scaled, 1, 7), {-3000}, true, 200},
      // -2900 x 7 / 614400 truncates toward zero, not down.
      {"scaled negative", System(0, -100, Scaled, 1, 7), {3000}, true, 0},
      {"without staves", System(-200, -100), {}, false, 300},
      // -(-32768) in 16 bits is -32768.
      {"top at the 16-bit end", System(-32768, 0), {}, false, -32768},
      {"bottom at the 16-bit end", System(0, -32768), {}, false, -32768},
      // Factors no sound host gives: the scaled height stops at the 32-bit end.
      {"scaled past 32 bits", System(0, 0, Scaled, 32767, 32767), {-2147483647}, true,
       std::numeric_limits<int32_t>::max()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host().Records().Clear();
    staves().PutSystem(5, c.record);
    staves().PutSystemStaffSpans(5, c.spans);
    EXPECT_EQ(LoadedSystem(5)->CalcHeight(c.scaled), c.height);
  }
}

TEST_F(SystemsAndPagesTest, PageBreakIsTheFirstMeasuresFlag) {
  const struct {
    uint16_t newflag;
    uint16_t firstMeasure;
    bool pageBreak;
  } cases[] = {
      {0x0800, 3, true}, {0xFFFF, 3, true}, {0xF7FF, 3, false}, {0x0000, 3, false},
      {0x0800, 40, false},  // a measure the document lacks
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "newflag 0x" << std::hex << c.newflag << std::dec << ", measure "
                                    << c.firstMeasure);
    QMEASURE measure{};
    measure.newflag = c.newflag;
    host().Layout().PutMeasure(3, measure);
    QSTAFFSYSTEM record = System(0, 0);
    record.systemFirstMeasure = c.firstMeasure;
    staves().PutSystem(1, record);
    EXPECT_EQ(LoadedSystem(1)->HasPageBreak(), c.pageBreak);
  }
}

TEST_F(SystemsAndPagesTest, FullLayoutUpdateAsksTheHostForPageOne) {
  MCStaffSystems systems;
  host().ClearCalls();
  EXPECT_EQ(systems.UpdateFullLayout(), 1);
  ASSERT_EQ(host().Calls().size(), 1u);
  EXPECT_EQ(host().Calls()[0].function, "MX_UpdateLayout");
  EXPECT_THAT(host().Calls()[0].arguments, ElementsAre(1, 0));
  EXPECT_EQ(host().Calls()[0].version, TargetMelvioVersion);

  host().Refuse("MX_UpdateLayout");
  EXPECT_EQ(systems.UpdateFullLayout(), 0);
}

TEST_F(SystemsAndPagesTest, SystemsLoadAsACollection) {
  staves().PutSystem(1, System(-10, 0));
  staves().PutSystem(2, System(-20, 0));
  MCStaffSystems systems;
  systems.LoadAll(TargetMelvioVersion);
  ASSERT_EQ(systems.GetCount(), 2);
  EXPECT_EQ(dynamic_cast<MCStaffSystem*>(systems.GetItemAt(1))->CalcHeight(false), 20);
}

TEST_F(SystemsAndPagesTest, PageLayoutUpdateReloadsThePage) {
  staves().PutPage(2, Page(5));
  MCPage page(TargetMelvioVersion);
  ASSERT_TRUE(page.Load(2));
  // The host lays the page out anew: it now starts with system 9.
  staves().PutPage(2, Page(9));
  host().ClearCalls();
  EXPECT_TRUE(page.UpdateLayout(true));
  ASSERT_FALSE(host().Calls().empty());
  EXPECT_EQ(host().Calls()[0].function, "MX_UpdateLayout");
  EXPECT_THAT(host().Calls()[0].arguments, ElementsAre(2, 1));
  EXPECT_EQ(page.GetFirstSystem(), 9);

  // The page is gone after the update.
  ASSERT_TRUE(host().Records().EraseRecord(melvio_emu::PageTag, melvio_emu::RecordKey::Item(2)));
  host().ClearCalls();
  EXPECT_FALSE(page.UpdateLayout(false));
  ASSERT_FALSE(host().Calls().empty());
  EXPECT_THAT(host().Calls()[0].arguments, ElementsAre(2, 0));
}

TEST_F(SystemsAndPagesTest, LastSystem) {
  const struct {
    const char* name;
    std::vector<int16_t> laterPages;  // firstSystem of pages 4, 5, ...
    int16_t systems;                  // systems 1 .. systems exist
    int16_t firstSystem;              // of page 3
    int16_t last;
  } cases[] = {
      {"next page with systems", {12}, 20, 7, 11},
      {"pages without systems skipped", {-1, 12}, 20, 7, 11},
      {"a later page says 0", {-1, 0, 12}, 20, 7, 0},
      {"last page: the last system", {}, 9, 7, 9},
      {"last page after pages without systems", {-1, -1}, 9, 7, 9},
      {"last page, its only system", {}, 7, 7, 7},
      {"last page, no system loads", {}, 0, 7, 7},
      {"first system 0", {12}, 20, 0, 0},
      {"first system -1", {12}, 20, -1, -1},
      {"first system negative", {12}, 20, -5, -5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host().Records().Clear();
    staves().PutPage(3, Page(c.firstSystem));
    for (size_t i = 0; i < c.laterPages.size(); ++i) staves().PutPage(static_cast<uint16_t>(4 + i), Page(c.laterPages[i]));
    for (int16_t system = 1; system <= c.systems; ++system) staves().PutSystem(static_cast<uint16_t>(system), System(0, 0));
    // Pages before this one play no part.
    staves().PutPage(2, Page(1));
    MCPage page(TargetMelvioVersion);
    ASSERT_TRUE(page.Load(3));
    EXPECT_EQ(page.CalcLastSystem(), c.last);
  }
}

// A host that has every page and every system to the end of the 16-bit
// range: the walk ends, the systems at the end of the 16-bit signed range.
TEST_F(SystemsAndPagesTest, LastSystemWalkEndsAtTheEndOfTheRange) {
  host().SetKeepHistory(false);
  staves().PutPage(1, Page(1));
  for (uint32_t page = 2; page <= 0xFFFF; ++page) staves().PutPage(static_cast<uint16_t>(page), Page(-1));
  for (uint32_t system = 1; system <= 0xFFFF; ++system) staves().PutSystem(static_cast<uint16_t>(system), System(0, 0));
  MCPage first(TargetMelvioVersion);
  ASSERT_TRUE(first.Load(1));
  EXPECT_EQ(first.CalcLastSystem(), std::numeric_limits<int16_t>::max());

  // The page numbered 0xFFFF has no page after it.
  staves().PutPage(0xFFFF, Page(7));
  MCPage last(TargetMelvioVersion);
  ASSERT_TRUE(last.Load(0xFFFF));
  EXPECT_EQ(last.CalcLastSystem(), std::numeric_limits<int16_t>::max());
}

TEST_F(SystemsAndPagesTest, InteriorHeight) {
  const struct {
    const char* name;
    QPAGE record;
    bool scaled;
    int32_t height;
  } cases[] = {
      {"scaled", Page(1, 1000, -100, 50, 50, Scaled), true, 1700},
      {"not asked to scale", Page(1, 1000, -100, 50, 50, Scaled), false, 850},
      {"not a scaled page", Page(1, 1000, -100, 50, 50), true, 850},
      {"scaled up", Page(1, 1000, -100, 50, 200, Scaled), true, 425},
      {"truncated", Page(1, 1000, 0, 0, 300, Scaled), true, 333},
      {"negative percentage", Page(1, 1000, 0, 0, -50, Scaled), true, -2000},
      // A percentage of 0 cannot scale: the page keeps its own height.
      {"percentage 0", Page(1, 1000, -100, 50, 0, Scaled), true, 850},
      // -(-32768) in 16 bits is -32768.
      {"top margin at the 16-bit end", Page(1, 1000, -32768, 0), false, 33768},
      // 2147483647 + 32768 wraps in 32 bits to -2147450881 before it is
      // scaled: x 100 / 300, truncated.
      {"past 32 bits before scaling", Page(1, std::numeric_limits<int32_t>::max(), -32768, 0, 300, Scaled), true,
       -715816960},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    staves().PutPage(1, c.record);
    MCPage page(TargetMelvioVersion);
    ASSERT_TRUE(page.Load(1));
    EXPECT_EQ(page.CalcInteriorHeight(c.scaled), c.height);
  }
}

TEST_F(SystemsAndPagesTest, PageAccessors) {
  staves().PutPage(1, Page(4, 2000, -120, 80, 75, Scaled));
  MCPage page(TargetMelvioVersion);
  ASSERT_TRUE(page.Load(1));
  EXPECT_EQ(page.GetFirstSystem(), 4);
  EXPECT_EQ(page.GetHeight(), 2000);
  EXPECT_EQ(page.GetTopMargin(), 120);
  EXPECT_EQ(page.GetBottomMargin(), 80);
  EXPECT_EQ(page.GetPercent(), 75);
  EXPECT_TRUE(page.IsScaled());
}

}  // namespace
