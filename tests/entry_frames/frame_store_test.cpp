// The emulated host's frame store, through the functions it exports (called
// by name, as the plug-in binds them, without the bridge's normalisation).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "hostbridge/entry_frames.h"
#include "hostbridge/host_functions.h"
#include "tests/support/emulated_host.h"
#include "tests/support/entry_frames.h"

#if defined(__SANITIZE_ADDRESS__)
// Set when the build uses AddressSanitizer, detected through GCC's __SANITIZE_ADDRESS__ or Clang's
// __has_feature. ExpectSpoiled then expects a crash rather than reading bytes.
#define STALE_READS_TRAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STALE_READS_TRAP 1
#endif
#endif

namespace {

using melvio_emu::FrameProblem;
using melvio_emu::RecordKey;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr uint32_t Version = TargetMelvioVersion;

class FrameStoreTest : public EmulatedHostTest {
 protected:
  void SetUp() override {
    // Every test starts with the same open score; a test that resets the host must call OpenScore
    // again before loading.
    EmulatedHostTest::SetUp();
    OpenScore();
  }

  // Four measures; slots 1, 2 and 3 show staves 3, 1 and 2.
  static void OpenScore() { host().OpenDocument({{3, 1, 2}, 4}); }

  static melvio_emu::FrameStore& frames() { return host().Frames(); }

  static void Put(int16_t staff, int16_t measure, int16_t layer, std::string_view notation) {
    const melvio_emu::Outcome outcome = frames().PutLayer(staff, measure, layer, notation);
    // A failed ASSERT inside this helper returns only from the helper, so the calling test
    // continues after recording the failure.
    ASSERT_TRUE(outcome.ok()) << outcome.refusal;
  }

  // A first load, through the staff's slot.
  static QXTGF2005a* Load(int16_t staff, int16_t measure, int16_t layer = 0) {
    // A first load names its place by slot, so the staff is mapped to the slot that shows it; with
    // the score above, staff 2 maps to slot 3.
    const int16_t slot = host().CurrentDocument()->SlotOfStaff(staff);
    // An id of 0 together with a fifth argument of 1 makes this a first load.
    return host_export::MX_LoadTGF(0, slot, measure, layer, 1, Version);
  }

  static QXTGF2005a* Reload(const QXTGF2005a* frame) {
    // A reload passes back the header's id with the staff, not the slot, and a fifth argument of
    // 0.
    return host_export::MX_LoadTGF(frame->firstLoadId, frame->staff, frame->measure, frame->layer, 0, Version);
  }

  static int32_t Free(QXTGF2005a* frame) { return host_export::MX_FreeTGF(frame, Version); }
};

std::vector<int32_t> Numbers(const std::vector<QXENTRY>& entries) {
  std::vector<int32_t> numbers;
  for (const QXENTRY& entry : entries) numbers.push_back(ByValue(entry.entryNumber));
  return numbers;
}

std::vector<int32_t> Positions(const std::vector<QXENTRY>& entries) {
  std::vector<int32_t> positions;
  for (const QXENTRY& entry : entries) positions.push_back(ByValue(entry.measurePosition));
  return positions;
}

TEST_F(FrameStoreTest, ALoadIsAFreshCopyOfTheCellWithTheStaffInItsHeader) {
  Put(2, 3, 1, "[C4 E4] q r q D4 h");
  QXTGF2005a* first = Load(2, 3, 1);
  QXTGF2005a* second = Load(2, 3, 1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);

  EXPECT_NE(first->firstLoadId, 0);
  // Each first load gets its own nonzero id, even for the same cell.
  EXPECT_NE(first->firstLoadId, second->firstLoadId);
  EXPECT_EQ(first->staff, 2) << "the staff, not its slot 3";
  EXPECT_EQ(first->measure, 3);
  EXPECT_EQ(first->layer, 1);
  EXPECT_EQ(first->tupletCount, 0);
  const std::vector<QXENTRY> stored = frames().Entries(2, 3, 1);
  ASSERT_EQ(stored.size(), 3u);
  ASSERT_EQ(first->entryCount, 3);
  ASSERT_EQ(second->entryCount, 3);
  // The two frames get separate entry arrays, so one frame's edits cannot reach the other.
  EXPECT_NE(ByValue(first->entries), ByValue(second->entries));
  for (size_t i = 0; i < stored.size(); ++i) {
    EXPECT_TRUE(SameBytes(first->entries[i], stored[i])) << i;
    EXPECT_TRUE(SameBytes(second->entries[i], stored[i])) << i;
  }

  // A frame's edits are its own until it is saved.
  first->entries[2].notes[0].displacement = 4;
  // The second frame keeps the stored displacement of 1, and the store's notation is unchanged
  // because the first frame was never saved.
  EXPECT_EQ(second->entries[2].notes[0].displacement, 1);
  EXPECT_EQ(frames().Notate(2, 3, 3, 1), "[C4 E4] q r q D4 h");
  EXPECT_EQ(Free(first), 1);
  EXPECT_EQ(Free(second), 1);
  // Both frees answer 1 and leave no live frame.
  EXPECT_EQ(frames().LiveFrames(), 0u);
}

TEST_F(FrameStoreTest, PlacesTheDocumentLacksDoNotLoad) {
  Put(3, 1, 0, "C4 w");
  const struct {
    uint16_t first;
    int16_t second;
    int16_t measure;
    int16_t layer;
  } missing[] = {{0, 4, 1, 0}, {0, 0, 1, 0},  {0, -1, 1, 0}, {0, 1, 0, 0},
                 {0, 1, 5, 0}, {0, 1, 1, -1}, {0, 1, 1, 4},  {4321, 3, 1, 0}};
  for (const auto& m : missing) {
    SCOPED_TRACE(::testing::Message() << m.first << ", " << m.second << ", " << m.measure << ", " << m.layer);
    EXPECT_EQ(host_export::MX_LoadTGF(m.first, m.second, m.measure, m.layer, 1, Version), nullptr);
  }
  host().Reset();
  // After Reset no document is open, so even a place that loaded before fails.
  EXPECT_EQ(host_export::MX_LoadTGF(0, 1, 1, 0, 1, Version), nullptr) << "without a document";
}

// Slot 3 shows staff 2 and slot 2 staff 1: a reload's second argument is a
// staff, a first load's a slot.
TEST_F(FrameStoreTest, AReloadPassesBackTheFirstLoadIdAndTheStaff) {
  Put(2, 2, 1, "C4 h D4 h");
  Put(1, 2, 1, "E4 w");
  QXTGF2005a* frame = host_export::MX_LoadTGF(0, 3, 2, 1, 1, Version);
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->staff, 2);
  // The edit is saved so that the reload shows whether it reads the store rather than the earlier
  // frame.
  frame->entries[1].notes[0].displacement = 4;
  ASSERT_EQ(host_export::MX_SaveTGF(frame, Version), 1);

