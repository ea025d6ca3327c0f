// The data-record protocol against the emulated record store: what each
// operation asks of the host, in which order, and what the object holds
// afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/entries.h"
#include "framework/score.h"
#include "framework/text.h"
#include "tests/framework_records/record_fixture.h"

namespace {

using melvio_emu::Host;
using melvio_emu::RecordBytes;
using melvio_emu::RecordKey;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Tags of a fixed-size class (page) and a dynamic-size class (text expression definition); each
// expected request below is compared against one of them, so the tests follow their classes'
// default tags.
constexpr uint32_t PageTag = MCPage::DefaultTag;
constexpr uint32_t DefinitionTag = MCTextExpressionDef::DefaultTag;
// A layout version other than TargetMelvioVersion, given to constructors so the tests can see that
// every request carries the object's own version rather than the target.
constexpr uint32_t OlderVersion = 0x0E000000;

using DataRecordTest = RecordTest;

// The calls of a record's storage operations, merged with the host's record
// requests in the order they happened. A load without a buffer shows as
// "size query".
class Timeline {
 public:
  // Requests the host received before this event are drained first, so in the timeline the event
  // comes after them.
  void Note(const char* event) {
    TakeRequests();
    events_.emplace_back(event);
  }
  // What happened since the last Take.
  std::vector<std::string> Take() {
    // Drains pending requests before handing the list over. The events are moved out and then
    // cleared, because a moved-from vector is valid but unspecified, and the next Take must start
    // empty.
    TakeRequests();
    std::vector<std::string> events = std::move(events_);
    events_.clear();
    return events;
  }

 private:
  void TakeRequests() {
    const auto& requests = Host::Instance().Records().Requests();
    // seen_ counts the host requests already copied, so each request is appended once across Note
    // and Take. It is never reset: if the host's list is cleared, nothing is taken until the list
    // grows past seen_ again.
    for (; seen_ < requests.size(); ++seen_) {
      const melvio_emu::RecordRequest& r = requests[seen_];
      // A load without a buffer is only a question about the size. Naming it apart makes a dynamic
      // class's size queries distinguishable from its real load.
      events_.push_back(r.function == "MX_LoadQData" && !r.withBuffer ? "size query" : r.function);
    }
  }

  std::vector<std::string> events_;
  size_t seen_ = 0;
};

// A record class whose storage operations tell the timeline when they run.
template <class Record>
class Probe : public Record {
 public:
  // The probe is built at TargetMelvioVersion and keeps a reference to the timeline, so the
  // timeline must outlive it.
  explicit Probe(Timeline& timeline) : Record(TargetMelvioVersion), timeline_(timeline) {}
  // Each override notes its name before delegating, so the event precedes any host requests the
  // base call makes.
  uint32_t Tag() const override {
    timeline_.Note("Tag");
    return Record::Tag();
  }
  int32_t DataSize() override {
    timeline_.Note("DataSize");
    return Record::DataSize();
  }
  uint8_t* Allocate() override {
    timeline_.Note("Allocate");
    return Record::Allocate();
  }

