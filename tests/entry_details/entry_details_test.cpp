// Articulations and the note-level detail protocol: copying articulations
// between entries, caching them, and the records tied to one note of a chord.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/entries.h"
#include "tests/note_entries/note_fixture.h"
#include "tests/records/record_bytes.h"

namespace {

using melvio_emu::RecordBytes;
using melvio_emu::RecordKey;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr uint32_t ArticulationTag = MCArticulation::DefaultTag;

// An articulation record: the definition, then eight bytes of the host's that
// tell the records apart (filler from first up).
RecordBytes ArticulationBytes(int16_t definition, uint8_t filler) {
  RecordBytes bytes = Sequence(10, filler);
  bytes[0] = static_cast<uint8_t>(static_cast<uint16_t>(definition) & 0xFFu);
  bytes[1] = static_cast<uint8_t>(static_cast<uint16_t>(definition) >> 8);
  return bytes;
}

int32_t EntryNumberOf(const RecordKey& key) { return static_cast<int32_t>(key.Word(0) | uint32_t{key.Word(1)} << 16); }

// A note-level detail kind of our own: the note ID in bytes 0-1, four bytes of
// payload, and the note-detail flag.
class NoteMark : public FixedSizeRecord<NoteMark, __MCEntryDetailNoteID, 0x4E4D726B, 6> {
 public:
  explicit NoteMark(uint32_t version) : FixedSizeRecord(version) { UseBuffer(); }
  void _SetDataNoteID(int16_t noteID) override {
    GetDataBlock()[0] = static_cast<uint8_t>(static_cast<uint16_t>(noteID) & 0xFFu);
    GetDataBlock()[1] = static_cast<uint8_t>(static_cast<uint16_t>(noteID) >> 8);
  }
  bool _IsDataNoteID(const uint8_t* data, int16_t noteID) override {
    return static_cast<int16_t>(data[0] | data[1] << 8) == noteID;
  }
  void _SetNoteEntryFlag(MCNote* note, bool set) override { note->_SetNoteDetailEntryFlag(set); }
};

RecordBytes MarkBytes(int16_t noteID, uint8_t payload) {
  RecordBytes bytes = Filled(6, payload);
  bytes[0] = static_cast<uint8_t>(static_cast<uint16_t>(noteID) & 0xFFu);
  bytes[1] = static_cast<uint8_t>(static_cast<uint16_t>(noteID) >> 8);
  return bytes;
}

class EntryDetailsTest : public LoadedFrameTest {
 protected:
  static melvio_emu::RecordStore& store() { return host().Records(); }

  // Records of the tag for the entry at incis 0, 1, ... in the order given.
  static void PutDetails(uint32_t tag, int32_t entryNumber, const std::vector<RecordBytes>& records) {
    for (size_t inci = 0; inci < records.size(); ++inci) {
      store().PutRecord(tag, RecordKey::Entry(entryNumber, static_cast<int16_t>(inci)), records[inci]);
    }
  }
  static void PutArticulations(int32_t entryNumber, const std::vector<int16_t>& definitions, uint8_t filler) {
    std::vector<RecordBytes> records;
    for (const int16_t definition : definitions) {
      records.push_back(ArticulationBytes(definition, filler));
      filler = static_cast<uint8_t>(filler + 0x10);
    }
    PutDetails(ArticulationTag, entryNumber, records);
  }

  // The entry's records of the tag by inci.
  static std::map<int16_t, RecordBytes> DetailsOf(uint32_t tag, int32_t entryNumber) {
    std::map<int16_t, RecordBytes> details;
    for (const RecordKey& key : store().Keys(tag)) {
      if (EntryNumberOf(key) == entryNumber) details[static_cast<int16_t>(key.Word(2))] = *store().FindRecord(tag, key);
    }
    return details;
  }

  // The keys of the requests of one function since the last ClearRequests.
  static std::vector<RecordKey> KeysSent(const std::string& function) {
    std::vector<RecordKey> keys;
    for (const melvio_emu::RecordRequest& r : store().Requests()) {
      if (r.function == function) keys.push_back(r.key);
    }
    return keys;
  }

