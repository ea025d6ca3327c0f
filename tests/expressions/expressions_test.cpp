// Expressions: their fields, their text definitions, the staves they are
// visible on through staff lists, and the expressions of a cell.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "emulator/melvio_emulator.h"
#include "framework/score.h"
#include "framework/text.h"
#include "hostbridge/host_binding.h"
#include "tests/support/emulated_host.h"

namespace {

using melvio_emu::ExpressionTag;
using melvio_emu::RecordKey;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ExpressionTest : public EmulatedHostTest {
 protected:
  static melvio_emu::ScoreMarkings& markings() { return host().Markings(); }

  // Stores the record's bytes directly under ExpressionTag and the (measure, inci) key, without
  // going through placement, so a test controls every field, such as a position split by hand or a
  // definition number that no definition has.
  static void PutRaw(uint16_t measure, int16_t inci, const QEXPRESSION& record) {
    host().Records().PutRecord(ExpressionTag, RecordKey::Item(measure, inci), melvio_emu::RecordBytesOf(record));
  }

  // Whether a staff-list element was asked for, under any kind of list.
  static bool StaffListAsked() {
    // Compares each recorded request's tag with every tag in StaffListTags, and a single match is
    // enough to return true.
    for (const melvio_emu::RecordRequest& request : host().Records().Requests()) {
      for (uint32_t tag : melvio_emu::StaffListTags) {
        if (request.tag == tag) return true;
      }
    }
    return false;
  }

  // Collects GetMeasurePos of each loaded item in collection order, so ElementsAre checks both
  // which expressions were loaded and in what order.
  static std::vector<int32_t> PositionsOf(const MCExpressions& expressions) {
    std::vector<int32_t> positions;
    for (int32_t i = 0; i < expressions.GetCount(); ++i) {
      positions.push_back(static_cast<const MCExpression*>(expressions.GetItemAt(i))->GetMeasurePos());
    }
    return positions;
  }
};

TEST_F(ExpressionTest, ThePositionJoinsBothSignedParts) {
  // Each row's position is high * 65536 + low, with both parts signed. {1, -1} gives 65536 - 1 =
  // 65535 and {-2, 1} gives -131072 + 1 = -131071. {-0x8000, -1} gives -2147483649, which wraps to
  // INT32_MAX.
  const struct {
    int16_t high;
    int16_t low;
    int32_t position;
  } records[] = {
      {0, 512, 512}, {0, -1, -1}, {1, -1, 65535}, {1, 0, 65536}, {-1, 0, -65536},
      {-2, 1, -131071}, {0x7FFF, 0x7FFF, 0x7FFF7FFF}, {-0x8000, 0, INT32_MIN},
      {-0x8000, -1, INT32_MAX},  // past the 32-bit range: taken to 32 bits
  };
  // Every row uses measure 1, inci 0, so each pass replaces the previous record before a fresh
  // object loads it.
  for (const auto& r : records) {
    SCOPED_TRACE(r.position);
    QEXPRESSION record{};
    record.positionHigh = r.high;
    record.positionLow = r.low;
    PutRaw(1, 0, record);
    MCExpression expression(TargetMelvioVersion);
    ASSERT_TRUE(expression.Load(1, 0));
    EXPECT_EQ(expression.GetMeasurePos(), r.position);
  }
  // The host's own placement gives the same positions back.
  for (const int32_t position : {0, 40000, -70000, INT32_MAX, INT32_MIN}) {
    SCOPED_TRACE(position);
    // The load uses the inci that placement returned rather than a fixed one, because placement
    // chooses it.
    const melvio_emu::PlacedExpression placed = markings().PutShapeExpression({.measure = 4, .staff = 1, .position = position, .text = ""});
    MCExpression expression(TargetMelvioVersion);
    ASSERT_TRUE(expression.Load(4, placed.inci));
    EXPECT_EQ(expression.GetMeasurePos(), position);
  }
}

// Staff -2 and list 0x8002 check that negative and high-bit values come back unchanged. The shape
// expression is told apart from the text one by IsTextExpression alone.
TEST_F(ExpressionTest, ReadsItsDefinitionStaffAndStaffList) {
  const melvio_emu::PlacedExpression text =
      markings().PutTextExpression({.measure = 2, .staff = 3, .position = 512, .text = "dolce", .staffList = 0x8002});
  const melvio_emu::PlacedExpression shape =
      markings().PutShapeExpression({.measure = 2, .staff = -2, .position = 0, .text = "", .staffList = 0});
  MCExpression expression(TargetMelvioVersion);
  ASSERT_TRUE(expression.Load(2, text.inci));
  EXPECT_EQ(expression.GetTextExpressionDefID(), text.definition);
  EXPECT_EQ(expression.GetStaff(), 3);
  EXPECT_EQ(expression.GetStaffListID(), 0x8002);
  EXPECT_TRUE(expression.IsTextExpression());
  ASSERT_TRUE(expression.Load(2, shape.inci));
  EXPECT_EQ(expression.GetStaff(), -2);
  EXPECT_EQ(expression.GetStaffListID(), 0);
  EXPECT_FALSE(expression.IsTextExpression());
}

// A record the host keeps shorter than ours reads 0 past its end, also in an
// object that held a longer record before.
TEST_F(ExpressionTest, FieldsPastAShortRecordReadZero) {
  markings().PutTextExpression({.measure = 1, .staff = 2, .position = 0x30005, .text = "a", .staffList = 9});
  // Read as little-endian 16-bit values, these ten bytes give definition 5, position 0x10 and
  // staff 2, as the expectations below show. The record ends before the staff list.
  host().Records().PutRecord(ExpressionTag, RecordKey::Item(1, 1), {0x05, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0x02, 0x00});
  MCExpression expression(TargetMelvioVersion);
  // Loading inci 0 first leaves staff list 9 in the object, so the next load has to clear it
  // rather than keep it.
  ASSERT_TRUE(expression.Load(1, 0));
  ASSERT_EQ(expression.GetStaffListID(), 9);
  ASSERT_TRUE(expression.Load(1, 1));
  EXPECT_EQ(expression.GetTextExpressionDefID(), 5);
  EXPECT_EQ(expression.GetStaff(), 2);
  EXPECT_EQ(expression.GetMeasurePos(), 0x10);  // no high part
  EXPECT_EQ(expression.GetStaffListID(), 0);
  EXPECT_TRUE(expression.IsTextExpression());
}

// A definition number with no definition still yields an object numbered 77 whose loaded size is
// 0. So a missing definition shows up as an empty load, while only a shape expression yields null.
TEST_F(ExpressionTest, CreatesItsTextDefinitionUnlessItIsAShape) {
  const melvio_emu::PlacedExpression text = markings().PutTextExpression({.measure = 1, .text = "espressivo"});
  const melvio_emu::PlacedExpression shape = markings().PutShapeExpression({.measure = 1, .staff = 1, .position = 0, .text = ""});
  QEXPRESSION orphan{};
  orphan.textExpressionDef = 77;  // no such definition
  PutRaw(1, 2, orphan);

  MCExpression expression(TargetMelvioVersion);
  ASSERT_TRUE(expression.Load(1, text.inci));
  // The caller owns the returned definition, so it is held in unique_ptr here and reset below.
  std::unique_ptr<MCTextExpressionDef> definition(expression.CreateTextExpressionDef());
  ASSERT_NE(definition, nullptr);
  EXPECT_EQ(definition->GetItemNo(), text.definition);
  const std::unique_ptr<MCString> string(definition->CreateTextString());
  EXPECT_STREQ(string->GetCString(), "espressivo");

  ASSERT_TRUE(expression.Load(1, shape.inci));
  EXPECT_EQ(expression.CreateTextExpressionDef(), nullptr);

  ASSERT_TRUE(expression.Load(1, 2));
  definition.reset(expression.CreateTextExpressionDef());
  ASSERT_NE(definition, nullptr);
  EXPECT_EQ(definition->GetItemNo(), 77);
  EXPECT_EQ(definition->GetLoadedSize(), 0);
}

// An expression on staff 1 whose staff list names staff 3 (and staff 9,
// which the score does not have) under the second kind of list, and staff 4
// under the first.
TEST_F(ExpressionTest, IsVisibleOnItsOwnStaffAndOnTheStavesItsListNames) {
  // The first argument picks the kind of list, and the second is the list number that the
  // expression's staffList field refers to.
  ASSERT_TRUE(markings().PutStaffList(2, 5, {3, 9}).ok());
  ASSERT_TRUE(markings().PutStaffList(1, 5, {4}).ok());
  markings().PutTextExpression({.measure = 1, .staff = 1, .position = 0, .text = "f", .staffList = 5});
  MCExpression expression(TargetMelvioVersion);
  ASSERT_TRUE(expression.Load(1, 0));
  // The expression's own staff 1 is visible in every mode. Otherwise mode 0 consults no list. Mode
  // 2 reads the second kind, {3, 9}. Modes 1, 7 and -1 read the first kind, {4}. Modes 3 and 4
  // find no list. Staff 9 counts although the score lacks it, since visibility goes by the list
  // alone.
  const struct {
    int16_t staff;
    int mode;
    bool visible;
  } cases[] = {
      {1, 0, true},  {1, 2, true},  {3, 0, false}, {3, 2, true}, {2, 2, false}, {9, 2, true},
      {3, 1, false}, {4, 1, true},  {4, 2, false}, {3, 3, false}, {3, 4, false},
      {4, 7, true},  {4, -1, true}, {3, 7, false},  // other modes: the first kind's tag
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "staff " << c.staff << " mode " << c.mode);
    EXPECT_EQ(expression.IsVisibleOnStaff(c.staff, c.mode), c.visible);
  }
}