 private:
  Timeline& timeline_;
};

// Page 1 (fixed, 22 bytes), definition 1 (dynamic, 7 bytes), and entry 5 with
// one articulation.
TEST_F(DataRecordTest, StorageOperationsRunInTheOrderTheHostSees) {
  // Page 2, with other bytes, gives LoadNext an item to step to from page 1.
  store().PutRecord(PageTag, RecordKey::Item(1), Sequence(22));
  store().PutRecord(PageTag, RecordKey::Item(2), Sequence(22, 100));
  store().PutRecord(DefinitionTag, RecordKey::Item(1), Sequence(7));
  store().PutRecord(MCArticulation::DefaultTag, RecordKey::Entry(5), Sequence(10));
  // Entry 5 is the connected entry of the articulation in the last case, matching the record
  // stored under RecordKey::Entry(5).
  QXENTRY record{};
  record.entryNumber = 5;
  MCNoteEntry entry(&record, 1, 1);

  struct Case {
    const char* what;
    // Prepares a record, with its timeline, and returns the operation.
    std::function<std::function<bool()>(Timeline&)> setUp;
    std::vector<std::string> expected;
  };
  // Owns every probe the cases create. The operation lambdas hold raw pointers, so the probes must
  // live until the loop is done.
  std::vector<std::unique_ptr<__MCBaseData>> records;
  // Creates a probe, hands ownership to records, and loads item 1 when asked, so the save and step
  // cases start from loaded data.
  const auto page = [&](Timeline& timeline, bool loaded) {
    auto* probe = new Probe<MCPage>(timeline);
    records.emplace_back(probe);
    if (loaded) probe->Load(1);
    return probe;
  };
  const auto definition = [&](Timeline& timeline, bool loaded) {
    auto* probe = new Probe<MCTextExpressionDef>(timeline);
    records.emplace_back(probe);
    if (loaded) probe->Load(1);
    return probe;
  };
  const Case cases[] = {
      {"fixed load",
       [&](Timeline& t) { return [r = page(t, false)] { return r->Load(1); }; },
       {"Allocate", "DataSize", "Tag", "MX_LoadQData"}},
      // Asked twice: once to allocate, once for the count of the load.
      {"dynamic load",
       [&](Timeline& t) { return [r = definition(t, false)] { return r->Load(1); }; },
       {"Allocate", "DataSize", "Tag", "size query", "DataSize", "Tag", "size query", "Tag", "MX_LoadQData"}},
      {"fixed save",
       [&](Timeline& t) { return [r = page(t, true)] { return r->Save(); }; },
       {"DataSize", "Tag", "MX_SaveQData"}},
      {"dynamic save",
       [&](Timeline& t) { return [r = definition(t, true)] { return r->Save(); }; },
       {"DataSize", "Tag", "size query", "Tag", "MX_SaveQData"}},
      {"new item",
       [&](Timeline& t) { return [r = page(t, true)] { return r->SaveNew(); }; },
       {"DataSize", "Tag", "MX_CreateQData"}},
      {"step to the next item",
       [&](Timeline& t) { return [r = page(t, true)] { return r->LoadNext(); }; },
       {"Tag", "MX_NextQData", "DataSize", "Tag", "MX_LoadQData"}},
      {"new entry detail",
       [&](Timeline& t) {
         // Built by hand rather than loaded: connected to entry 5 and given its number, so SaveNew
         // has a key without a prior load.
         auto* articulation = new Probe<MCArticulation>(t);
         records.emplace_back(articulation);
         articulation->SetConnectedEntry(&entry);
         articulation->SetEntryNumber(5);
         return [articulation] { return articulation->SaveNew(); };
       },
       {"DataSize", "Tag", "MX_CreateQData"}},
  };
  // Each case gets a fresh timeline, so one case's events never leak into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Timeline timeline;
    const std::function<bool()> operation = c.setUp(timeline);
    // Discards everything the setup did, including a preparatory Load, so the comparison below
    // holds only the operation's own events.
    timeline.Take();
    // The expected sequences are those of the successful path; a failing operation would stop
    // early and differ anyway.
    EXPECT_TRUE(operation());
    EXPECT_EQ(timeline.Take(), c.expected);
  }
}

