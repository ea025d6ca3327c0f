// The record families: the class names they answer, where each starts, how
// the inci-stepping families step, and how new records are numbered.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/entries.h"
#include "framework/score.h"
#include "tests/framework_records/record_fixture.h"

namespace {

using melvio_emu::RecordBytes;
using melvio_emu::RecordKey;
using melvio_emu::RecordRefusal;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr uint32_t OlderVersion = 0x0E000000;
constexpr uint32_t BareTag = 0x42617265;

// A record of each family that adds nothing of its own.
class BareOther : public FixedSizeRecord<BareOther, __MCOther, BareTag, 4> {
 public:
  explicit BareOther(uint32_t version) : FixedSizeRecord(version) {}
  bool LoadFirst() override { return false; }
};

template <class Family>
class Bare : public FixedSizeRecord<Bare<Family>, Family, BareTag, 4> {
 public:
  explicit Bare(uint32_t version) : FixedSizeRecord<Bare<Family>, Family, BareTag, 4>(version) {}
};

// The inci-stepping families: how each names a detail of the entry or the
// cell at an inci, a neighbour's detail, and a new detail connected to them.
struct DetailFamily {
  const char* what;
  uint32_t tag;
  std::function<RecordKey(int16_t inci)> key;
  RecordKey neighbour;
  std::function<std::unique_ptr<__MCBaseData>()> make;
  std::function<int16_t(const __MCBaseData&)> inci;
};

class RecordFamiliesTest : public RecordTest {
 protected:
  RecordFamiliesTest() { record_.entryNumber = 70000; }

  // Those of entry 70000 (its number needs all four key bytes) and of the
  // cell of staff 4, measure 5.
  std::vector<DetailFamily> DetailFamilies() {
    const int32_t number = entry_.GetEntryNumber();
    const auto staff = static_cast<int16_t>(cell_.GetStaff());
    const auto measure = static_cast<int16_t>(cell_.GetMeasure());
    return {
        {"entry details", MCArticulation::DefaultTag, [=](int16_t inci) { return RecordKey::Entry(number, inci); },
         RecordKey::Entry(number + 1, 3),
         [this] {
           auto articulation = std::make_unique<MCArticulation>(TargetMelvioVersion);
           articulation->SetConnectedEntry(&entry_);
           return articulation;
         },
         [](const __MCBaseData& r) { return static_cast<const MCArticulation&>(r).GetInci(); }},
        {"cell details", MCMidiExpression::DefaultTag,
         [=](int16_t inci) { return RecordKey::Cell(staff, measure, inci); },
         RecordKey::Cell(staff, static_cast<int16_t>(measure + 1), 3),
         [this] {
           auto expression = std::make_unique<MCMidiExpression>(TargetMelvioVersion);
           expression->SetConnectedCell(&cell_);
           return expression;
         },
         [](const __MCBaseData& r) { return static_cast<const MCMidiExpression&>(r).GetInci(); }},
    };
  }