  // Three numbered entries of one frame, the first a chord of three notes.
  void SetUp() override {
    LoadedFrameTest::SetUp();
    QXTGF2005a* frame = LoadFrame("[C4 E4 G4] q D4 q E4 q");
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->entryCount, 3);
    for (int32_t i = 0; i < 3; ++i) {
      entries_.push_back(std::make_unique<MCNoteEntry>(&frame->entries[i], frame));
      ASSERT_NE(entries_.back()->GetEntryNumber(), 0);
      ASSERT_EQ(entries_.back()->GetEntryFlags() & MCArticulation::ArticulationsFlag, 0u);
    }
  }

  MCNoteEntry& chord() { return *entries_[0]; }
  MCNoteEntry& destination() { return *entries_[1]; }
  MCNoteEntry& source() { return *entries_[2]; }

 private:
  std::vector<std::unique_ptr<MCNoteEntry>> entries_;
};

TEST(ArticulationTest, TheDefinitionIsTheFirstLittleEndianWord) {
  MCArticulation articulation(TargetMelvioVersion);
  EXPECT_EQ(articulation.GetArticulationDefID(), 0);
  articulation.SetArticulationDefID(-2);
  EXPECT_EQ(articulation.GetDataBlock()[0], 0xFE);
  EXPECT_EQ(articulation.GetDataBlock()[1], 0xFF);
  articulation.SetArticulationDefID(0x1234);
  EXPECT_EQ(articulation.GetDataBlock()[0], 0x34);
  EXPECT_EQ(articulation.GetDataBlock()[1], 0x12);
  EXPECT_EQ(articulation.GetArticulationDefID(), 0x1234);
  for (int i = 2; i < 10; ++i) EXPECT_EQ(articulation.GetDataBlock()[i], 0) << "byte " << i;
}

TEST_F(EntryDetailsTest, ContainsIDAsksEveryElementsDefinition) {
  MCArticulations empty;
  EXPECT_FALSE(empty.ContainsID(0));
  PutArticulations(destination().GetEntryNumber(), {3, -7}, 0xA0);
  MCArticulations loaded;
  loaded.SetConnectedEntry(&destination());
  loaded.LoadAll(TargetMelvioVersion);
  ASSERT_EQ(loaded.GetCount(), 2);
  EXPECT_TRUE(loaded.ContainsID(3));
  EXPECT_TRUE(loaded.ContainsID(-7));
  EXPECT_FALSE(loaded.ContainsID(7));
  EXPECT_FALSE(loaded.ContainsID(0));
}