// Page 3 and definition 3 exist; page 9 and definition 9 do not.
TEST_F(DataRecordTest, NothingIsWrittenWithoutLoadedData) {
  store().PutRecord(PageTag, RecordKey::Item(3), Sequence(22));
  store().PutRecord(DefinitionTag, RecordKey::Item(3), Sequence(7));
  // Taken after seeding; compared after every attempt, so any write to pages or definitions,
  // including to the existing item 3, would show.
  const melvio_emu::RecordSnapshot before = store().Snapshot();

  struct Record {
    const char* what;
    std::function<std::unique_ptr<__MCNoInciOther>()> make;
  };
  const Record kinds[] = {
      {"fixed", [] { return std::make_unique<MCPage>(TargetMelvioVersion); }},
      {"dynamic", [] { return std::make_unique<MCTextExpressionDef>(TargetMelvioVersion); }},
  };
  // Two ways to reach a record with nothing loaded: never touched, or after loading absent item 9
  // failed. Both must leave the loaded size at 0.
  const std::pair<const char*, std::function<void(__MCNoInciOther&)>> histories[] = {
      {"never loaded", [](__MCNoInciOther&) {}},
      {"after a failed load", [](__MCNoInciOther& r) { EXPECT_FALSE(r.Load(9)); }},
  };
  const std::pair<const char*, std::function<bool(__MCNoInciOther&)>> writes[] = {
      {"Save", [](__MCNoInciOther& r) { return r.Save(); }},
      {"SaveAs", [](__MCNoInciOther& r) { return r.SaveAs(3); }},
      {"SaveNew", [](__MCNoInciOther& r) { return r.SaveNew(); }},
  };
  // Two kinds times two histories times three writes: twelve attempts, each on a new record.
  for (const Record& kind : kinds) {
    for (const auto& [history, live] : histories) {
      for (const auto& [name, write] : writes) {
        SCOPED_TRACE(testing::Message() << kind.what << ", " << history << ", " << name);
        const std::unique_ptr<__MCNoInciOther> record = kind.make();
        live(*record);
        EXPECT_EQ(record->GetLoadedSize(), 0);
        // Cleared after the history, so a failed load's own requests are not counted. The write
        // may still ask questions; only saves and creates are forbidden.
        store().ClearRequests();

        EXPECT_FALSE(write(*record));
        for (const std::string& function : requestedFunctions()) {
          EXPECT_NE(function, "MX_SaveQData");
          EXPECT_NE(function, "MX_CreateQData");
        }
        EXPECT_EQ(store().Snapshot(), before);
      }
    }
  }
}

// Pages 2 and 3, read and written by an object of an older layout version.
TEST_F(DataRecordTest, RequestsCarryTheObjectsTagKeyAndVersion) {
  store().PutRecord(PageTag, RecordKey::Item(2), Sequence(22));
  store().PutRecord(PageTag, RecordKey::Item(3), Sequence(22, 50));
  MCPage page(OlderVersion);

  ASSERT_TRUE(page.Load(2));
  // Byte 21 is the last of the 22-byte block. Changing it makes the save visible in the stored
  // bytes.
  page.GetDataBlock()[21] = 0xAB;
  EXPECT_TRUE(page.Save());
  // Steps from item 2: MX_NextQData is asked with key 2 and no buffer, then item 3 is loaded with
  // a buffer.
  EXPECT_TRUE(page.LoadNext());
  // Deletes the record now loaded, item 3, not the one first loaded.
  EXPECT_TRUE(page.DeleteData());

  const RecordKey two = RecordKey::Item(2);
  const RecordKey three = RecordKey::Item(3);
  EXPECT_THAT(sent(), ElementsAre(Sent{"MX_LoadQData", PageTag, two, true, 22, OlderVersion},
                                  Sent{"MX_SaveQData", PageTag, two, true, 22, OlderVersion},
                                  Sent{"MX_NextQData", PageTag, two, false, 0, OlderVersion},
                                  Sent{"MX_LoadQData", PageTag, three, true, 22, OlderVersion},
                                  Sent{"MX_DeleteQData", PageTag, three, false, 0, OlderVersion}));
  // The expected stored page 2 is the seeded bytes with only the last byte changed.
  RecordBytes saved = Sequence(22);
  saved[21] = 0xAB;
  ASSERT_NE(store().FindRecord(PageTag, two), nullptr);
  EXPECT_EQ(*store().FindRecord(PageTag, two), saved);
  EXPECT_EQ(store().FindRecord(PageTag, three), nullptr);
  // Deleting leaves the object a loaded copy of the record.
  EXPECT_EQ(LoadedBytes(page), Sequence(22, 50));
  EXPECT_EQ(KeyOf(page), three);
}

