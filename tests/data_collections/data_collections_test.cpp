// The data collections: a clone of every record of a kind, the incis of one
// item, the details of one note entry, and the collections that add only
// their names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "framework/entries.h"
#include "framework/score.h"
#include "framework/text.h"
#include "tests/framework_records/record_fixture.h"

namespace {

using melvio_emu::RecordBytes;
using melvio_emu::RecordKey;
using melvio_emu::RecordRefusal;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// PlainTag is the Counted records' own tag. The collections set CustomTag to redirect their loads.
constexpr uint32_t PlainTag = 0x506C6E54;
constexpr uint32_t CustomTag = 0x43757354;
// OlderVersion differs from TargetMelvioVersion, so the version given to a load can be seen on
// each clone.
constexpr uint32_t OlderVersion = 0x0E000000;

// A record of a family that honours a custom tag and counts its live objects,
// so that a working object left behind shows.
template <class Family>
class Counted : public FixedSizeRecord<Counted<Family>, Family, PlainTag, 4> {
 public:
  // Every instance counts, including a collection's temporary working object. A working object
  // that is not freed therefore leaves alive above the number of elements.
  explicit Counted(uint32_t version) : FixedSizeRecord<Counted<Family>, Family, PlainTag, 4>(version) { ++alive; }
  ~Counted() override { --alive; }
  // Reports the custom tag when one has been set, and PlainTag otherwise. This is what lets the
  // store be queried under CustomTag.
  uint32_t Tag() const override { return this->CustomTagOr(PlainTag); }

  // There is one counter per family instantiation. The inline static needs no definition outside
  // the class.
  static inline int alive = 0;
};

class ItemClones : public __MCCollectionData {
 public:
  Counted<__MCNoInciOther>* CreateElement(uint32_t version) override { return new Counted<__MCNoInciOther>(version); }
};

class InciClones : public __MCCollectionInciOther {
 public:
  Counted<__MCInciOther>* CreateElement(uint32_t version) override { return new Counted<__MCInciOther>(version); }
};

class DetailClones : public __MCCollectionEntryDetail {
 public:
  Counted<__MCEntryDetail>* CreateElement(uint32_t version) override { return new Counted<__MCEntryDetail>(version); }
};

const __MCBaseData& RecordAt(const __MCCollection& collection, int32_t index) {
  // The static_cast assumes every element is an __MCBaseData.
  return *static_cast<const __MCBaseData*>(collection.GetItemAt(index));
}

std::vector<RecordKey> KeysOf(const __MCCollection& collection) {
  std::vector<RecordKey> keys;
  for (int32_t i = 0; i < collection.GetCount(); ++i) keys.push_back(KeyOf(RecordAt(collection, i)));
  return keys;
}

std::vector<RecordBytes> BytesOf(const __MCCollection& collection) {
  std::vector<RecordBytes> bytes;
  for (int32_t i = 0; i < collection.GetCount(); ++i) bytes.push_back(LoadedBytes(RecordAt(collection, i)));
  return bytes;
}

std::vector<int16_t> IncisOf(const __MCCollection& collection) {
  std::vector<int16_t> incis;
  for (int32_t i = 0; i < collection.GetCount(); ++i) {
    // The static_cast assumes every element is an entry detail, so IncisOf is only meaningful on
    // detail collections.
    incis.push_back(static_cast<const __MCEntryDetail*>(collection.GetItemAt(i))->GetInci());
  }
  return incis;
}

class DataCollectionsTest : public RecordTest {
 protected:
  // This runs after each test's local collections are destroyed, so a nonzero count means an
  // element or working object outlived its collection.
  void TearDown() override {
    EXPECT_EQ(Counted<__MCNoInciOther>::alive, 0);
    EXPECT_EQ(Counted<__MCInciOther>::alive, 0);
    EXPECT_EQ(Counted<__MCEntryDetail>::alive, 0);
    RecordTest::TearDown();
  }