// Each case: the definitions at incis 0, 1, ... of destination and source,
// whether to skip the destination's own, and the destination's records after.
TEST_F(EntryDetailsTest, AddArticulationsWritesRightAfterThePresentOnesWithoutGaps) {
  struct Case {
    const char* name;
    std::vector<int16_t> present;
    std::vector<int16_t> copied;
    bool skipExisting;
    int32_t written;
    std::map<int16_t, int16_t> after;  // inci -> definition
  };
  const Case cases[] = {
      {"a duplicate skipped leaves no gap", {3, 7}, {7, 9}, true, 1, {{0, 3}, {1, 7}, {2, 9}}},
      {"duplicates skipped among others", {3, 7}, {7, 5, 3, 9}, true, 2, {{0, 3}, {1, 7}, {2, 5}, {3, 9}}},
      {"without skipping both follow", {3, 7}, {7, 9}, false, 2, {{0, 3}, {1, 7}, {2, 7}, {3, 9}}},
      {"onto an entry without any", {}, {5, 6}, true, 2, {{0, 5}, {1, 6}}},
      {"a source without any", {3, 7}, {}, true, 0, {{0, 3}, {1, 7}}},
      {"every one a duplicate", {3, 7}, {7, 3}, true, 0, {{0, 3}, {1, 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store().Clear();
    destination().SetEntryFlag(MCArticulation::ArticulationsFlag, false);
    const int32_t to = destination().GetEntryNumber();
    const int32_t from = source().GetEntryNumber();
    PutArticulations(to, c.present, 0xA0);
    PutArticulations(from, c.copied, 0x20);
    const std::map<int16_t, RecordBytes> sourceRecords = DetailsOf(ArticulationTag, from);

    EXPECT_EQ(destination().AddArticulations(&source(), c.skipExisting), c.written);

    const std::map<int16_t, RecordBytes> after = DetailsOf(ArticulationTag, to);
    std::map<int16_t, int16_t> definitions;
    for (const auto& [inci, bytes] : after) definitions[inci] = static_cast<int16_t>(bytes[0] | bytes[1] << 8);
    EXPECT_EQ(definitions, c.after);
    // The copies follow the present ones in their source's order, each
    // carrying the host's eight bytes of its source unchanged.
    std::vector<RecordBytes> expectedCopies;
    for (const auto& [inci, bytes] : sourceRecords) {
      const auto definition = static_cast<int16_t>(bytes[0] | bytes[1] << 8);
      const bool present = std::find(c.present.begin(), c.present.end(), definition) != c.present.end();
      if (!(c.skipExisting && present)) expectedCopies.push_back(bytes);
    }
    std::vector<RecordBytes> copies;
    for (const auto& [inci, bytes] : after) {
      if (inci >= static_cast<int16_t>(c.present.size())) copies.push_back(bytes);
    }
    EXPECT_EQ(copies, expectedCopies);
    EXPECT_EQ(DetailsOf(ArticulationTag, from), sourceRecords) << "the source keeps its own";
    EXPECT_EQ((destination().GetEntryFlags() & MCArticulation::ArticulationsFlag) != 0, c.written > 0);
  }
}

// A host refusal is seen and reported: a list cut short by a refused load is
// neither written over nor copied in part, a refused save leaves no gap.
TEST_F(EntryDetailsTest, AddArticulationsReportsWhatTheHostRefused) {
  const struct {
    const char* name;
    const char* failing;  // the function of the failing call
    int32_t nth;          // which of its calls (0 = the first)
    int32_t written;
    std::map<int16_t, int16_t> after;  // inci -> definition
  } cases[] = {
      {"the present list cut short", "MX_LoadQData", 1, 0, {{0, 3}, {1, 7}}},
      {"the source list cut short", "MX_LoadQData", 4, 0, {{0, 3}, {1, 7}}},
      {"a save refused", "MX_SaveQData", 0, 1, {{0, 3}, {1, 7}, {2, 6}}},
  };
  const int32_t to = destination().GetEntryNumber();
  const auto prepare = [&] {
    store().Clear();
    destination().SetEntryFlag(MCArticulation::ArticulationsFlag, true);
    PutArticulations(to, {3, 7}, 0xA0);
    PutArticulations(source().GetEntryNumber(), {5, 6}, 0x20);
  };
  // A run without failure tells the order of the calls.
  prepare();
  host().ClearCalls();
  ASSERT_EQ(destination().AddArticulations(&source(), true), 2);
  const std::vector<std::string> calls = calledFunctions();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prepare();
    std::vector<uint64_t> indices;
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i] == c.failing) indices.push_back(i);
    }
    ASSERT_GT(indices.size(), static_cast<size_t>(c.nth));
    host().FailCall(host().CallsReceived() + indices[static_cast<size_t>(c.nth)]);

    bool complete = true;
    EXPECT_EQ(destination().AddArticulations(&source(), true, &complete), c.written);

    EXPECT_FALSE(complete);
    EXPECT_EQ(host().FailedCall(), c.failing);
    std::map<int16_t, int16_t> definitions;
    for (const auto& [inci, bytes] : DetailsOf(ArticulationTag, to)) {
      definitions[inci] = static_cast<int16_t>(bytes[0] | bytes[1] << 8);
    }
    EXPECT_EQ(definitions, c.after);
  }
}

