// Every record class of the framework: its tag, size, storage and class name,
// the key its family writes for a load, where LoadFirst starts, what a clone
// is, and the classes' own rules (custom tags, the measure-number region's two
// layouts, the staff in effect at an entry).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "framework/entries.h"
#include "framework/score.h"
#include "framework/text.h"
#include "tests/framework_records/record_fixture.h"

namespace {

using melvio_emu::RecordBytes;
using melvio_emu::RecordKey;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A running host version below 0x0F000000, the threshold Table uses to choose the measure-number
// region's size.
constexpr uint32_t OlderHostVersion = 0x0EFFFFFF;

using Make = std::function<std::unique_ptr<__MCBaseData>()>;
using Load = std::function<bool(__MCBaseData&)>;

// Factory for a class constructed at TargetMelvioVersion.
template <class Record>
Make Made() {
  return [] { return std::make_unique<Record>(TargetMelvioVersion); };
}

// The class's own keyed load with these arguments.
template <class Record, class... Args>
Load LoadWith(Args... args) {
  // Captures the arguments by value and calls the class's own Load overload through a downcast.
  // The cast is right only when the record is a Record, which each table row keeps by pairing its
  // make with its load.
  return [=](__MCBaseData& record) { return static_cast<Record&>(record).Load(args...); };
}

// One row per class: what the class must report, the key its keyed load must send, and where
// LoadFirst must look.
struct RecordClass {
  const char* name;
  Make make;
  uint32_t tag;
  bool dynamic;
  int32_t size;  // of the stored record, for a dynamic class
  Load load;     // null for a class that is not loaded by key
  RecordKey key;
  std::optional<RecordKey> firstKey;  // none: LoadFirst answers false without asking the host
  const char* cloneName;              // null: not cloned
};

// The fixture owns the entry and the cell that detail records connect to. Table's lambdas capture
// this, so rows must not outlive the fixture.
class RecordClassesTest : public RecordTest {
 protected:
  // Entry 70000 (staff 2, measure 3, measure position 0x12345) and the cell
  // of staff 4, measure 5 own the detail records.
  RecordClassesTest() : entry_(&entryRecord_, 3, 2), cell_(5, 4) {
    // Set in the constructor body, after entry_ exists. With entry_'s staff 2 and measure 3 they
    // form the current staff spec's key Numbers(2, 3, 0x12345) and the articulation's Entry(70000,
    // ...).
    entryRecord_.entryNumber = 70000;
    entryRecord_.measurePosition = 0x12345;
  }