  QXTGF2005a* reloaded = Reload(frame);
  ASSERT_NE(reloaded, nullptr);
  EXPECT_EQ(reloaded->firstLoadId, frame->firstLoadId);
  EXPECT_EQ(reloaded->staff, 2);
  EXPECT_EQ(Numbers(EntriesOf(reloaded)), Numbers(EntriesOf(frame)));
  ASSERT_EQ(reloaded->entryCount, 2);
  EXPECT_EQ(reloaded->entries[1].notes[0].displacement, 4);

  // frame->staff is 2, but with an id of 0 it is read as a slot, so this load reaches slot 2,
  // which shows staff 1.
  QXTGF2005a* slotTwo = host_export::MX_LoadTGF(0, frame->staff, 2, 1, 1, Version);
  ASSERT_NE(slotTwo, nullptr);
  EXPECT_EQ(slotTwo->staff, 1);
  EXPECT_NE(slotTwo->firstLoadId, frame->firstLoadId);

  // The id names the place of its first load: the slot instead of the staff,
  // or another measure or layer, is refused.
  EXPECT_EQ(host_export::MX_LoadTGF(frame->firstLoadId, 3, 2, 1, 0, Version), nullptr);
  EXPECT_EQ(host_export::MX_LoadTGF(frame->firstLoadId, 2, 1, 1, 0, Version), nullptr);
  EXPECT_EQ(host_export::MX_LoadTGF(frame->firstLoadId, 2, 2, 0, 0, Version), nullptr);
  for (QXTGF2005a* loaded : {frame, reloaded, slotTwo}) Free(loaded);
}

TEST_F(FrameStoreTest, SavingNumbersNewEntriesPastTheSixteenBitRange) {
  Put(1, 1, 0, "C4 q D4 q E4 q F4 q G4 q A4 q");
  QXTGF2005a* frame = Load(1, 1);
  ASSERT_NE(frame, nullptr);
  const std::vector<int32_t> kept = Numbers(EntriesOf(frame));
  // Inserts two blank entries at index 6, the end of the six, so the array holds 8.
  ASSERT_EQ(host_export::MX_InsertQXENTRY(frame, 6, 2, Version), 1);
  for (const int index : {6, 7}) {
    // Copies entries 0 and 1 with their numbers zeroed, so the save treats them as new entries.
    frame->entries[index] = frame->entries[index - 6];
    frame->entries[index].entryNumber = 0;
  }
  ASSERT_EQ(host_export::MX_SaveTGF(frame, Version), 1);
  EXPECT_EQ(ByValue(frame->entries[6].entryNumber), 0) << "the frame in memory is not renumbered";

  const std::vector<int32_t> saved = Numbers(frames().Entries(1, 1, 0));
  ASSERT_EQ(saved.size(), 8u);
  EXPECT_THAT(std::vector<int32_t>(saved.begin(), saved.begin() + 6), ElementsAreArray(kept));
  EXPECT_GT(saved[6], 0xFFFF);
  EXPECT_GT(saved[7], 0xFFFF);
  // The six old numbers are kept, both new ones exceed 0xFFFF, and all eight are distinct.
  EXPECT_EQ(std::set<int32_t>(saved.begin(), saved.end()).size(), 8u);

  QXTGF2005a* reloaded = Reload(frame);
  ASSERT_NE(reloaded, nullptr);
  // A reload is how the plug-in sees the numbers the store assigned, since the saved frame still
  // holds 0.
  EXPECT_THAT(Numbers(EntriesOf(reloaded)), ElementsAreArray(saved));
  Free(frame);
  Free(reloaded);
}