TEST_F(EntryDetailsTest, AddArticulationsWritingNothingLeavesASetFlagSet) {
  destination().SetEntryFlag(MCArticulation::ArticulationsFlag, true);
  EXPECT_EQ(destination().AddArticulations(&source(), true), 0);
  EXPECT_NE(destination().GetEntryFlags() & MCArticulation::ArticulationsFlag, 0u);
  EXPECT_EQ(destination().AddArticulations(nullptr, false), 0);
  EXPECT_NE(destination().GetEntryFlags() & MCArticulation::ArticulationsFlag, 0u);
}

// Details of an entry the host has not numbered would be filed under number 0.
TEST_F(EntryDetailsTest, AddArticulationsOntoAnUnnumberedEntryWritesNothing) {
  PutArticulations(source().GetEntryNumber(), {4, 5}, 0x20);
  source().CacheArticulations();
  QXENTRY unnumbered = EntryRecord("C4 q");
  ASSERT_EQ(unnumbered.entryNumber, 0);
  MCNoteEntry fresh(&unnumbered, 1, 1);
  MCNoteEntry withoutRecord(nullptr, 1, 1);
  const melvio_emu::RecordSnapshot before = store().Snapshot();
  store().ClearRequests();
  for (MCNoteEntry* entry : {&fresh, &withoutRecord}) {
    EXPECT_EQ(entry->AddArticulations(&source(), false), 0);
    EXPECT_EQ(entry->AddArticulations(&destination(), true), 0);
  }
  EXPECT_THAT(store().Requests(), IsEmpty());
  EXPECT_EQ(store().Snapshot(), before);
  EXPECT_EQ(unnumbered.entryFlags & MCArticulation::ArticulationsFlag, 0u);
}

// The merge caches before it replaces the entries: the copies come from the
// cache even when the source's records are gone, and the cached objects are
// re-keyed to the destination.
TEST_F(EntryDetailsTest, AddArticulationsCopiesFromTheSourcesCache) {
  const int32_t to = destination().GetEntryNumber();
  const int32_t from = source().GetEntryNumber();
  PutArticulations(from, {7, 9}, 0x20);
  source().CacheArticulations();
  ASSERT_NE(source().GetCachedArticulations(), nullptr);
  store().Clear();
  PutArticulations(to, {3, 7}, 0xA0);
  store().ClearRequests();

  EXPECT_EQ(destination().AddArticulations(&source(), true), 1);

  // The last load makes sure inci 2 is free, that no refused load hid it.
  EXPECT_THAT(KeysSent("MX_LoadQData"), ElementsAre(RecordKey::Entry(to, 0), RecordKey::Entry(to, 1),
                                                    RecordKey::Entry(to, 2), RecordKey::Entry(to, 2)))
      << "only the destination is loaded";
  EXPECT_THAT(KeysSent("MX_SaveQData"), ElementsAre(RecordKey::Entry(to, 2)));
  EXPECT_EQ(DetailsOf(ArticulationTag, to).at(2), ArticulationBytes(9, 0x30));
  const MCArticulations& cache = *source().GetCachedArticulations();
  ASSERT_EQ(cache.GetCount(), 2);
  const auto* skipped = static_cast<const MCArticulation*>(cache.GetItemAt(0));
  const auto* written = static_cast<const MCArticulation*>(cache.GetItemAt(1));
  EXPECT_EQ(skipped->GetEntryNumber(), from);
  EXPECT_EQ(written->GetEntryNumber(), to);
  EXPECT_EQ(written->GetInci(), 2);
  EXPECT_EQ(written->GetConnectedEntry(), &destination());
}