// A staff list with an element at every inci, the negative ones too: it is
// read up to the highest inci, 32767, and no further.
TEST_F(ExpressionTest, AStaffListWithEveryInciIsReadUpToTheHighest) {
  host().SetKeepHistory(false);
  // Index i stands for the inci whose 16-bit pattern is i, so index 32767 is the highest inci and
  // index 32768 is -32768. Every staff is 1 except 7 and 9 at those two ends.
  std::vector<int16_t> staves(size_t{1} << 16, 1);
  staves[INT16_MAX] = 7;
  staves[size_t{INT16_MAX} + 1] = 9;  // inci -32768
  ASSERT_TRUE(markings().PutStaffList(1, 5, staves).ok());
  markings().PutShapeExpression({.measure = 1, .staff = 2, .position = 0, .text = "", .staffList = 5});
  MCExpression expression(TargetMelvioVersion);
  ASSERT_TRUE(expression.Load(1, 0));
  // Seeing 7 but not 9 shows that reading stops at inci 32767 instead of wrapping on to the
  // negative incis.
  EXPECT_TRUE(expression.IsVisibleOnStaff(7, MCStaffListElement::STAFFLIST_MODE_1));
  EXPECT_FALSE(expression.IsVisibleOnStaff(9, MCStaffListElement::STAFFLIST_MODE_1));
}