// A host that hands out again the numbers of the entries a save replaces:
// the lowest ones no other cell holds, a number held elsewhere skipped. The
// details of the entry that had a number go with it only where the host
// drops them.
TEST_F(FrameStoreTest, AStoreReusingNumbersHandsOutThoseTheSaveFreed) {
  // Runs once keeping and once dropping details, resetting the host each round so that numbering
  // and records start fresh.
  for (const bool dropsDetails : {false, true}) {
    SCOPED_TRACE(dropsDetails ? "dropping details" : "keeping details");
    host().Reset();
    OpenScore();
    frames().SetReusesEntryNumbers(true);
    frames().SetDropsDetailsOfRemovedEntries(dropsDetails);
    Put(1, 1, 0, "C4 q@5 D4 q E4 h");
    Put(1, 2, 0, "G4 w");
    const std::vector<int32_t> replaced = Numbers(frames().Entries(1, 1, 0));
    const int32_t heldElsewhere = frames().Entries(1, 2, 0)[0].entryNumber;
    ASSERT_EQ(replaced.size(), 3u);
    // Measure 2's entry directly follows measure 1's last number, so the next number after the
    // three freed ones is taken elsewhere.
    ASSERT_EQ(heldElsewhere, replaced[2] + 1);
    QXTGF2005a* frame = Load(1, 1);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(host_export::MX_InsertQXENTRY(frame, 3, 1, Version), 1);
    frame->entries[3] = frame->entries[2];
    // Zeroing every number makes all four entries new, and the save frees all three old numbers.
    for (int16_t i = 0; i < frame->entryCount; ++i) frame->entries[i].entryNumber = 0;
    ASSERT_EQ(host_export::MX_SaveTGF(frame, Version), 1);
    Free(frame);

    EXPECT_THAT(Numbers(frames().Entries(1, 1, 0)),
                ElementsAre(replaced[0], replaced[1], replaced[2], heldElsewhere + 1));
    // C4's articulation record stays under its old number, which is reused, only when the store
    // keeps details.
    EXPECT_EQ(host().Records().FindRecord(melvio_emu::ArticulationTag, RecordKey::Entry(replaced[0])) != nullptr,
              !dropsDetails);
    Put(1, 3, 0, "A4 w");
    // A put after the save takes a fresh number and does not reuse freed ones.
    EXPECT_EQ(frames().Entries(1, 3, 0)[0].entryNumber, heldElsewhere + 2) << "a number put is a fresh one";
    EXPECT_THAT(frames().Problems(), IsEmpty());
  }
  host().Reset();
}

TEST_F(FrameStoreTest, NewNumbersPassNumbersGivenFromOutside) {
  QXENTRY numbered{};
  numbered.entryNumber = 70000;
  // The blank entry, numbered 0, gets a new number, and the number given from outside is kept.
  ASSERT_TRUE(frames().PutEntries(1, 1, 0, {QXENTRY{}, numbered}).ok());
  const std::vector<int32_t> numbers = Numbers(frames().Entries(1, 1, 0));
  ASSERT_EQ(numbers.size(), 2u);
  // The new number is above the given 70000, not merely unused.
  EXPECT_GT(numbers[0], 70000);
  EXPECT_EQ(numbers[1], 70000);
}

// Whatever the positions in the frame, the saved ones follow the durations.
TEST_F(FrameStoreTest, SavingPositionsTheEntriesByTheirRealDurations) {
  const struct {
    const char* notation;
    std::vector<int32_t> positions;
  } cases[] = {
      {"C4 q D4 h E4 q", {0, 1024, 3072}},
      {"C4 q. D4 e E4 h", {0, 1536, 2048}},
      {"C4 700 D4 q", {0, 700}},
      // Eighths of two thirds of 512: 341.3 each, rounded down.
      {"3:2{C4 e D4 e E4 e} F4 q r h", {0, 341, 682, 1024, 2048}},
      {"5:4{C4 s D4 s E4 s F4 s G4 s} r q", {0, 204, 409, 614, 819, 1024}},
      // Quarters of two thirds (682.7), the inner eighths of four ninths
      // (227.6): C4 0, D4 682.7, E4 910.2, F4 1137.8, G4 1365.3.
      {"3:2{C4 q 3:2{D4 e E4 e F4 e} G4 q}", {0, 682, 910, 1137, 1365}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notation);
    Put(1, 2, 0, c.notation);
    QXTGF2005a* frame = Load(1, 2);
    ASSERT_NE(frame, nullptr);
    // Overwriting every position with 9999 shows that the save recomputes positions instead of
    // keeping the frame's values.
    for (int16_t i = 0; i < frame->entryCount; ++i) frame->entries[i].measurePosition = 9999;
    EXPECT_EQ(host_export::MX_SaveTGF(frame, Version), 1);
    EXPECT_THAT(Positions(frames().Entries(1, 2, 0)), ElementsAreArray(c.positions));
    Free(frame);
  }
}

// A record copied into a blank entry of another frame carries its duration.
TEST_F(FrameStoreTest, DurationsTravelWithCopiedRecords) {
  Put(1, 1, 0, "C4 h. [D4 F4] q");
  Put(1, 3, 0, "r w");
  QXTGF2005a* source = Load(1, 1);
  QXTGF2005a* target = Load(1, 3);
  ASSERT_NE(source, nullptr);
  ASSERT_NE(target, nullptr);
  // Empties the target, then inserts as many blank entries as the source has.
  ASSERT_EQ(host_export::MX_DeleteQXENTRY(target, 0, target->entryCount, Version), 1);
  ASSERT_EQ(host_export::MX_InsertQXENTRY(target, 0, source->entryCount, Version), 1);
  for (int16_t i = 0; i < source->entryCount; ++i) {
    target->entries[i] = source->entries[i];
    // Zeroing the number keeps the target's copies from sharing the source entries' numbers.
    target->entries[i].entryNumber = 0;
  }
  ASSERT_EQ(host_export::MX_SaveTGF(target, Version), 1);
  EXPECT_EQ(frames().Notate(1, 3, 3, 0), "C4 h. [D4 F4] q");
  // The dotted half lasts 3072, which places the chord there.
  EXPECT_THAT(Positions(frames().Entries(1, 3, 0)), ElementsAre(0, 3072));
  Free(source);
  Free(target);
}

TEST_F(FrameStoreTest, AFramesDurationCountsTupletsAtTheirRealLength) {
  const struct {
    const char* notation;
    int32_t duration;
  } cases[] = {
      {"C4 q", 1024},
      {"", 0},
      {"C4 h. r q", 4096},
      {"3:2{C4 e D4 e E4 e} F4 q r h", 4096},
      {"3:2{C4 q 3:2{D4 e E4 e F4 e} G4 q}", 2048},
      {"3:2*1024{C4 e D4 e E4 e}", 2048},
      // Six eighths in the time of four, the last one outside the measure.
      {"6:4{C4 e D4 e E4 e F4 e G4 e A4 e}", 2048},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notation);
    Put(3, 4, 2, c.notation);
    QXTGF2005a* frame = Load(3, 4, 2);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(MX_GetTGFDuration(frame, Version), c.duration);
    Free(frame);
  }
}