TEST_F(EntryDetailsTest, CacheArticulationsReplacesTheCacheOnlyWithArticulationsFound) {
  const int32_t number = destination().GetEntryNumber();
  destination().CacheArticulations();
  EXPECT_EQ(destination().GetCachedArticulations(), nullptr) << "nothing to cache";

  PutArticulations(number, {3, 7}, 0xA0);
  destination().CacheArticulations();
  const MCArticulations* first = destination().GetCachedArticulations();
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->GetCount(), 2);
  EXPECT_EQ(first->GetConnectedEntry(), &destination());
  EXPECT_TRUE(first->ContainsID(3));
  EXPECT_TRUE(first->ContainsID(7));

  store().Clear();
  destination().CacheArticulations();
  EXPECT_EQ(destination().GetCachedArticulations(), first) << "an entry without articulations keeps its cache";
  EXPECT_EQ(first->GetCount(), 2);

  PutArticulations(number, {4}, 0x50);
  destination().CacheArticulations();  // the old cache goes; the sanitizers would see a leak
  const MCArticulations* second = destination().GetCachedArticulations();
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(second->GetCount(), 1);
  EXPECT_TRUE(second->ContainsID(4));
  EXPECT_FALSE(second->ContainsID(3));
}

// Only inci 0 of the note's entry answers, read into the scan buffer with the
// kind's own size.
TEST_F(EntryDetailsTest, HasAnyModAsksForIncisZeroOnly) {
  const int32_t number = chord().GetEntryNumber();
  MCNote* note = chord().GetNoteAt(1);
  NoteMark mark(TargetMelvioVersion);
  mark.SetEntryNumber(77);
  mark.SetInci(5);
  EXPECT_FALSE(mark._HasAnyMod(note));
  PutDetails(NoteMark::DefaultTag, number, {MarkBytes(9, 1), MarkBytes(9, 2)});
  ASSERT_TRUE(store().EraseRecord(NoteMark::DefaultTag, RecordKey::Entry(number, 0)));
  store().ClearRequests();
  EXPECT_FALSE(mark._HasAnyMod(note)) << "a record at inci 1 is not asked for";
  PutDetails(NoteMark::DefaultTag, number, {MarkBytes(9, 1)});
  EXPECT_TRUE(mark._HasAnyMod(note));
  EXPECT_FALSE(MCArticulation(TargetMelvioVersion)._HasAnyMod(note)) << "another kind's tag";
  EXPECT_THAT(KeysSent("MX_LoadQData"),
              ElementsAre(RecordKey::Entry(number, 0), RecordKey::Entry(number, 0), RecordKey::Entry(number, 0)));
  for (const melvio_emu::RecordRequest& r : store().Requests()) {
    EXPECT_TRUE(r.withBuffer);
    EXPECT_EQ(r.version, TargetMelvioVersion);
  }
  EXPECT_EQ(store().Requests()[0].size, 6);
  EXPECT_EQ(store().Requests()[2].size, 10);
  EXPECT_EQ(mark.GetEntryNumber(), 77);
  EXPECT_EQ(mark.GetInci(), 5);
}

// The chord's notes carry IDs of their own; the records are put at the incis
// given, each naming one of them.
TEST_F(EntryDetailsTest, ScanForNoteIDWalksTheIncisUpToTheNotesRecordOrAGap) {
  const int32_t number = chord().GetEntryNumber();
  const int16_t ids[3] = {chord().GetNoteAt(0)->GetNoteID(), chord().GetNoteAt(1)->GetNoteID(),
                          chord().GetNoteAt(2)->GetNoteID()};
  ASSERT_NE(ids[0], ids[1]);
  ASSERT_NE(ids[1], ids[2]);
  // Note 1 has none: the walk meets the missing inci 2.
  PutDetails(NoteMark::DefaultTag, number, {MarkBytes(ids[2], 1), MarkBytes(ids[0], 2)});
  PutDetails(NoteMark::DefaultTag, number + 1, {MarkBytes(ids[1], 3)});  // the next entry's
  struct Case {
    int32_t note;
    int16_t inci;
  };
  for (const Case c : {Case{2, 0}, Case{0, 1}, Case{1, -1}}) {
    SCOPED_TRACE(testing::Message() << "note " << c.note);
    NoteMark mark(TargetMelvioVersion);
    store().ClearRequests();
    EXPECT_EQ(mark._ScanForNoteID(chord().GetNoteAt(c.note)), c.inci);
    std::vector<RecordKey> walked;
    for (int16_t inci = 0; inci <= (c.inci < 0 ? 2 : c.inci); ++inci) walked.push_back(RecordKey::Entry(number, inci));
    EXPECT_EQ(KeysSent("MX_LoadQData"), walked);
    EXPECT_EQ(mark.GetInci(), 0) << "the object's own key stays";
  }
  // The record at inci 2 of the edge case: found after three loads.
  PutDetails(NoteMark::DefaultTag, number, {MarkBytes(ids[2], 1), MarkBytes(ids[0], 2), MarkBytes(ids[1], 4)});
  NoteMark mark(TargetMelvioVersion);
  store().ClearRequests();
  EXPECT_EQ(mark._ScanForNoteID(chord().GetNoteAt(1)), 2);
  EXPECT_EQ(KeysSent("MX_LoadQData").size(), 3u);
}