TEST_F(ExpressionTest, NeedsNoStaffListForItsOwnStaffOrWithoutOne) {
  ASSERT_TRUE(markings().PutStaffList(1, 5, {2}).ok());
  markings().PutShapeExpression({.measure = 1, .staff = 1, .position = 0, .text = "", .staffList = 5});
  markings().PutShapeExpression({.measure = 1, .staff = 1, .position = 0, .text = "", .staffList = 0});
  MCExpression listed(TargetMelvioVersion);
  MCExpression unlisted(TargetMelvioVersion);
  ASSERT_TRUE(listed.Load(1, 0));
  ASSERT_TRUE(unlisted.Load(1, 1));
  // Requests are cleared after the loads, so only those made by the visibility checks are counted.
  host().Records().ClearRequests();
  EXPECT_TRUE(listed.IsVisibleOnStaff(1, MCStaffListElement::STAFFLIST_MODE_1));
  // Mode 0 looks at no list, so staff 2 is not visible even though the first-kind list names it.
  EXPECT_FALSE(listed.IsVisibleOnStaff(2, MCStaffListElement::STAFFLIST_MODE_0));
  EXPECT_FALSE(unlisted.IsVisibleOnStaff(2, MCStaffListElement::STAFFLIST_MODE_1));
  EXPECT_FALSE(StaffListAsked());
  // This check comes after StaffListAsked because it is the one call that has to read the list.
  EXPECT_TRUE(listed.IsVisibleOnStaff(2, MCStaffListElement::STAFFLIST_MODE_1));

  // An object that was never loaded is visible on no staff, not even staff 0.
  MCExpression never(TargetMelvioVersion);
  EXPECT_FALSE(never.IsVisibleOnStaff(0, MCStaffListElement::STAFFLIST_MODE_0));
}