// The frame's entries as they are in memory count, and an entry's tuplets
// only while it carries the tuplet flag.
TEST_F(FrameStoreTest, AFramesDurationFollowsItsEntriesInMemory) {
  Put(1, 1, 0, "3:2{C4 e D4 e E4 e} F4 h");
  QXTGF2005a* frame = Load(1, 1);
  ASSERT_NE(frame, nullptr);
  // The triplet counts at 1024, plus 2048 for the half note.
  EXPECT_EQ(MX_GetTGFDuration(frame, Version), 3072);
  frame->entries[0].entryFlags &= ~TupletStartFlag;
  // Without the flag the three eighths count at their written 1536: 1536 + 2048 = 3584.
  EXPECT_EQ(MX_GetTGFDuration(frame, Version), 3584);
  ASSERT_EQ(host_export::MX_DeleteQXENTRY(frame, 3, 1, Version), 1);
  // Deleting F4 leaves the three flagless eighths, 1536 in all.
  EXPECT_EQ(MX_GetTGFDuration(frame, Version), 1536);
  Free(frame);
}

using TupletRow = std::tuple<int16_t, int16_t, int16_t, int32_t, int16_t, int32_t>;

// One row per tuplet: entry index, tupletNumber, count, unit, reference count and reference unit.
std::vector<TupletRow> TupletRows(const QXTGF2005a* frame) {
  std::vector<TupletRow> rows;
  for (int16_t i = 0; i < frame->tupletCount; ++i) {
    const QXTUPLET& t = frame->tuplets[i];
    rows.emplace_back(t.entryIndex, t.tupletNumber, t.definition.count, ByValue(t.definition.unit),
                      t.definition.referenceCount, ByValue(t.definition.referenceUnit));
  }
  return rows;
}

TEST_F(FrameStoreTest, TheTupletArrayIsServedFromTheStoredDefinitions) {
  Put(1, 1, 0, "C4 q 3:2{D4 e E4 e F4 e} 3:2{3:2{G4 e A4 e B4 e} C5 q D5 q}");
  // Three eighths in the time of two eighths; the quarters row is the same shape with 1024 units.
  const TupletRow eighths{0, 0, 3, 512, 2, 512};
  const TupletRow quarters{0, 0, 3, 1024, 2, 1024};
  // Copies the base row, then sets its entry index and tuplet number.
  auto row = [](TupletRow base, int16_t index, int16_t k) {
    std::get<0>(base) = index;
    std::get<1>(base) = k;
    return base;
  };

  // A definition stored for C4 the plug-in's way, and one of a wrong size:
  // neither counts while C4 lacks the tuplet flag.
  const int32_t c4 = frames().Entries(1, 1, 0)[0].entryNumber;
  // The fields follow the same order as the row, count, unit, reference count and reference unit,
  // as c4Row reads them back.
  QDTTuplet2005 fiveInFour{5, 205, 4, 256, {}};
  uint8_t key[8];
  // The record key is the entry number plus an inci, copied into the 8 bytes the exported calls
  // take.
  RecordKey::Entry(c4, 0).CopyTo(key);
  ASSERT_EQ(host_export::MX_SaveQData(melvio_emu::TupletTag, key, &fiveInFour, 30, Version), 1);
  RecordKey::Entry(c4, 1).CopyTo(key);
  ASSERT_EQ(host_export::MX_SaveQData(melvio_emu::TupletTag, key, &fiveInFour, 20, Version), 1);

  QXTGF2005a* frame = Load(1, 1);
  ASSERT_NE(frame, nullptr);
  // D4 at index 1 starts one triplet. G4 at index 4 starts two: the outer quarters are numbered 0
  // and the inner eighths 1.
  EXPECT_THAT(TupletRows(frame), ElementsAre(row(eighths, 1, 0), row(quarters, 4, 0), row(eighths, 4, 1)));

  frame->entries[0].entryFlags |= TupletStartFlag;
  ASSERT_EQ(host_export::MX_SaveTGF(frame, Version), 1);
  QXTGF2005a* reloaded = Reload(frame);
  ASSERT_NE(reloaded, nullptr);
  const TupletRow c4Row{0, 0, 5, 205, 4, 256};
  // Once C4 carries the flag and the frame is saved and reloaded, only the inci-0 record of size
  // 30 appears; the size-20 one is not served.
  EXPECT_THAT(TupletRows(reloaded), ElementsAre(c4Row, row(eighths, 1, 0), row(quarters, 4, 0), row(eighths, 4, 1)));

  // The tuplet records follow their entries through insertions and
  // deletions; those of deleted entries go.
  ASSERT_EQ(host_export::MX_InsertQXENTRY(reloaded, 1, 2, Version), 1);
  // Two blank entries at index 1 shift every later row by two: 1 becomes 3, and 4 becomes 6.
  EXPECT_THAT(TupletRows(reloaded), ElementsAre(c4Row, row(eighths, 3, 0), row(quarters, 6, 0), row(eighths, 6, 1)));
  ASSERT_EQ(host_export::MX_DeleteQXENTRY(reloaded, 0, 4, Version), 1);
  // Deleting indices 0 to 3 removes C4, both blanks and D4, along with their rows. G4's two rows
  // move from 6 to 2.
  EXPECT_THAT(TupletRows(reloaded), ElementsAre(row(quarters, 2, 0), row(eighths, 2, 1)));
  Free(frame);
  Free(reloaded);
}