TEST_F(EntryDetailsTest, SaveAtCreatesOrOverwritesTheNotesRecordAndSetsTheFlag) {
  const int32_t number = chord().GetEntryNumber();
  MCNote* first = chord().GetNoteAt(0);
  MCNote* second = chord().GetNoteAt(1);
  PutDetails(NoteMark::DefaultTag, number, {MarkBytes(first->GetNoteID(), 1)});

  NoteMark mark(TargetMelvioVersion);
  std::memcpy(mark.GetDataBlock(), MarkBytes(0, 0x66).data(), 6);
  store().ClearRequests();
  ASSERT_TRUE(mark.SaveAt(second));
  EXPECT_THAT(KeysSent("MX_CreateQData"), ElementsAre(RecordKey::Entry(number, -1)));
  EXPECT_EQ(DetailsOf(NoteMark::DefaultTag, number).at(1), MarkBytes(second->GetNoteID(), 0x66));
  EXPECT_EQ(mark.GetEntryNumber(), number);
  EXPECT_EQ(mark.GetInci(), 1);
  EXPECT_NE(chord().GetEntryFlags() & __MCEntryDetail::NoteDetailsFlag, 0u);

  // Again: the record the scan finds is overwritten, no new one is made.
  chord().SetEntryFlag(__MCEntryDetail::NoteDetailsFlag, false);
  mark.GetDataBlock()[5] = 0x77;
  store().ClearRequests();
  ASSERT_TRUE(mark.SaveAt(second));
  EXPECT_THAT(KeysSent("MX_CreateQData"), IsEmpty());
  EXPECT_THAT(KeysSent("MX_SaveQData"), ElementsAre(RecordKey::Entry(number, 1)));
  RecordBytes expected = MarkBytes(second->GetNoteID(), 0x66);
  expected[5] = 0x77;
  EXPECT_EQ(DetailsOf(NoteMark::DefaultTag, number).size(), 2u);
  EXPECT_EQ(DetailsOf(NoteMark::DefaultTag, number).at(1), expected);
  EXPECT_NE(chord().GetEntryFlags() & __MCEntryDetail::NoteDetailsFlag, 0u);
}

TEST_F(EntryDetailsTest, SaveAtRefusedChangesNeitherKeyNorFlag) {
  const int32_t number = chord().GetEntryNumber();
  MCNote* note = chord().GetNoteAt(2);
  struct Case {
    const char* refused;
    bool hasRecord;
  };
  for (const Case c : {Case{"MX_CreateQData", false}, Case{"MX_SaveQData", true}}) {
    SCOPED_TRACE(c.refused);
    store().Clear();
    if (c.hasRecord) PutDetails(NoteMark::DefaultTag, number, {MarkBytes(note->GetNoteID(), 1)});
    store().Refuse(c.refused, NoteMark::DefaultTag);
    const melvio_emu::RecordSnapshot before = store().Snapshot();
    NoteMark mark(TargetMelvioVersion);
    mark.SetEntryNumber(5);
    mark.SetInci(4);
    EXPECT_FALSE(mark.SaveAt(note));
    EXPECT_EQ(mark.GetEntryNumber(), 5);
    EXPECT_EQ(mark.GetInci(), 4);
    EXPECT_EQ(chord().GetEntryFlags() & __MCEntryDetail::NoteDetailsFlag, 0u);
    EXPECT_EQ(store().Snapshot(), before);
  }
}