// Definition 1 has 5 bytes, definition 2 has 12.
TEST_F(DataRecordTest, DynamicRecordAsksTheSizeAgainForEveryLoad) {
  store().PutRecord(DefinitionTag, RecordKey::Item(1), Sequence(5));
  store().PutRecord(DefinitionTag, RecordKey::Item(2), Sequence(12, 40));
  MCTextExpressionDef definition(TargetMelvioVersion);

  // Each load asks the size twice, then loads with the size the host gave: 5 for definition 1,
  // then 12 for definition 2. The second load does not reuse the first size.
  ASSERT_TRUE(definition.Load(1));
  ASSERT_TRUE(definition.Load(2));

  const RecordKey one = RecordKey::Item(1);
  const RecordKey two = RecordKey::Item(2);
  EXPECT_THAT(sent(), ElementsAre(Sent{"MX_LoadQData", DefinitionTag, one, false, 0, TargetMelvioVersion},
                                  Sent{"MX_LoadQData", DefinitionTag, one, false, 0, TargetMelvioVersion},
                                  Sent{"MX_LoadQData", DefinitionTag, one, true, 5, TargetMelvioVersion},
                                  Sent{"MX_LoadQData", DefinitionTag, two, false, 0, TargetMelvioVersion},
                                  Sent{"MX_LoadQData", DefinitionTag, two, false, 0, TargetMelvioVersion},
                                  Sent{"MX_LoadQData", DefinitionTag, two, true, 12, TargetMelvioVersion}));
  EXPECT_EQ(LoadedBytes(definition), Sequence(12, 40));

  // After ClearData there is neither a block nor a loaded size.
  definition.ClearData();
  EXPECT_EQ(definition.GetDataBlock(), nullptr);
  EXPECT_EQ(definition.GetLoadedSize(), 0);
}

// Definition 1 has 5 bytes; definition 2 is longer, definition 3 shorter.
TEST_F(DataRecordTest, DynamicRecordIsNeverSentLongerThanItsBlock) {
  store().PutRecord(DefinitionTag, RecordKey::Item(1), Sequence(5));
  store().PutRecord(DefinitionTag, RecordKey::Item(2), Sequence(40, 100));
  store().PutRecord(DefinitionTag, RecordKey::Item(3), Sequence(3, 200));
  MCTextExpressionDef definition(TargetMelvioVersion);
  ASSERT_TRUE(definition.Load(1));
  // Cleared so that only the requests of the SaveAs calls below are checked.
  store().ClearRequests();

  // The block holds 5 bytes and item 2 has 40. SaveAs asks the size, a single MX_LoadQData, then
  // sends nothing, and item 2 keeps its bytes.
  EXPECT_FALSE(definition.SaveAs(2));
  EXPECT_THAT(requestedFunctions(), ElementsAre("MX_LoadQData"));
  EXPECT_EQ(*store().FindRecord(DefinitionTag, RecordKey::Item(2)), Sequence(40, 100));

  // The size sent is the host's for the record the key names.
  EXPECT_TRUE(definition.SaveAs(3));
  // Item 3 is written at the host's size of 3, not at the block's 5.
  EXPECT_EQ(*store().FindRecord(DefinitionTag, RecordKey::Item(3)), Sequence(3));
}