  std::vector<RecordClass> Table() {
    // Decided by the running version when Table is called: 196 bytes at or above 0x0F000000, 88
    // below. Table is therefore built inside each version's scope.
    const int32_t regionSize = RunningMelvioVersion >= 0x0F000000 ? 196 : 88;
    const MCNoteEntry* entry = &entry_;
    // Classes keyed by another number have no firstKey, so LoadFirst fails for them.
    // MCKeySignature has tag 0 and no keyed load, MCRawText is not cloned, and MCCurrentStaffSpec
    // clones as an MCStaff.
    return {
        {"MCMeasure", Made<MCMeasure>(), 0x534F4D53, false, 26, LoadWith<MCMeasure>(uint16_t{3}), RecordKey::Item(3),
         RecordKey::Item(1), "MCMeasure"},
        {"MCMeasureNumberRegion", Made<MCMeasureNumberRegion>(), 0x534F4D4E, false, regionSize,
         LoadWith<MCMeasureNumberRegion>(uint16_t{2}), RecordKey::Item(2), RecordKey::Item(1), "MCMeasureNumberRegion"},
        {"MCStaff", Made<MCStaff>(), 0x534F4953, false, 114, LoadWith<MCStaff>(uint16_t{0xFFFE}),
         RecordKey::Item(0xFFFE), RecordKey::Item(1), "MCStaff"},
        {"MCCurrentStaffSpec", Made<MCCurrentStaffSpec>(), 0x534F5343, false, 114, LoadWith<MCCurrentStaffSpec>(entry),
         RecordKey::Numbers(2, 3, 0x12345), std::nullopt, "MCStaff"},
        {"MCStaffSystem", Made<MCStaffSystem>(), 0x534F5353, false, 28, LoadWith<MCStaffSystem>(uint16_t{4}),
         RecordKey::Item(4), RecordKey::Item(1), "MCStaffSystem"},
        {"MCPage", Made<MCPage>(), 0x534F5053, false, 22, LoadWith<MCPage>(uint16_t{5}), RecordKey::Item(5),
         RecordKey::Item(1), "MCPage"},
        {"MCTextBlock", Made<MCTextBlock>(), 0x534F5458, false, 26, LoadWith<MCTextBlock>(uint16_t{6}),
         RecordKey::Item(6), RecordKey::Item(1), "MCTextBlock"},
        {"MCArticulationDef", Made<MCArticulationDef>(), 0x4F044958, false, 48,
         LoadWith<MCArticulationDef>(uint16_t{7}), RecordKey::Item(7), RecordKey::Item(1), "MCArticulationDef"},
        {"MCTextExpressionDef", Made<MCTextExpressionDef>(), 0x534F4454, true, 7,
         LoadWith<MCTextExpressionDef>(uint16_t{8}), RecordKey::Item(8), RecordKey::Item(1), "MCTextExpressionDef"},
        {"MCExpression", Made<MCExpression>(), 0x534F4459, false, 24, LoadWith<MCExpression>(uint16_t{9}, int16_t{2}),
         RecordKey::Item(9, 2), std::nullopt, "MCExpression"},
        {"MCStaffListInci", Made<MCStaffListInci>(), 0x534F4975, false, 24,
         LoadWith<MCStaffListInci>(uint16_t{10}, int16_t{1}), RecordKey::Item(10, 1), std::nullopt, "MCStaffListInci"},
        {"MCStaffListElement", Made<MCStaffListElement>(), 0x6F744443, false, 2,
         LoadWith<MCStaffListElement>(uint16_t{11}, int16_t{-1}), RecordKey::Item(11, -1), std::nullopt,
         "MCStaffListElement"},
        {"MCArticulation",
         [this] {
           // Connected to entry_, so LoadFirst starts at inci 0 of entry 70000.
           auto articulation = std::make_unique<MCArticulation>(TargetMelvioVersion);
           articulation->SetConnectedEntry(&entry_);
           return articulation;
         },
         0x6564494D, false, 10, LoadWith<MCArticulation>(int32_t{70000}, int16_t{2}), RecordKey::Entry(70000, 2),
         RecordKey::Entry(70000, 0), "MCArticulation"},
        // A cell detail has no keyed load: its first is the cell's inci 0.
        {"MCMidiExpression",
         [this] {
           // The connected cell (staff 4, measure 5) supplies the key Cell(4, 5) both for the load
           // and for LoadFirst.
           auto expression = std::make_unique<MCMidiExpression>(TargetMelvioVersion);
           expression->SetConnectedCell(&cell_);
           return expression;
         },
         0x64744D45, false, 10, [](__MCBaseData& record) { return record.LoadFirst(); }, RecordKey::Cell(4, 5),
         RecordKey::Cell(4, 5), "MCMidiExpression"},
        {"MCClefDef", Made<MCClefDef>(), 0x67626366, false, 18, LoadWith<MCClefDef>(int16_t{-3}),
         RecordKey::Numbers(-3), RecordKey::Numbers(0), "MCClefDef"},
        {"MCKeySignature", Made<MCKeySignature>(), 0, false, 2, nullptr, {}, std::nullopt, "MCKeySignature"},
        {"MCRawText", Made<MCRawText>(), 0x7478626C, true, 6, LoadWith<MCRawText>(int16_t{12}), RecordKey::Numbers(12),
         std::nullopt, nullptr},
    };
  }