TEST_F(FrameStoreTest, ArticulationsAreReadAndAddedTheWayThePlugInDoes) {
  Put(1, 1, 0, "C4 q@5@12 D4 q E4 h");
  QXTGF2005a* frame = Load(1, 1);
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->entryCount, 3);
  // Only the entry that has articulation records carries the flag.
  EXPECT_EQ(ByValue(frame->entries[0].entryFlags), NoteEntryFlag | melvio_emu::ArticulationsFlag);
  EXPECT_EQ(ByValue(frame->entries[1].entryFlags), NoteEntryFlag);

  // Loaded by the entry's number and inci, the records hold the definitions.
  const int32_t c4 = frame->entries[0].entryNumber;
  std::vector<int32_t> loaded;
  for (int16_t inci = 0; inci < 3; ++inci) {
    uint8_t key[8];
    RecordKey::Entry(c4, inci).CopyTo(key);
    uint8_t record[10] = {};
    int32_t count = sizeof record;
    // The first failed load ends the list, so the loop stops at inci 2. count goes in as the
    // buffer size and comes back as the record's size.
    if (host_export::MX_LoadQData(melvio_emu::ArticulationTag, key, record, &count, Version) != 1) break;
    EXPECT_EQ(count, 10);
    // The first two bytes are combined low byte first to give the articulation's number.
    loaded.push_back(record[0] | (record[1] << 8));
  }
  EXPECT_THAT(loaded, ElementsAre(5, 12));

  // An articulation created for D4 at the next free inci, with the flag set
  // and the frame saved, is notated with the others.
  const int32_t d4 = frame->entries[1].entryNumber;
  uint8_t key[8];
  // An inci of -1 asks the host for the next free inci; the host writes the chosen key back, here
  // inci 0 because D4 had none.
  RecordKey::Entry(d4, -1).CopyTo(key);
  uint8_t staccato[10] = {0x2C, 0x01};
  ASSERT_EQ(host_export::MX_CreateQData(melvio_emu::ArticulationTag, key, staccato, sizeof staccato, Version), 1);
  EXPECT_EQ(RecordKey::FromBytes(key), RecordKey::Entry(d4, 0));
  frame->entries[1].entryFlags |= melvio_emu::ArticulationsFlag;
  ASSERT_EQ(host_export::MX_SaveTGF(frame, Version), 1);
  EXPECT_EQ(frames().Notate(1, 1, 1, 0), "C4 q@5@12 D4 q@300 E4 h");
  Free(frame);
}

TEST_F(FrameStoreTest, InsertAddsBlankEntriesAndDeleteRemovesThem) {
  Put(1, 1, 0, "C4 q D4 q E4 q");
  const std::vector<int32_t> n = Numbers(frames().Entries(1, 1, 0));
  const struct {
    bool insert;
    int16_t index;
    int16_t count;
    int16_t result;
    // Insert indices from 0 to the count of 3 are accepted, with 3 appending, and so is a count of
    // 0; index -1, index 4 and negative counts are refused. A delete needs index + count ≤ 3, so
    // {2, 2} is refused and {3, 0} accepted.
    std::vector<int32_t> numbers;  // 0 for a blank entry
  } cases[] = {
      {true, 1, 2, 1, {n[0], 0, 0, n[1], n[2]}},
      {true, 3, 1, 1, {n[0], n[1], n[2], 0}},
      {true, 0, 0, 1, n},
      {true, -1, 1, 0, n},
      {true, 4, 1, 0, n},
      {true, 0, -1, 0, n},
      {false, 1, 1, 1, {n[0], n[2]}},
      {false, 0, 3, 1, {}},
      {false, 3, 0, 1, n},
      {false, 2, 2, 0, n},
      {false, -1, 1, 0, n},
      {false, 0, -1, 0, n},
  };
  const QXENTRY blank{};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.insert ? "insert " : "delete ") << c.index << ", " << c.count);
    QXTGF2005a* frame = Load(1, 1);
    ASSERT_NE(frame, nullptr);
    const QXENTRY* before = frame->entries;
    const int16_t answer = c.insert ? host_export::MX_InsertQXENTRY(frame, c.index, c.count, Version)
                                    : host_export::MX_DeleteQXENTRY(frame, c.index, c.count, Version);
    EXPECT_EQ(answer, c.result);
    // Even an insert of zero entries that is answered moves the array; a refused request keeps it.
    EXPECT_EQ(frame->entries != before, c.result != 0) << "an answered request moves the array, a refused one not";
    EXPECT_THAT(Numbers(EntriesOf(frame)), ElementsAreArray(c.numbers));
    for (const QXENTRY& entry : EntriesOf(frame)) {
      if (entry.entryNumber == 0) {
        // Entries numbered 0 are the inserted ones, and they must be all zero bytes.
        EXPECT_TRUE(SameBytes(entry, blank));
      }
    }
    Free(frame);
  }
}

// Reading through a pointer the store has retired finds the stale pattern;
// under AddressSanitizer it is a hard error.
uint8_t ReadThrough(const void* stale) { return *static_cast<const volatile uint8_t*>(stale); }

void ExpectSpoiled(const void* stale, size_t size) {
#ifdef STALE_READS_TRAP
  static_cast<void>(size);
  // The death test runs the read in a child process and expects ASan's use-after-poison report.
  EXPECT_DEATH(ReadThrough(stale), "use-after-poison");
#else
  for (size_t i = 0; i < size; ++i) {
    // Without ASan, each byte of the retired memory must hold StalePattern.
    ASSERT_EQ(ReadThrough(static_cast<const uint8_t*>(stale) + i), melvio_emu::StalePattern) << "byte " << i;
  }
#endif
}