  static std::vector<uint32_t> requestedTags() {
    std::vector<uint32_t> tags;
    for (const Sent& request : sent()) tags.push_back(request.tag);
    return tags;
  }
};

// Items 1, 2 and 4 under the custom tag; item 3 only under the default tag.
TEST_F(DataCollectionsTest, LoadAllClonesEveryRecordUnderTheCustomTag) {
  // Item 3 goes only under PlainTag, so a collection set to CustomTag never sees it.
  for (const uint16_t item : {uint16_t{1}, uint16_t{2}, uint16_t{4}}) {
    store().PutRecord(CustomTag, RecordKey::Item(item), Sequence(4, static_cast<uint8_t>(10 * item)));
  }
  store().PutRecord(PlainTag, RecordKey::Item(3), Sequence(4, 30));
  ItemClones clones;
  clones.SetCustomTag(CustomTag);

  clones.LoadAll(OlderVersion);

  EXPECT_THAT(KeysOf(clones), ElementsAre(RecordKey::Item(1), RecordKey::Item(2), RecordKey::Item(4)));
  EXPECT_THAT(BytesOf(clones), ElementsAre(Sequence(4, 10), Sequence(4, 20), Sequence(4, 40)));
  for (int32_t i = 0; i < clones.GetCount(); ++i) {
    EXPECT_EQ(RecordAt(clones, i).GetCustomTag(), CustomTag);
    EXPECT_EQ(RecordAt(clones, i).GetVersion(), OlderVersion);
  }
  EXPECT_THAT(requestedTags(), Each(CustomTag)) << "the working object carries the custom tag too";
  // Three live objects are the three clones, so the working object used for loading has already
  // been freed.
  EXPECT_EQ(Counted<__MCNoInciOther>::alive, 3) << "the working object is gone";

  // Reloading replaces the content; the array is kept.
  store().EraseRecord(CustomTag, RecordKey::Item(2));
  clones.LoadAll(TargetMelvioVersion);
  EXPECT_THAT(KeysOf(clones), ElementsAre(RecordKey::Item(1), RecordKey::Item(4)));
  EXPECT_EQ(Counted<__MCNoInciOther>::alive, 2);
  // The reload refills the same array: its capacity stays 10 while the count drops to 2.
  EXPECT_EQ(clones.GetCapacity(), 10);

  // With every load refused, LoadAll ends with no elements and frees the old ones.
  store().Refuse("MX_LoadQData", CustomTag);
  clones.LoadAll(TargetMelvioVersion);
  EXPECT_EQ(clones.GetCount(), 0);
  EXPECT_EQ(Counted<__MCNoInciOther>::alive, 0);
}

// Item 5 has incis 0, 1, 2 and, after a gap, 4; item 6 has inci 0. All under
// the custom tag.
TEST_F(DataCollectionsTest, LoadAllForItemClonesTheIncisUpToTheFirstMissing) {
  for (const int16_t inci : {int16_t{0}, int16_t{1}, int16_t{2}, int16_t{4}}) {
    store().PutRecord(CustomTag, RecordKey::Item(5, inci), Sequence(4, static_cast<uint8_t>(10 * inci)));
  }
  store().PutRecord(CustomTag, RecordKey::Item(6), Sequence(4, 60));
  InciClones clones;
  clones.SetCustomTag(CustomTag);

  // Incis 0, 1 and 2 load, and the load stops at missing inci 3. Inci 4 is never read, and item 6
  // is never touched.
  clones.LoadAllForItem(5, OlderVersion);

  EXPECT_THAT(KeysOf(clones), ElementsAre(RecordKey::Item(5, 0), RecordKey::Item(5, 1), RecordKey::Item(5, 2)));
  EXPECT_THAT(BytesOf(clones), ElementsAre(Sequence(4, 0), Sequence(4, 10), Sequence(4, 20)));
  EXPECT_EQ(RecordAt(clones, 2).GetCustomTag(), CustomTag);
  EXPECT_THAT(requestedTags(), Each(CustomTag));
  EXPECT_EQ(Counted<__MCInciOther>::alive, 3);

  store().ClearRequests();
  clones.LoadAllForItem(7, TargetMelvioVersion);
  EXPECT_EQ(clones.GetCount(), 0) << "an item without records empties the collection";
  EXPECT_EQ(Counted<__MCInciOther>::alive, 0) << "old elements and the working object are gone";
  // The whole exchange for an item with no records is that single load of item 7 under the custom
  // tag.
  EXPECT_THAT(sent(), ElementsAre(Sent{"MX_LoadQData", CustomTag, RecordKey::Item(7), true, 4, TargetMelvioVersion}));
}

// Entry 9 has details at incis 0, 1 and 2; entry 0 (no number yet) has one.
class EntryDetailsTest : public DataCollectionsTest {
 protected:
  // record_ is declared before entry_, so it is initialised first and entry_ can point at it. The
  // entry number 9 is set afterwards, in the body.
  EntryDetailsTest() : entry_(&record_, 1, 1) { record_.entryNumber = 9; }