TEST_F(ExpressionTest, TheModesTagsAndTheElementsStaff) {
  // Modes 0, 1 and 5 share one tag, while modes 2, 3 and 4 each have their own.
  const uint32_t tags[] = {0x6F744443, 0x6F744443, 0x6F746463, 0x6F74494F, 0x6F74696F, 0x6F744443};
  for (int mode = 0; mode <= 5; ++mode) {
    EXPECT_EQ(MCStaffListElement::TagOfMode(mode), tags[mode]) << mode;
  }
  ASSERT_TRUE(markings().PutStaffList(3, 8, {-4, 12}).ok());
  // PutStaffList refuses a list of kind 5.
  EXPECT_FALSE(markings().PutStaffList(5, 8, {1}).ok());
  MCStaffListElements list;
  // SetCustomTag selects the kind of list that LoadAllForItem reads. Mode 3's tag reaches the list
  // stored under kind 3.
  list.SetCustomTag(MCStaffListElement::TagOfMode(MCStaffListElement::STAFFLIST_MODE_3));
  list.LoadAllForItem(8, TargetMelvioVersion);
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(static_cast<MCStaffListElement*>(list.GetItemAt(0))->GetStaff(), -4);
  EXPECT_EQ(static_cast<MCStaffListElement*>(list.GetItemAt(1))->GetStaff(), 12);
  // A default-constructed element reports staff 0.
  EXPECT_EQ(MCStaffListElement(TargetMelvioVersion).GetStaff(), 0);
}

// Measure 2: staff 1 at 0 and 200, staff 2 at 100, staff 3 at 300 with a
// list of the first kind naming staff 1.
TEST_F(ExpressionTest, LoadsTheExpressionsOfACellVisibleOnItsStaff) {
  ASSERT_TRUE(markings().PutStaffList(1, 1, {1}).ok());
  markings().PutTextExpression({.measure = 2, .staff = 1, .position = 0, .text = "p", .staffList = 0});
  markings().PutTextExpression({.measure = 2, .staff = 2, .position = 100, .text = "mf", .staffList = 0});
  markings().PutShapeExpression({.measure = 2, .staff = 1, .position = 200, .text = "", .staffList = 0});
  markings().PutTextExpression({.measure = 2, .staff = 3, .position = 300, .text = "tutti", .staffList = 1});
  markings().PutTextExpression({.measure = 3, .staff = 1, .position = 400, .text = "ff", .staffList = 0});

  MCExpressions expressions;
  const MCCell staff1(2, 1);
  // Mode 0 ignores lists, so only the two expressions on staff 1 load. The staff-3 expression and
  // measure 3 are left out.
  expressions.LoadAllInCell(&staff1, MCStaffListElement::STAFFLIST_MODE_0, TargetMelvioVersion);
  EXPECT_THAT(PositionsOf(expressions), ElementsAre(0, 200));
  // Loading again replaces the earlier contents instead of appending. Mode 1 adds the staff-3
  // expression through list 1, which names staff 1.
  expressions.LoadAllInCell(&staff1, MCStaffListElement::STAFFLIST_MODE_1, TargetMelvioVersion);
  EXPECT_THAT(PositionsOf(expressions), ElementsAre(0, 200, 300));
  ASSERT_EQ(expressions.GetCount(), 3);
  const auto* listed = static_cast<const MCExpression*>(expressions.GetItemAt(2));
  // The listed expression is the fourth placed in measure 2, so its inci is 3 (counting from 0)
  // and its item number is the measure, 2.
  EXPECT_EQ(listed->GetInci(), 3);
  EXPECT_EQ(listed->GetItemNo(), 2);
  const MCCell staff2(2, 2);
  // List 1 names staff 1 only, so staff 2 sees just its own expression.
  expressions.LoadAllInCell(&staff2, MCStaffListElement::STAFFLIST_MODE_1, TargetMelvioVersion);
  EXPECT_THAT(PositionsOf(expressions), ElementsAre(100));

  // A measure without expressions, and no cell, leave it empty.
  const MCCell empty(5, 1);
  expressions.LoadAllInCell(&empty, MCStaffListElement::STAFFLIST_MODE_1, TargetMelvioVersion);
  EXPECT_THAT(PositionsOf(expressions), IsEmpty());
  // Filling the collection first and then passing null shows that a null cell empties it rather
  // than keeping the previous load.
  expressions.LoadAllInCell(&staff1, MCStaffListElement::STAFFLIST_MODE_0, TargetMelvioVersion);
  expressions.LoadAllInCell(nullptr, MCStaffListElement::STAFFLIST_MODE_0, TargetMelvioVersion);
  EXPECT_THAT(PositionsOf(expressions), IsEmpty());
}

}  // namespace