TEST_F(FrameStoreTest, InsertAndDeleteSpoilTheEntryArrayTheyLeave) {
  // Four entries and one tuplet, matching the sizes checked below.
  Put(1, 1, 0, "C4 q 3:2{D4 e E4 e F4 e}");
  const struct {
    const char* what;
    std::function<int16_t(QXTGF2005a*)> move;
  } moves[] = {
      {"insert", [](QXTGF2005a* frame) { return host_export::MX_InsertQXENTRY(frame, 1, 1, Version); }},
      {"insert nothing", [](QXTGF2005a* frame) { return host_export::MX_InsertQXENTRY(frame, 0, 0, Version); }},
      {"delete", [](QXTGF2005a* frame) { return host_export::MX_DeleteQXENTRY(frame, 0, 1, Version); }},
  };
  for (const auto& m : moves) {
    SCOPED_TRACE(m.what);
    QXTGF2005a* frame = Load(1, 1);
    ASSERT_NE(frame, nullptr);
    const QXENTRY* entries = frame->entries;
    const QXTUPLET* tuplets = frame->tuplets;
    ASSERT_EQ(m.move(frame), 1);
    EXPECT_NE(ByValue(frame->entries), entries);
    EXPECT_NE(ByValue(frame->tuplets), tuplets);
    ExpectSpoiled(entries, 4 * sizeof(QXENTRY));
    ExpectSpoiled(tuplets, sizeof(QXTUPLET));
    Free(frame);
  }
}

TEST_F(FrameStoreTest, AFreedFrameIsSpoiled) {
  Put(1, 1, 0, "C4 w");
  QXTGF2005a* frame = Load(1, 1);
  ASSERT_NE(frame, nullptr);
  const QXENTRY* entries = frame->entries;
  ASSERT_EQ(Free(frame), 1);
  // The header itself is spoiled as well as its entries.
  ExpectSpoiled(frame, sizeof(QXTGF2005a));
  ExpectSpoiled(entries, sizeof(QXENTRY));
}

TEST_F(FrameStoreTest, MisusedFramesAreReported) {
  using Kind = FrameProblem::Kind;
  // Static so that the capture-less lambdas can name it. The store never handed this frame out.
  static QXTGF2005a notAFrame{};
  const struct {
    const char* what;
    std::function<void(QXTGF2005a*)> misuse;  // given a loaded frame
    Kind kind;
    const char* function;
  } cases[] = {
      {"never freed", [](QXTGF2005a*) {}, Kind::NeverFreed, ""},
      {"freed twice",
       [](QXTGF2005a* f) {
         Free(f);
         EXPECT_EQ(Free(f), 0);
       },
       Kind::FreedTwice, "MX_FreeTGF"},
      {"saved after free",
       [](QXTGF2005a* f) {
         Free(f);
         EXPECT_EQ(host_export::MX_SaveTGF(f, Version), 0);
       },
       Kind::UsedAfterFree, "MX_SaveTGF"},
      {"insert after free",
       [](QXTGF2005a* f) {
         Free(f);
         EXPECT_EQ(host_export::MX_InsertQXENTRY(f, 0, 1, Version), 0);
       },
       Kind::UsedAfterFree, "MX_InsertQXENTRY"},
      {"delete after free",
       [](QXTGF2005a* f) {
         Free(f);
         EXPECT_EQ(host_export::MX_DeleteQXENTRY(f, 0, 1, Version), 0);
       },
       Kind::UsedAfterFree, "MX_DeleteQXENTRY"},
      {"duration after free",
       [](QXTGF2005a* f) {
         Free(f);
         EXPECT_EQ(MX_GetTGFDuration(f, Version), 0);
       },
       Kind::UsedAfterFree, "MX_GetTGFDuration"},
      {"reduce after free",
       [](QXTGF2005a* f) {
         Free(f);
         EXPECT_EQ(host_export::MX_ReduceEntries(f, Version), 0);
       },
       Kind::UsedAfterFree, "MX_ReduceEntries"},
      {"a frame of the plug-in's own saved",
       [](QXTGF2005a* f) {
         Free(f);
         EXPECT_EQ(host_export::MX_SaveTGF(&notAFrame, Version), 0);
       },
       Kind::UnknownFrame, "MX_SaveTGF"},
      {"a frame of the plug-in's own freed",
       [](QXTGF2005a* f) {
         Free(f);
         EXPECT_EQ(Free(&notAFrame), 0);
       },
       Kind::UnknownFrame, "MX_FreeTGF"},
      {"the header changed",
       [](QXTGF2005a* f) {
         // Changing the count makes the store refuse the save. Restoring it before the free lets
         // the free succeed, so only one problem is listed.
         f->entryCount = 0;
         EXPECT_EQ(host_export::MX_SaveTGF(f, Version), 0);
         f->entryCount = 1;
         Free(f);
       },
       Kind::HeaderChanged, "MX_SaveTGF"},
      {"an entry number taken from another cell",
       [](QXTGF2005a* f) {
         // Takes the number of measure 2's entry. The save still answers 1, yet the duplicate is
         // reported.
         f->entries[0].entryNumber = frames().Entries(1, 2, 0)[0].entryNumber;
         EXPECT_EQ(host_export::MX_SaveTGF(f, Version), 1);
         Free(f);
       },
       Kind::DuplicateEntryNumber, "MX_SaveTGF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host().Reset();
    OpenScore();
    Put(1, 1, 0, "C4 w");
    Put(1, 2, 0, "D4 w");
    const std::string before = frames().Notate(1, 1, 2, 0);
    QXTGF2005a* frame = Load(1, 1);
    ASSERT_NE(frame, nullptr);
    c.misuse(frame);
    EXPECT_THAT(frames().Problems(), ElementsAre(IsProblem(c.kind, c.function)));
    // No misuse may alter what the store notates for the two measures.
    EXPECT_EQ(frames().Notate(1, 1, 2, 0), before);
  }
  host().Reset();
}

TEST_F(FrameStoreTest, RefusedRequestsChangeNothingButAFreeStillReleases) {
  Put(1, 1, 0, "C4 w");
  QXTGF2005a* frame = Load(1, 1);
  ASSERT_NE(frame, nullptr);
  frame->entries[0].notes[0].displacement = 2;
  const QXENTRY* entries = frame->entries;
  // Refusing every frame function at once.
  for (const char* function : {"MX_SaveTGF", "MX_InsertQXENTRY", "MX_DeleteQXENTRY", "MX_FreeTGF", "MX_LoadTGF"}) {
    host().Refuse(function);
  }
  EXPECT_EQ(host_export::MX_SaveTGF(frame, Version), 0);
  EXPECT_EQ(host_export::MX_InsertQXENTRY(frame, 0, 1, Version), 0);
  EXPECT_EQ(host_export::MX_DeleteQXENTRY(frame, 0, 1, Version), 0);
  // Refused inserts and deletes leave the array pointer in place.
  EXPECT_EQ(ByValue(frame->entries), entries);
  EXPECT_EQ(frames().Notate(1, 1, 1, 0), "C4 w");
  EXPECT_EQ(Load(1, 1), nullptr);
  EXPECT_EQ(Free(frame), 0);
  // A refused free answers 0 but still releases the frame.
  EXPECT_EQ(frames().LiveFrames(), 0u);
}

TEST_F(FrameStoreTest, LayersCanBeHiddenAndCounted) {
  EXPECT_EQ(MX_GetMaxLayers(Version), 4);
  frames().ShowLayer(1, false);
  const struct {
    int16_t layer;
    int16_t shown;
  } cases[] = {{-1, 0}, {0, 1}, {1, 0}, {3, 1}, {4, 0}};
  for (const auto& c : cases) EXPECT_EQ(MX_GetShowLayer(c.layer, Version), c.shown) << c.layer;

  // A hidden layer still loads; whether to ask is the plug-in's choice.
  Put(1, 1, 1, "C4 w");
  QXTGF2005a* hidden = Load(1, 1, 1);
  ASSERT_NE(hidden, nullptr);
  EXPECT_EQ(hidden->entryCount, 1);
  Free(hidden);

  // Raising the count to 6 brings layers 4 and 5 into being. Layer 5 is shown and loads with no
  // entries.
  frames().SetLayerCount(6);
  EXPECT_EQ(MX_GetMaxLayers(Version), 6);
  EXPECT_EQ(MX_GetShowLayer(5, Version), 1);
  QXTGF2005a* sixth = Load(1, 1, 5);
  ASSERT_NE(sixth, nullptr);
  EXPECT_EQ(sixth->entryCount, 0);
  Free(sixth);
  // Shows layer 1 again.
  frames().ShowLayer(1, true);
  EXPECT_EQ(MX_GetShowLayer(1, Version), 1);
}

TEST_F(FrameStoreTest, PuttingIsRefusedWholeForPlacesTheDocumentLacks) {
  Put(1, 4, 0, "C4 w");
  const struct {
    int16_t staff;
    int16_t measure;
    int16_t layer;
    const char* notation;
  } refused[] = {{1, 4, 0, "D4 w | E4 w"}, {4, 1, 0, "D4 w"}, {1, 0, 0, "D4 w"}, {1, 4, 4, "D4 w"}, {1, 4, 0, "D4"}};
  for (const auto& r : refused) {
    SCOPED_TRACE(r.notation);
    EXPECT_FALSE(frames().PutLayer(r.staff, r.measure, r.layer, r.notation).ok());
  }
  EXPECT_EQ(frames().Notate(1, 4, 4, 0), "C4 w");

  QXENTRY taken{};
  taken.entryNumber = frames().Entries(1, 4, 0)[0].entryNumber;
  // A number another cell holds makes the whole put fail, and measure 3 stays empty.
  EXPECT_FALSE(frames().PutEntries(1, 3, 0, {taken}).ok());
  EXPECT_THAT(frames().Entries(1, 3, 0), IsEmpty());
}

}  // namespace