 private:
  QXENTRY record_{};
  MCNoteEntry entry_{&record_, 2, 4};
  const MCCell cell_{5, 4};
};

TEST_F(RecordFamiliesTest, FamiliesAnswerTheirOwnClassNameOrTheirBasesOne) {
  const BareOther other(TargetMelvioVersion);
  const Bare<__MCNoInciOther> noInci(TargetMelvioVersion);
  const Bare<__MCInciOther> inci(TargetMelvioVersion);
  const Bare<__MCEntryDetail> entryDetail(TargetMelvioVersion);
  const Bare<__MCCellDetail> cellDetail(TargetMelvioVersion);
  const Bare<__MCGlobals> globals(TargetMelvioVersion);
  const Bare<__MCPrefsBase> prefs(TargetMelvioVersion);
  const struct {
    const __MCBase* record;
    const char* name;
  } cases[] = {
      {&other, "__MCOther"},          {&noInci, "__MCNoInciOther"},    {&inci, "__MCOther"},
      {&entryDetail, "__MCBaseData"}, {&cellDetail, "__MCCellDetail"}, {&globals, "__MCGlobals"},
      {&prefs, "__MCBaseData"},
  };
  for (const auto& c : cases) EXPECT_STREQ(c.record->ClassName(), c.name);
}

// Preference records 0 to 2 exist; the first is number 1.
TEST_F(RecordFamiliesTest, PreferenceRecordsStartAtNumberOne) {
  for (int16_t number = 0; number <= 2; ++number) {
    store().PutRecord(BareTag, RecordKey::Numbers(number), Sequence(4, static_cast<uint8_t>(10 * number)));
  }
  Bare<__MCPrefsBase> prefs(TargetMelvioVersion);

  ASSERT_TRUE(prefs.LoadFirst());
  EXPECT_EQ(KeyOf(prefs), RecordKey::Numbers(1));
  EXPECT_EQ(LoadedBytes(prefs), Sequence(4, 10));
}

// Pages 1 and 4. Page 1 is loaded, deleted, and written again as a new page.
TEST_F(RecordFamiliesTest, NoInciSaveNewAsksForANewItemAndKeepsTheHostsNumber) {
  store().PutRecord(MCPage::DefaultTag, RecordKey::Item(1), Sequence(22));
  store().PutRecord(MCPage::DefaultTag, RecordKey::Item(4), Sequence(22, 90));
  MCPage page(OlderVersion);
  ASSERT_TRUE(page.Load(1));
  ASSERT_TRUE(page.DeleteData());
  store().ClearRequests();

  EXPECT_TRUE(page.SaveNew());

  EXPECT_THAT(sent(),
              ElementsAre(Sent{"MX_CreateQData", MCPage::DefaultTag, RecordKey::Item(0xFFFF), true, 22, OlderVersion}));
  EXPECT_EQ(page.GetItemNo(), 5);
  ASSERT_NE(store().FindRecord(MCPage::DefaultTag, RecordKey::Item(5)), nullptr);
  EXPECT_EQ(*store().FindRecord(MCPage::DefaultTag, RecordKey::Item(5)), Sequence(22));
}

// The entry and the cell each have details at incis 0, 1, 2 and, after a
// gap, 4; a neighbour has one at inci 3.
TEST_F(RecordFamiliesTest, DetailsStepThroughIncisAndStopAtTheFirstMissing) {
  for (const DetailFamily& family : DetailFamilies()) {
    SCOPED_TRACE(family.what);
    host().Reset();
    for (const int16_t inci : {int16_t{0}, int16_t{1}, int16_t{2}, int16_t{4}}) {
      store().PutRecord(family.tag, family.key(inci), Sequence(10, static_cast<uint8_t>(10 * inci)));
    }
    store().PutRecord(family.tag, family.neighbour, Sequence(10, 200));
    const std::unique_ptr<__MCBaseData> detail = family.make();

    ASSERT_TRUE(detail->LoadFirst());
    EXPECT_TRUE(detail->LoadNext());
    EXPECT_TRUE(detail->LoadNext());
    EXPECT_EQ(LoadedBytes(*detail), Sequence(10, 20));
    EXPECT_FALSE(detail->LoadNext());

    std::vector<RecordKey> asked;
    for (const Sent& request : sent()) asked.push_back(request.key);
    EXPECT_THAT(asked, ElementsAre(family.key(0), family.key(1), family.key(2), family.key(3)));
    // The key names the last detail that exists again; the failed load left
    // the buffer alone but counts as no data.
    EXPECT_EQ(family.inci(*detail), 2);
    EXPECT_EQ(KeyOf(*detail), family.key(2));
    EXPECT_EQ(detail->GetLoadedSize(), 0);
    EXPECT_EQ(RecordBytes(detail->GetDataBlock(), detail->GetDataBlock() + 10), Sequence(10, 20));
  }
}

// Details at every inci from 0 to the highest, 32767, and at -32768, the
// 16-bit word after it: stepping ends at the highest, holding its record,
// and does not wrap to the negative incis.
TEST_F(RecordFamiliesTest, DetailsStepNoFurtherThanTheHighestInci) {
  for (const DetailFamily& family : DetailFamilies()) {
    SCOPED_TRACE(family.what);
    host().Reset();
    host().SetKeepHistory(false);
    for (int32_t inci = 0; inci <= INT16_MAX; ++inci) {
      store().PutRecord(family.tag, family.key(static_cast<int16_t>(inci)), Sequence(10, static_cast<uint8_t>(inci)));
    }
    store().PutRecord(family.tag, family.key(INT16_MIN), Sequence(10, 200));
    const std::unique_ptr<__MCBaseData> detail = family.make();

    ASSERT_TRUE(detail->LoadFirst());
    int32_t steps = 0;
    while (detail->LoadNext()) ++steps;
    EXPECT_EQ(steps, INT16_MAX);
    EXPECT_EQ(family.inci(*detail), INT16_MAX);
    EXPECT_EQ(LoadedBytes(*detail), Sequence(10, static_cast<uint8_t>(INT16_MAX)));
  }
}

// Entry 0 has a detail at inci 0, entry 9 at incis 0 and 1.
TEST_F(RecordFamiliesTest, EntryDetailsLoadFirstFromTheConnectedEntry) {
  store().PutRecord(MCArticulation::DefaultTag, RecordKey::Entry(0), Sequence(10));
  store().PutRecord(MCArticulation::DefaultTag, RecordKey::Entry(9), Sequence(10, 90));
  QXENTRY record{};
  record.entryNumber = 9;
  MCNoteEntry numbered(&record, 1, 1);
  MCNoteEntry withoutRecord(nullptr, 1, 1);

  MCArticulation unconnected(TargetMelvioVersion);
  EXPECT_FALSE(unconnected.LoadFirst());
  EXPECT_THAT(requestedFunctions(), IsEmpty());

  const struct {
    MCNoteEntry* entry;
    RecordKey key;
  } cases[] = {{&numbered, RecordKey::Entry(9)}, {&withoutRecord, RecordKey::Entry(0)}};
  for (const auto& c : cases) {
    MCArticulation articulation(TargetMelvioVersion);
    articulation.SetConnectedEntry(c.entry);
    EXPECT_TRUE(articulation.LoadFirst());
    EXPECT_EQ(KeyOf(articulation), c.key);
  }
}

// A detail kind without a flag of its own.
class NoteDetail : public FixedSizeRecord<NoteDetail, __MCEntryDetail, 0x65644E44, 10> {
 public:
  explicit NoteDetail(uint32_t version) : FixedSizeRecord(version) {}
};

// Entry 12 has a detail at inci 0 of each kind; the object was loaded from
// its inci 7 and carries an older layout version.
TEST_F(RecordFamiliesTest, EntryDetailSaveNewNumbersTheDetailAndFlagsTheEntry) {
  constexpr uint32_t OtherFlags = 0x40000001;
  struct Kind {
    const char* what;
    uint32_t tag;
    uint32_t flag;
    std::function<std::unique_ptr<__MCEntryDetail>()> make;
  };
  const Kind kinds[] = {
      {"articulation", MCArticulation::DefaultTag, 0x00200000,
       [] { return std::make_unique<MCArticulation>(OlderVersion); }},
      {"detail without a flag of its own", 0x65644E44, 0x00400000,
       [] { return std::make_unique<NoteDetail>(OlderVersion); }},
  };
  enum class Answer { NoEntry, Refuses, Accepts };
  for (const Kind& kind : kinds) {
    for (const Answer answer : {Answer::NoEntry, Answer::Refuses, Answer::Accepts}) {
      SCOPED_TRACE(testing::Message() << kind.what << ", case " << static_cast<int>(answer));
      host().Reset();
      store().PutRecord(kind.tag, RecordKey::Entry(12, 0), Sequence(10));
      store().PutRecord(kind.tag, RecordKey::Entry(12, 7), Sequence(10, 70));
      // The host carries the request out and still reports a failure: it
      // rewrites the key it was given, which must not be the object's.
      if (answer == Answer::Refuses) store().Refuse("MX_CreateQData", kind.tag, RecordRefusal::DoneButFailed);
      QXENTRY record{};
      record.entryNumber = 12;
      record.entryFlags = OtherFlags;
      MCNoteEntry entry(&record, 1, 1);
      const std::unique_ptr<__MCEntryDetail> detail = kind.make();
      ASSERT_TRUE(detail->Load(12, 7));
      if (answer != Answer::NoEntry) detail->SetConnectedEntry(&entry);
      store().ClearRequests();

      EXPECT_EQ(detail->SaveNew(), answer == Answer::Accepts);

      if (answer == Answer::NoEntry) {
        EXPECT_THAT(sent(), IsEmpty());
      } else {
        EXPECT_THAT(sent(), ElementsAre(Sent{"MX_CreateQData", kind.tag, RecordKey::Entry(12, -1), true, 10,
                                             TargetMelvioVersion}));
      }
      EXPECT_EQ(KeyOf(*detail), RecordKey::Entry(12, answer == Answer::Accepts ? 1 : 7));
      EXPECT_EQ(uint32_t{record.entryFlags}, answer == Answer::Accepts ? (OtherFlags | kind.flag) : OtherFlags);
    }
  }
}

}  // namespace