// Pages 1 and 2, then a staff record, which belongs to another tag.
TEST_F(DataRecordTest, LoadNextPastTheLastRecordKeepsTheLast) {
  store().PutRecord(PageTag, RecordKey::Item(1), Sequence(22));
  store().PutRecord(PageTag, RecordKey::Item(2), Sequence(22, 60));
  // Item 3 has the staff tag, so it is no next page: the second LoadNext has nowhere to go.
  store().PutRecord(MCStaff::DefaultTag, RecordKey::Item(3), Sequence(114));
  MCPage page(TargetMelvioVersion);

  ASSERT_TRUE(page.LoadFirst());
  EXPECT_TRUE(page.LoadNext());
  EXPECT_FALSE(page.LoadNext());

  // The failed step leaves item 2 loaded: its number, its size of 22 and its bytes.
  EXPECT_EQ(page.GetItemNo(), 2);
  EXPECT_EQ(page.GetLoadedSize(), 22);
  EXPECT_EQ(LoadedBytes(page), Sequence(22, 60));
}

TEST_F(DataRecordTest, ClonesCarryKeyVersionCustomTagAndData) {
  store().PutRecord(PageTag, RecordKey::Item(3), Sequence(22));
  store().PutRecord(DefinitionTag, RecordKey::Item(4), Sequence(9, 30));
  // Set on every source below; each clone must carry it as well as the key and the version.
  constexpr uint32_t CustomTag = 0x74787870;

  struct Case {
    const char* what;
    std::function<std::unique_ptr<__MCBaseData>()> make;
    RecordBytes data;  // what the clone holds as loaded
  };
  const Case cases[] = {
      // An articulation has its buffer as data block from the start: bytes
      // written there are the source's embedded bytes.
      {"fixed, never loaded",
       [] {
         auto articulation = std::make_unique<MCArticulation>(OlderVersion);
         const RecordBytes bytes = Sequence(10, 70);
         std::copy(bytes.begin(), bytes.end(), articulation->GetDataBlock());
         // A non-default entry number and inci, so the key comparison proves the clone copied them
         // rather than defaulting them.
         articulation->SetEntryNumber(70000);
         articulation->SetInci(2);
         return articulation;
       },
       Sequence(10, 70)},
      {"fixed, loaded",
       [] {
         auto page = std::make_unique<MCPage>(OlderVersion);
         EXPECT_TRUE(page->Load(3));
         return page;
       },
       Sequence(22)},
      {"dynamic, never loaded", [] { return std::make_unique<MCTextExpressionDef>(OlderVersion); }, {}},
      {"dynamic, loaded",
       [] {
         auto definition = std::make_unique<MCTextExpressionDef>(OlderVersion);
         EXPECT_TRUE(definition->Load(4));
         return definition;
       },
       Sequence(9, 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<__MCBaseData> source = c.make();
    source->SetCustomTag(CustomTag);
    // Cleared so the check below sees only what cloning asked of the host.
    store().ClearRequests();

    // CreateClone returns a raw owning pointer; it is wrapped here so each clone is freed per
    // case.
    const std::unique_ptr<__MCBaseData> clone(source->CreateClone());
    ASSERT_NE(clone, nullptr);
    // Cloning must not contact the host: the clone is made from the source's memory alone.
    EXPECT_THAT(requestedFunctions(), IsEmpty());
    EXPECT_STREQ(clone->ClassName(), source->ClassName());
    EXPECT_EQ(KeyOf(*clone), KeyOf(*source));
    EXPECT_EQ(clone->GetVersion(), OlderVersion);
    EXPECT_EQ(clone->GetCustomTag(), CustomTag);
    EXPECT_EQ(clone->GetLoadedSize(), static_cast<int32_t>(c.data.size()));
    // Only a dynamic record never loaded has no data; its clone must have no block either.
    if (c.data.empty()) {
      EXPECT_EQ(clone->GetDataBlock(), nullptr);
      continue;
    }
    // A distinct block pointer; the reset below then proves the clone's bytes do not depend on the
    // source's memory.
    EXPECT_NE(clone->GetDataBlock(), source->GetDataBlock());
    // The clone's bytes are its own: they outlive the source.
    source.reset();
    EXPECT_EQ(LoadedBytes(*clone), c.data);
  }
}

}  // namespace