// A save that gives one number to two of its own entries is a misuse too,
// in a short frame and in one longer than the store's quick list of numbers.
TEST_F(FrameStoreTest, AnEntryNumberGivenTwiceInOneSaveIsReported) {
  for (const size_t count : {size_t{2}, size_t{40}}) {
    SCOPED_TRACE(count);
    host().Reset();
    OpenScore();
    std::string notation;
    for (size_t i = 0; i < count; ++i) notation += "C4 x ";
    Put(1, 1, 0, notation);
    QXTGF2005a* frame = Load(1, 1);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->entryCount, static_cast<int16_t>(count));
    // The last entry copies the first entry's number.
    frame->entries[count - 1].entryNumber = frame->entries[0].entryNumber;
    // The save answers 1, and the duplicate is reported once.
    EXPECT_EQ(host_export::MX_SaveTGF(frame, Version), 1);
    Free(frame);
    EXPECT_THAT(frames().Problems(), ElementsAre(IsProblem(FrameProblem::Kind::DuplicateEntryNumber, "MX_SaveTGF")));
  }
  host().Reset();
}

TEST_F(FrameStoreTest, AnEntryNumberACellGaveUpCanBeTakenByAnother) {
  Put(1, 1, 0, "C4 w");
  Put(1, 2, 0, "D4 w");
  const int32_t given = frames().Entries(1, 2, 0)[0].entryNumber;

  QXTGF2005a* second = Load(1, 2);
  ASSERT_NE(second, nullptr);
  // Zeroing the number gives it up; the save hands out a new one.
  second->entries[0].entryNumber = 0;
  ASSERT_EQ(host_export::MX_SaveTGF(second, Version), 1);
  Free(second);
  const int32_t renumbered = frames().Entries(1, 2, 0)[0].entryNumber;
  ASSERT_NE(renumbered, given);

  QXTGF2005a* first = Load(1, 1);
  ASSERT_NE(first, nullptr);
  // No cell holds the given number any longer, so taking it is no duplicate. Only NeverFreed is
  // listed, because first is still live.
  first->entries[0].entryNumber = given;
  ASSERT_EQ(host_export::MX_SaveTGF(first, Version), 1);
  EXPECT_THAT(frames().Problems(), ElementsAre(IsProblem(FrameProblem::Kind::NeverFreed, "")));
  // renumbered is held by measure 2, so this save is reported. After the free, only that problem
  // remains.
  first->entries[0].entryNumber = renumbered;
  ASSERT_EQ(host_export::MX_SaveTGF(first, Version), 1);
  Free(first);
  EXPECT_THAT(frames().Problems(), ElementsAre(IsProblem(FrameProblem::Kind::DuplicateEntryNumber, "MX_SaveTGF")));
  host().Reset();
}