// The flag follows inci 0 alone: it goes whenever no record is left there.
TEST_F(EntryDetailsTest, EraseAtDeletesTheNotesRecordAndClearsTheFlagWithInciZeroGone) {
  struct Case {
    const char* name;
    std::vector<int32_t> notesByInci;  // the chord note each record names
    int32_t erased;
    bool refused;
    bool result;
    bool flagAfter;
    std::vector<int16_t> incisLeft;
  };
  const Case cases[] = {
      {"the only record", {1}, 1, false, true, false, {}},
      {"inci 1 with inci 0 left", {0, 1}, 1, false, true, true, {0}},
      {"inci 0 with inci 1 left", {0, 1}, 0, false, true, false, {1}},
      {"a note without record", {0}, 2, false, false, true, {0}},
      {"refused by the host", {0, 1}, 1, true, false, true, {0, 1}},
  };
  const int32_t number = chord().GetEntryNumber();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store().Clear();
    std::vector<RecordBytes> records;
    for (const int32_t note : c.notesByInci) records.push_back(MarkBytes(chord().GetNoteAt(note)->GetNoteID(), 9));
    PutDetails(NoteMark::DefaultTag, number, records);
    if (c.refused) store().Refuse("MX_DeleteQData", NoteMark::DefaultTag);
    chord().SetEntryFlag(__MCEntryDetail::NoteDetailsFlag, true);
    NoteMark mark(TargetMelvioVersion);
    mark.SetEntryNumber(5);
    mark.SetInci(4);

    EXPECT_EQ(mark.EraseAt(chord().GetNoteAt(c.erased)), c.result);

    EXPECT_EQ((chord().GetEntryFlags() & __MCEntryDetail::NoteDetailsFlag) != 0, c.flagAfter);
    std::vector<int16_t> left;
    for (const auto& [inci, bytes] : DetailsOf(NoteMark::DefaultTag, number)) left.push_back(inci);
    EXPECT_EQ(left, c.incisLeft);
    EXPECT_EQ(mark.GetEntryNumber(), c.result ? number : 5);
    EXPECT_EQ(mark.GetInci(), c.result ? -1 : 4);
  }
}

}  // namespace

// Entry number 0 belongs to no entry: no detail is ever filed under it, and
// the host is not asked.
TEST_F(EntryDetailsTest, NoDetailIsFiledUnderEntryNumberZero) {
  QXENTRY unnumbered = EntryRecord("[C4 E4] q");
  ASSERT_EQ(unnumbered.entryNumber, 0);
  MCNoteEntry fresh(&unnumbered, 1, 1);
  // A loaded articulation, which a save would otherwise write.
  PutArticulations(9, {5}, 0x20);
  MCArticulation articulation(TargetMelvioVersion);
  ASSERT_TRUE(articulation.Load(9, 0));
  articulation.SetEntryNumber(0);
  articulation.SetConnectedEntry(&fresh);
  NoteMark mark(TargetMelvioVersion);
  store().ClearRequests();

  EXPECT_FALSE(mark.SaveAt(fresh.GetNoteAt(0)));
  EXPECT_FALSE(articulation.SaveNew());
  EXPECT_FALSE(articulation.SaveAs(0, 0));

  EXPECT_THAT(store().Requests(), IsEmpty());
  EXPECT_EQ(unnumbered.entryFlags & (__MCEntryDetail::NoteDetailsFlag | MCArticulation::ArticulationsFlag), 0u);
}