  void SetUp() override {
    DataCollectionsTest::SetUp();
    for (const int16_t inci : {int16_t{0}, int16_t{1}, int16_t{2}}) {
      store().PutRecord(PlainTag, RecordKey::Entry(9, inci), Sequence(4, static_cast<uint8_t>(10 * inci)));
    }
    // Entry 0 does have a record. The "entry number 0" case shows it is still not loaded.
    store().PutRecord(PlainTag, RecordKey::Entry(0), Sequence(4, 200));
  }

  // The details of entry 9, loaded.
  void LoadEntryDetails(DetailClones& details) {
    details.SetConnectedEntry(&entry_);
    details.LoadAll(TargetMelvioVersion);
    // If the count is wrong, the ASSERT returns only from this helper, and the calling test goes
    // on.
    ASSERT_EQ(details.GetCount(), 3);
    // Clearing the log leaves sent() holding only the requests of the step under test.
    store().ClearRequests();
  }

  QXENTRY record_{};
  MCNoteEntry entry_;
};

TEST_F(EntryDetailsTest, LoadAllClonesTheConnectedEntrysDetailsWithoutTheConnection) {
  DetailClones details;
  // The custom tag is set to PlainTag itself, so the clones report it as their custom tag.
  details.SetCustomTag(PlainTag);
  details.SetConnectedEntry(&entry_);

  details.LoadAll(OlderVersion);

  EXPECT_THAT(KeysOf(details), ElementsAre(RecordKey::Entry(9, 0), RecordKey::Entry(9, 1), RecordKey::Entry(9, 2)));
  EXPECT_THAT(BytesOf(details), ElementsAre(Sequence(4, 0), Sequence(4, 10), Sequence(4, 20)));
  for (int32_t i = 0; i < details.GetCount(); ++i) {
    const auto* detail = static_cast<const __MCEntryDetail*>(details.GetItemAt(i));
    // The collection is connected to the entry, but its clones are not.
    EXPECT_EQ(detail->GetConnectedEntry(), nullptr) << "a clone is not connected";
    EXPECT_EQ(detail->GetVersion(), OlderVersion);
    EXPECT_EQ(detail->GetCustomTag(), PlainTag);
  }
  EXPECT_EQ(Counted<__MCEntryDetail>::alive, 3);
}

TEST_F(EntryDetailsTest, LoadAllWithoutAUsableEntryKeepsTheContent) {
  QXENTRY unnumbered{};
  MCNoteEntry unnumberedEntry(&unnumbered, 1, 1);
  MCNoteEntry withoutRecord(nullptr, 1, 1);
  const struct {
    const char* what;
    MCNoteEntry* entry;
  } cases[] = {{"no entry", nullptr}, {"entry without record", &withoutRecord}, {"entry number 0", &unnumberedEntry}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DetailClones details;
    LoadEntryDetails(details);
    // The stored pointer shows that the element objects themselves are kept, not replaced by equal
    // copies.
    const __MCBase* first = details.GetItemAt(0);

    details.SetConnectedEntry(c.entry);
    details.LoadAll(TargetMelvioVersion);

    EXPECT_EQ(details.GetCount(), 3);
    EXPECT_EQ(details.GetItemAt(0), first);
    EXPECT_THAT(sent(), IsEmpty());
  }
}

// The host closes no gaps: the later records move down in the host as in the
// collection, so that a fresh load sees the same details, each once.
TEST_F(EntryDetailsTest, DestroyItemAtMovesTheLaterRecordsDownInTheHostToo) {
  // Each request as the function name plus key, in the order sent.
  const auto requests = [this] {
    std::vector<std::pair<std::string, RecordKey>> named;
    for (const Sent& request : sent()) named.emplace_back(request.function, request.key);
    return named;
  };
  // A new collection loading entry 9 from the host. It shows what a later reader would see.
  const auto reloaded = [this] {
    DetailClones fresh;
    fresh.SetCustomTag(PlainTag);
    fresh.SetConnectedEntry(&entry_);
    fresh.LoadAll(TargetMelvioVersion);
    return BytesOf(fresh);
  };
  DetailClones details;
  LoadEntryDetails(details);

  // Removing inci 1 of 0 to 2: the host is asked to save inci 1 with the bytes that were at inci 2
  // and then to delete inci 2. That way, no gap is left at inci 1 to stop a later load.
  EXPECT_TRUE(details.DestroyItemAt(1));

  EXPECT_THAT(IncisOf(details), ElementsAre(0, 1));
  EXPECT_THAT(BytesOf(details), ElementsAre(Sequence(4, 0), Sequence(4, 20)));
  EXPECT_EQ(Counted<__MCEntryDetail>::alive, 2);
  EXPECT_THAT(requests(), ElementsAre(std::pair{std::string("MX_SaveQData"), RecordKey::Entry(9, 1)},
                                      std::pair{std::string("MX_DeleteQData"), RecordKey::Entry(9, 2)}));
  EXPECT_THAT(store().Keys(PlainTag), ElementsAre(RecordKey::Entry(0), RecordKey::Entry(9, 0), RecordKey::Entry(9, 1)));
  EXPECT_THAT(reloaded(), ElementsAre(Sequence(4, 0), Sequence(4, 20)));

  // The first element: the other one moves down to inci 0.
  store().ClearRequests();
  // Removing the first of the remaining two moves the one that held 20 down to inci 0.
  EXPECT_TRUE(details.DestroyItemAt(0));
  EXPECT_THAT(IncisOf(details), ElementsAre(0));
  EXPECT_THAT(reloaded(), ElementsAre(Sequence(4, 20)));
  // For the only element the call answers false, yet the element and its host record are gone, as
  // the next checks show.
  EXPECT_FALSE(details.DestroyItemAt(0)) << "the only element";
  EXPECT_EQ(details.GetCount(), 0);
  EXPECT_EQ(Counted<__MCEntryDetail>::alive, 0);
  EXPECT_THAT(store().Keys(PlainTag), ElementsAre(RecordKey::Entry(0)));
}

// A refused save or deletion keeps the element, and the host keeps every
// record it had under an inci a reader reaches.
TEST_F(EntryDetailsTest, DestroyItemAtKeepsTheElementWhenTheHostRefuses) {
  const struct {
    const char* refused;
    int32_t index;
  } cases[] = {{"MX_SaveQData", 1}, {"MX_DeleteQData", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused);
    host().Reset();
    // Re-seeds the four records after the host reset, because each case needs a fresh store.
    SetUp();
    DetailClones details;
    LoadEntryDetails(details);
    store().Refuse(c.refused, PlainTag);

    EXPECT_FALSE(details.DestroyItemAt(c.index));

    EXPECT_EQ(details.GetCount(), 3);
    EXPECT_EQ(Counted<__MCEntryDetail>::alive, 3);
    EXPECT_THAT(store().Keys(PlainTag),
                ElementsAre(RecordKey::Entry(0), RecordKey::Entry(9, 0), RecordKey::Entry(9, 1), RecordKey::Entry(9, 2)));
  }
}

TEST_F(EntryDetailsTest, DestroyItemAtOutsideTheElementsDoesNothing) {
  DetailClones details;
  LoadEntryDetails(details);
  // With 3 elements, both -1 and 3 fall outside the valid indices 0 to 2.
  for (const int32_t index : {-1, 3}) {
    EXPECT_FALSE(details.DestroyItemAt(index)) << index;
  }
  EXPECT_THAT(IncisOf(details), ElementsAre(0, 1, 2));
  EXPECT_THAT(sent(), IsEmpty());
}

// The concrete collections make their own element class: item 3 of each
// item-numbered kind has incis 0 and 1, and entry 9 has two articulations.
TEST_F(DataCollectionsTest, ConcreteCollectionsCloneTheirOwnRecordClass) {
  // A custom tag under which the staff list elements are stored, so their collection must be told
  // it.
  constexpr uint32_t StaffListKind = 0x6F74696F;
  QXENTRY record{};
  record.entryNumber = 9;
  MCNoteEntry entry(&record, 1, 1);
  struct Kind {
    const char* elementName;
    uint32_t tag;
    size_t size;
    std::function<std::unique_ptr<__MCCollectionData>()> make;
    // When false, the records are keyed by item 3 and loaded with LoadAllForItem.
    bool ofEntry = false;  // else of item 3
  };
  const Kind kinds[] = {
      {"MCExpression", MCExpression::DefaultTag, 24, [] { return std::make_unique<MCExpressions>(); }},
      {"MCStaffListInci", MCStaffListInci::DefaultTag, 24, [] { return std::make_unique<MCStaffListIncis>(); }},
      {"MCStaffListElement", StaffListKind, 2,
       [] {
         auto elements = std::make_unique<MCStaffListElements>();
         elements->SetCustomTag(StaffListKind);
         return elements;
       }},
      {"MCArticulation", MCArticulation::DefaultTag, 10,
       [&] {
         auto articulations = std::make_unique<MCArticulations>();
         articulations->SetConnectedEntry(&entry);
         return articulations;
       },
       true},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.elementName);
    host().Reset();
    const RecordKey keys[] = {kind.ofEntry ? RecordKey::Entry(9, 0) : RecordKey::Item(3, 0),
                              kind.ofEntry ? RecordKey::Entry(9, 1) : RecordKey::Item(3, 1)};
    // Two records per kind, at inci 0 and 1, each of the kind's own byte size.
    for (const RecordKey& key : keys) store().PutRecord(kind.tag, key, Sequence(kind.size));
    const std::unique_ptr<__MCCollectionData> collection = kind.make();

    if (kind.ofEntry) {
      collection->LoadAll(OlderVersion);
    } else {
      // Assumes the three item-keyed collections derive from __MCCollectionInciOther.
      static_cast<__MCCollectionInciOther&>(*collection).LoadAllForItem(3, OlderVersion);
    }

    ASSERT_EQ(collection->GetCount(), 2);
    EXPECT_STREQ(collection->GetItemAt(1)->ClassName(), kind.elementName);
    EXPECT_EQ(RecordAt(*collection, 1).Tag(), kind.tag);
    EXPECT_EQ(RecordAt(*collection, 1).GetVersion(), OlderVersion);
    EXPECT_THAT(KeysOf(*collection), ElementsAre(keys[0], keys[1]));
    EXPECT_EQ(LoadedBytes(RecordAt(*collection, 1)), Sequence(kind.size));
  }