  // Declared before entry_, which is given its address in the initialiser list.
  QXENTRY entryRecord_{};
  MCNoteEntry entry_;
  MCCell cell_;
};

// Under both layouts of the measure-number region.
TEST_F(RecordClassesTest, EveryClassLoadsUnderItsTagAndItsFamilysKey) {
  // The whole table runs under both running versions, so the region row is checked with each of
  // its sizes.
  for (const uint32_t running : {TargetMelvioVersion, OlderHostVersion}) {
    const ScopedRunningVersion version(running);
    for (const RecordClass& c : Table()) {
      SCOPED_TRACE(testing::Message() << c.name << ", host version 0x" << std::hex << running);
      // Reset per class, so each starts with an empty store and no logged requests.
      host().Reset();
      const std::unique_ptr<__MCBaseData> record = c.make();
      EXPECT_STREQ(record->ClassName(), c.name);
      EXPECT_EQ(record->Tag(), c.tag);
      EXPECT_EQ(record->IsDynamicSize(), c.dynamic);
      // A fixed size is known without asking the host.
      if (!c.dynamic) {
        EXPECT_EQ(record->DataSize(), c.size);
        EXPECT_THAT(requestedFunctions(), IsEmpty());
      }

      if (c.load) {
        // Stored at exactly the row's key and size. The last request must then be a buffered load
        // of that key and size at the target version.
        store().PutRecord(c.tag, c.key, Sequence(static_cast<size_t>(c.size)));
        ASSERT_TRUE(c.load(*record));
        EXPECT_EQ(sent().back(), (Sent{"MX_LoadQData", c.tag, c.key, true, c.size, TargetMelvioVersion}));
        EXPECT_EQ(LoadedBytes(*record), Sequence(static_cast<size_t>(c.size)));

        const std::unique_ptr<__MCBaseData> clone(record->CreateClone());
        // A null cloneName means CreateClone gives no clone; only MCRawText has one.
        if (c.cloneName == nullptr) {
          EXPECT_EQ(clone, nullptr);
        } else {
          ASSERT_NE(clone, nullptr);
          // Compared with cloneName, not with name, since a clone's class may differ from its
          // source's.
          EXPECT_STREQ(clone->ClassName(), c.cloneName);
          EXPECT_EQ(KeyOf(*clone), c.key);
          EXPECT_EQ(LoadedBytes(*clone), Sequence(static_cast<size_t>(c.size)));
        }
      }

      // A record at item 1 of the tag, which LoadFirst finds only if it looks
      // there.
      host().Reset();
      // Classes without a firstKey get their record at item 1. They must not find it, and must
      // send no request at all.
      store().PutRecord(c.tag, c.firstKey.value_or(RecordKey::Item(1)), Sequence(static_cast<size_t>(c.size), 50));
      const std::unique_ptr<__MCBaseData> fresh = c.make();
      EXPECT_EQ(fresh->LoadFirst(), c.firstKey.has_value());
      if (c.firstKey) {
        EXPECT_EQ(sent().back().key, *c.firstKey);
        EXPECT_EQ(LoadedBytes(*fresh), Sequence(static_cast<size_t>(c.size), 50));
      } else {
        EXPECT_THAT(sent(), IsEmpty());
      }
    }
  }
}

TEST_F(RecordClassesTest, CustomTagReplacesTheDefaultOnlyWhereTheClassHonoursIt) {
  constexpr uint32_t CustomTag = 0x74787870;
  // Staff-list element and raw text load under a custom tag; expression keeps its default tag
  // whatever is set.
  const struct {
    const char* what;
    Make make;
    uint32_t defaultTag;
    bool honoured;
    Load load;
    RecordKey key;
  } cases[] = {
      {"staff-list element", Made<MCStaffListElement>(), 0x6F744443, true,
       LoadWith<MCStaffListElement>(uint16_t{1}, int16_t{0}), RecordKey::Item(1)},
      {"raw text", Made<MCRawText>(), 0x7478626C, true, LoadWith<MCRawText>(int16_t{1}), RecordKey::Numbers(1)},
      {"expression", Made<MCExpression>(), 0x534F4459, false, LoadWith<MCExpression>(uint16_t{1}, int16_t{0}),
       RecordKey::Item(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host().Reset();
    const std::unique_ptr<__MCBaseData> record = c.make();
    EXPECT_EQ(record->Tag(), c.defaultTag);

    record->SetCustomTag(CustomTag);
    // The tag the record must use after SetCustomTag: the custom one only where the class honours
    // it.
    const uint32_t expected = c.honoured ? CustomTag : c.defaultTag;
    EXPECT_EQ(record->Tag(), expected);
    // Stored only under the expected tag, so the load succeeds only if it asks under that tag.
    store().PutRecord(expected, c.key, Sequence(2));
    EXPECT_TRUE(c.load(*record));
    for (const Sent& request : sent()) EXPECT_EQ(request.tag, expected);
  }
}

// Region 1 is stored with all 196 bytes.
TEST_F(RecordClassesTest, MeasureNumberRegionLayoutFollowsTheHostVersion) {
  // Each running version, with the size of its layout and a version that selects the other layout.
  const struct {
    uint32_t running;
    int32_t size;
    uint32_t otherLayout;
  } cases[] = {{OlderHostVersion, 88, 0x0F000000}, {0x0F000000, 196, OlderHostVersion}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "host version 0x" << std::hex << c.running);
    host().Reset();
    // The host holds all 196 bytes under either version; under the older layout the region still
    // loads only 88 of them.
    store().PutRecord(MCMeasureNumberRegion::DefaultTag, RecordKey::Item(1), Sequence(196));
    const RecordBytes layoutBytes = Sequence(static_cast<size_t>(c.size));
    // Constructed at TargetMelvioVersion, yet size, load and save follow the running version set
    // below.
    MCMeasureNumberRegion region(TargetMelvioVersion);
    {
      // Scoped: the running version is restored when the block ends, before the other layout is
      // set.
      const ScopedRunningVersion version(c.running);
      EXPECT_EQ(region.DataSize(), c.size);
      ASSERT_TRUE(region.Load(1));
      EXPECT_EQ(sent().back().size, c.size);
      EXPECT_EQ(RecordBytes(region.GetDataBlock(), region.GetDataBlock() + c.size), layoutBytes);

      const std::unique_ptr<__MCBaseData> clone(region.CreateClone());
      EXPECT_EQ(clone->GetLoadedSize(), c.size);
      EXPECT_EQ(RecordBytes(clone->GetDataBlock(), clone->GetDataBlock() + c.size), layoutBytes);
      store().ClearRequests();
      EXPECT_TRUE(region.Save());
      EXPECT_EQ(sent().back().size, c.size);
    }
    // Bytes of one layout are never written as the other.
    const ScopedRunningVersion other(c.otherLayout);
    store().ClearRequests();
    // The block was filled under the other layout, so Save and SaveNew refuse without sending a
    // request.
    EXPECT_FALSE(region.Save());
    EXPECT_FALSE(region.SaveNew());
    EXPECT_THAT(requestedFunctions(), IsEmpty());
  }
}

// Region 1 loaded, then region 2 loaded or stepped to after the host
// reported the other layout's version: the second load fills, clones and
// saves the new layout's buffer at its own size. The region lives on the
// heap, so that 196 bytes loaded into its 88-byte buffer would overflow it
// under AddressSanitizer.
TEST_F(RecordClassesTest, MeasureNumberRegionLoadedAgainTakesTheLayoutOfTheHostVersionThen) {
  const struct {
    uint32_t first;
    uint32_t then;
    int32_t size;
  } versions[] = {{OlderHostVersion, 0x0F000000, 196}, {0x0F000000, OlderHostVersion, 88}};
  const struct {
    const char* name;
    std::function<bool(MCMeasureNumberRegion&)> reach;
  } loads[] = {{"loaded", [](MCMeasureNumberRegion& region) { return region.Load(2); }},
               {"stepped to", [](MCMeasureNumberRegion& region) { return region.LoadNext(); }}};
  // Two version orders times two ways of reaching region 2: four runs, each on a reset host.
  for (const auto& c : versions) {
    for (const auto& load : loads) {
      SCOPED_TRACE(testing::Message() << "host version 0x" << std::hex << c.first << ", then 0x" << c.then << ", "
                                      << load.name);
      host().Reset();
      store().PutRecord(MCMeasureNumberRegion::DefaultTag, RecordKey::Item(1), Sequence(196));
      store().PutRecord(MCMeasureNumberRegion::DefaultTag, RecordKey::Item(2), Sequence(196, 50));
      const RecordBytes layoutBytes = Sequence(static_cast<size_t>(c.size), 50);
      const auto region = std::make_unique<MCMeasureNumberRegion>(TargetMelvioVersion);
      {
        const ScopedRunningVersion version(c.first);
        // Region 1 is loaded under the first version only; the scope ends before the second
        // version is set.
        ASSERT_TRUE(region->Load(1));
      }
      const ScopedRunningVersion version(c.then);
      store().ClearRequests();

      // Reached under the later version; its buffered request must carry the later size.
      ASSERT_TRUE(load.reach(*region));
      ASSERT_FALSE(sent().empty());
      ASSERT_EQ(sent().back().size, c.size);
      EXPECT_EQ(RecordBytes(region->GetDataBlock(), region->GetDataBlock() + c.size), layoutBytes);
      const std::unique_ptr<__MCBaseData> clone(region->CreateClone());
      EXPECT_EQ(RecordBytes(clone->GetDataBlock(), clone->GetDataBlock() + c.size), layoutBytes);
      EXPECT_TRUE(region->Save());
      // Region 2 now holds the later layout's bytes at its size. In the 88-byte run, that replaces
      // the 196 stored bytes.
      const RecordBytes* saved = store().FindRecord(MCMeasureNumberRegion::DefaultTag, RecordKey::Item(2));
      ASSERT_NE(saved, nullptr);
      EXPECT_EQ(*saved, layoutBytes);
    }
  }
}

// Current staff specs exist under items 1 and 3 as well: they are never
// reached by item number.
TEST_F(RecordClassesTest, CurrentStaffSpecIsOnlyAddressedByEntry) {
  // Items 1 and 3 would be found by any access by item number; the snapshot then shows nothing
  // touched them.
  store().PutRecord(MCCurrentStaffSpec::DefaultTag, RecordKey::Item(1), Sequence(114));
  store().PutRecord(MCCurrentStaffSpec::DefaultTag, RecordKey::Item(3), Sequence(114));
  store().PutRecord(MCCurrentStaffSpec::DefaultTag, RecordKey::Numbers(2, 3, 0x12345), Sequence(114, 30));
  MCCurrentStaffSpec staffSpec(TargetMelvioVersion);
  const melvio_emu::RecordSnapshot before = store().Snapshot();

  // Neither a null entry nor an item number is accepted, and neither sends a request.
  EXPECT_FALSE(staffSpec.Load(nullptr));
  EXPECT_FALSE(staffSpec.Load(uint16_t{3}));
  EXPECT_THAT(requestedFunctions(), IsEmpty());
  ASSERT_TRUE(staffSpec.Load(&entry_));
  store().ClearRequests();
  // Once loaded by entry, SaveAs and SaveNew are still refused, and the item number stays 0.
  EXPECT_FALSE(staffSpec.SaveAs(3));
  EXPECT_FALSE(staffSpec.SaveNew());
  EXPECT_EQ(staffSpec.GetItemNo(), 0);
  EXPECT_THAT(requestedFunctions(), IsEmpty());
  EXPECT_EQ(store().Snapshot(), before);
  // Saved back under the entry's key.
  EXPECT_TRUE(staffSpec.Save());
  EXPECT_THAT(sent(), ElementsAre(Sent{"MX_SaveQData", MCCurrentStaffSpec::DefaultTag,
                                       RecordKey::Numbers(2, 3, 0x12345), true, 114, TargetMelvioVersion}));
}

}  // namespace