TEST_F(FrameStoreTest, ThePeakOfLiveFramesLastsUntilReset) {
  Put(1, 1, 0, "C4 w");
  QXTGF2005a* a = Load(1, 1);
  QXTGF2005a* b = Load(1, 1);
  QXTGF2005a* c = Load(1, 1);
  Free(a);
  Free(b);
  QXTGF2005a* d = Load(1, 1);
  EXPECT_EQ(frames().LiveFrames(), 2u);
  EXPECT_EQ(frames().PeakLiveFrames(), 3u);

  // Resetting sets the peak to the current live count, 2, not to 0.
  frames().ResetPeakLiveFrames();
  EXPECT_EQ(frames().PeakLiveFrames(), 2u);
  Free(c);
  Free(d);
  EXPECT_EQ(frames().PeakLiveFrames(), 2u);
  frames().ResetPeakLiveFrames();
  EXPECT_EQ(frames().PeakLiveFrames(), 0u);
  // This frame is never freed; Reset drops it and the peak together.
  Load(1, 1);
  host().Reset();
  EXPECT_EQ(frames().PeakLiveFrames(), 0u);
}

TEST_F(FrameStoreTest, WithoutHistoryOnlyTheLatestRequestsAndTheLiveFramesAreKept) {
  host().SetKeepHistory(false);
  Put(1, 1, 0, "C4 q@5 3:2{D4 e E4 e F4 e} G4 h");
  QXTGF2005a* loaded = Load(1, 1);
  ASSERT_NE(loaded, nullptr);
  const uint16_t id = loaded->firstLoadId;
  ASSERT_EQ(host_export::MX_InsertQXENTRY(loaded, 0, 1, Version), 1);
  // The insert and delete at 0 cancel out, so index 4 is still G4, which the edit turns into A4.
  ASSERT_EQ(host_export::MX_DeleteQXENTRY(loaded, 0, 1, Version), 1);
  loaded->entries[4].notes[0].displacement = 5;
  ASSERT_EQ(host_export::MX_SaveTGF(loaded, Version), 1);

  // The plug-in's way of seeing new numbers: reload, then free the saved
  // frame; the id lives on in the reloaded one.
  QXTGF2005a* reloaded = Reload(loaded);
  ASSERT_NE(reloaded, nullptr);
  // Freeing the saved frame is fine while the reloaded one still holds the id.
  EXPECT_EQ(Free(loaded), 1);
  QXTGF2005a* again = Reload(reloaded);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Free(reloaded), 1);
  EXPECT_EQ(Free(again), 1);
  // Once every frame of the id is freed, reloading by it fails.
  EXPECT_EQ(host_export::MX_LoadTGF(id, 1, 1, 0, 0, Version), nullptr) << "no frame of the id is live";

  EXPECT_EQ(frames().Notate(1, 1, 1, 0), "C4 q@5 3:2{D4 e E4 e F4 e} A4 h");
  // Only the latest request is kept: the failed reload.
  EXPECT_THAT(calledFunctions(), ElementsAre("MX_LoadTGF"));
  ASSERT_EQ(frames().Requests().size(), 1u);
  EXPECT_EQ(frames().Requests()[0].function, "MX_LoadTGF");
  EXPECT_EQ(frames().LiveFrames(), 0u);
  // The peak of 2 comes from a saved frame and its reload being live together.
  EXPECT_EQ(frames().PeakLiveFrames(), 2u);
  EXPECT_THAT(frames().Problems(), IsEmpty());

  // A freed frame is forgotten: freeing it again finds no such frame.
  EXPECT_EQ(Free(again), 0);
  EXPECT_THAT(frames().Problems(), ElementsAre(IsProblem(FrameProblem::Kind::UnknownFrame, "MX_FreeTGF")));
  host().Reset();
  // Reset turns history keeping back on.
  EXPECT_TRUE(host().KeepsHistory());
}

// A host program writing the score back to a file looks only at the cells
// saved: a refused save, a put or a mere load is no change to write.
TEST_F(FrameStoreTest, SavedCellsAreTheCellsAFrameSaveWroteInto) {
  using Saved = melvio_emu::FrameStore::SavedCell;
  host().SetKeepHistory(false);
  Put(1, 1, 0, "C4 w");
  Put(2, 2, 1, "D4 w");
  QXTGF2005a* first = Load(1, 1);
  QXTGF2005a* second = Load(2, 2, 1);
  // Staff 3, measure 4 was never put; it loads as an empty cell.
  QXTGF2005a* third = Load(3, 4);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(third, nullptr);
  // The saves run second first, then first.
  ASSERT_EQ(host_export::MX_SaveTGF(second, Version), 1);
  ASSERT_EQ(host_export::MX_SaveTGF(first, Version), 1);
  host().Refuse("MX_SaveTGF");
  EXPECT_EQ(host_export::MX_SaveTGF(third, Version), 0);
  for (QXTGF2005a* frame : {first, second, third}) EXPECT_EQ(Free(frame), 1);

  const int16_t document = host().CurrentDocument()->Number();
  // Cells are listed by place, not in save order. The refused save, the loads and the puts are
  // absent.
  EXPECT_THAT(frames().SavedCells(), ElementsAre(Saved{document, 1, 1, 0}, Saved{document, 2, 2, 1}));
  frames().ClearSavedCells();
  EXPECT_THAT(frames().SavedCells(), IsEmpty());
}