  // A new articulation is not connected and its zeroed buffer is its block.
  MCArticulations articulations;
  articulations.SetConnectedEntry(&entry);
  const std::unique_ptr<MCArticulation> made(articulations.CreateElement(TargetMelvioVersion));
  EXPECT_EQ(made->GetConnectedEntry(), nullptr);
  ASSERT_NE(made->GetDataBlock(), nullptr);
  // A new articulation's block is its own 10-byte buffer, all zero.
  EXPECT_EQ(RecordBytes(made->GetDataBlock(), made->GetDataBlock() + 10), RecordBytes(10, 0));
}

TEST_F(DataCollectionsTest, ClassNames) {
  const ItemClones itemClones;
  const InciClones inciClones;
  const DetailClones detailClones;
  const MCExpressions expressions;
  const MCStaffListIncis staffListIncis;
  const MCStaffListElements staffListElements;
  const MCArticulations articulations;
  const MCStrings strings;
  const MCNotePitches notePitches;
  const MCNoteEntries noteEntries;
  const __MCNoteEntryCollection noteEntryCollection;
  const struct {
    const __MCBase* object;
    const char* name;
  } cases[] = {
      {&itemClones, "__MCCollectionData"},
      {&inciClones, "__MCCollectionInciOther"},
      {&detailClones, "__MCCollectionEntryDetail"},
      {&expressions, "MCExpressions"},
      {&staffListIncis, "MCStaffListIncis"},
      {&staffListElements, "MCStaffListElements"},
      {&articulations, "MCArticulations"},
      {&strings, "MCStrings"},
      {&notePitches, "MCNotePitches"},
      {&noteEntries, "MCNoteEntries"},
      {&noteEntryCollection, "__MCCollection"},
  };
  // The test's own subclasses report their base's name, and __MCNoteEntryCollection reports
  // "__MCCollection".
  for (const auto& c : cases) EXPECT_STREQ(c.object->ClassName(), c.name);
}

}  // namespace
