// Entry layers: loading a layer over a range of measures, saving it, cloning
// its entries into another place, copying tuplets, frame durations, the
// entries of a region and the insertion of blank entries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/entry_layers/layer_fixture.h"
#include "tests/records/record_bytes.h"

namespace {

using melvio_emu::RecordKey;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Ne;
using ::testing::Not;
using ::testing::UnorderedElementsAreArray;

using Arguments = std::vector<int64_t>;

// A record of the notation's first entry, as the host would store it.
QXENTRY Record(std::string_view notation) {
  // Parses the notation with the emulator and takes the first record of the first measure. A parse
  // failure, flagged first, or a notation with no entries gives a value-initialized record.
  const melvio_emu::NotatedLayer layer = melvio_emu::ParseLayer(notation);
  EXPECT_TRUE(layer.ok()) << notation << ": " << layer.error;
  if (!layer.ok() || layer.measures.empty() || layer.measures[0].empty()) return QXENTRY{};
  return layer.measures[0][0].record;
}

// Blank means byte for byte equal to a value-initialized record; a null pointer is not blank.
bool IsBlank(const QXENTRY* record) { return record != nullptr && SameBytes(*record, QXENTRY{}); }

using LayerLoadTest = EntryLayerTest;

TEST_F(LayerLoadTest, LinksTheEntriesOfEveryMeasureInMeasureOrder) {
  host().OpenDocument({.staves = {3, 1}, .measureCount = 4});  // staff 1 sits in slot 2
  // Measure 2 is left empty, and measure 3 mixes a rest and a chord. Layer 1, staff 3 and measure
  // 4 lie outside the layer loaded below.
  Put(1, 1, 0, "C4 h D4 h | | E4 q r q [F4 A4] h");
  Put(1, 1, 1, "B4 w");
  Put(3, 1, 0, "G4 w | G4 w | G4 w");
  Put(1, 4, 0, "A4 w");
  // Layer 0 of staff 1 over measures 1 to 3.
  MCNoteEntryLayer layer(0, 1, 1, 3);
  EXPECT_EQ(layer.GetCount(), 0);
  EXPECT_EQ(layer.GetFrameCount(), 0);
  // Nothing is loaded at construction, and shown layers only is the default.
  EXPECT_TRUE(layer.GetShownLayersOnly());
  host().ClearCalls();

  ASSERT_TRUE(layer.Load());
  // There is one frame slot for each measure of the range.
  EXPECT_EQ(layer.GetFrameCount(), 3);
  EXPECT_THAT(PitchesOf(layer), ElementsAre("C4", "D4", "E4", "r", "[F4 A4]"));
  ExpectEntriesFollowFrames(layer);
  ASSERT_NE(layer.GetFrameAt(1), nullptr);  // an empty measure has its frame
  EXPECT_EQ(ByValue(layer.GetFrameAt(1)->entryCount), 0);
  EXPECT_EQ(layer.GetFrameAt(3), nullptr);
  EXPECT_EQ(layer.GetFrameAt(-1), nullptr);
  // Each load asks for slot 2 rather than staff 1, walking measures 1 to 3 of layer 0.
  EXPECT_THAT(ArgumentsOf("MX_LoadTGF"),
              ElementsAre(Arguments{0, 2, 1, 0, 1}, Arguments{0, 2, 2, 0, 1}, Arguments{0, 2, 3, 0, 1}));
  EXPECT_THAT(ArgumentsOf("MX_InstToSlot"), Not(IsEmpty()));
  // Every slot lookup is asked for staff 1, with 0 as the second argument.
  EXPECT_THAT(ArgumentsOf("MX_InstToSlot"), Each(Arguments{1, 0}));
  for (const melvio_emu::HostCall& call : host().Calls()) EXPECT_EQ(call.version, TargetMelvioVersion) << call.function;

  // Loading again gives back the frames held and sets the entries up afresh.
  ASSERT_TRUE(layer.Load());
  EXPECT_THAT(PitchesOf(layer), ElementsAre("C4", "D4", "E4", "r", "[F4 A4]"));
  ExpectEntriesFollowFrames(layer);
  // Three frames are live, so the first load's frames were freed before the second load took new
  // ones.
  EXPECT_EQ(host().Frames().LiveFrames(), 3u);
}

TEST_F(LayerLoadTest, AHiddenLayerIsSkippedOnlyWhileShownLayersOnlyHolds) {
  host().OpenDocument({.staves = {1}, .measureCount = 2});
  Put(1, 1, 1, "C4 w | D4 w");
  // Layer 1 stays hidden for the whole loop.
  host().Frames().ShowLayer(1, false);
  for (const bool shownOnly : {true, false}) {
    SCOPED_TRACE(shownOnly ? "shown layers only" : "every layer");
    MCNoteEntryLayer layer(1, 1, 1, 2);
    layer.SetShownLayersOnly(shownOnly);
    host().ClearCalls();
    ASSERT_TRUE(layer.Load());
    // The frame count follows the range either way; only the frames differ.
    EXPECT_EQ(layer.GetFrameCount(), 2);
    if (shownOnly) {
      // Under shown layers only, a hidden layer still loads successfully, with null frames and no
      // host loads at all.
      EXPECT_EQ(layer.GetCount(), 0);
      EXPECT_EQ(layer.GetFrameAt(0), nullptr);
      EXPECT_EQ(layer.GetFrameAt(1), nullptr);
      EXPECT_EQ(host().CountCalls("MX_LoadTGF"), 0u);
    } else {
      EXPECT_THAT(PitchesOf(layer), ElementsAre("C4", "D4"));
      ExpectEntriesFollowFrames(layer);
    }
  }
}

// The document has 5 measures; the measure browser counts the measure
// records from item 0 on, and -1 stands for that count.
TEST_F(LayerLoadTest, ALastMeasureOfMinusOneIsTheMeasureCount) {
  struct Case {
    std::vector<uint16_t> measureItems;
    int16_t lastMeasure;
    std::vector<std::string> pitches;
  };
  // The measure count is the number of measure records. Four records make the range 2 to 4, three
  // make it 2 to 3, and none make it 2 to 0, which loads nothing and fails.
  const Case cases[] = {
      {{0, 1, 2, 3}, 4, {"D4", "E4", "F4"}}, {{0, 1, 2}, 3, {"D4", "E4"}}, {{}, 0, {}},  // no measures: an empty range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.measureItems.size());
    host().OpenDocument({.staves = {1}, .measureCount = 5});
    Put(1, 1, 0, "C4 w | D4 w | E4 w | F4 w | G4 w");
    // The document's own measure records give way to the case's.
    for (const RecordKey& key : host().Records().Keys(MCMeasure::DefaultTag)) {
      host().Records().EraseRecord(MCMeasure::DefaultTag, key);
    }
    for (const uint16_t item : c.measureItems) {
      // Each record is 26 zero bytes keyed by its item number; only how many there are matters
      // here.
      host().Records().PutRecord(MCMeasure::DefaultTag, RecordKey::Item(item), melvio_emu::RecordBytes(26, 0));
    }
    {
      MCNoteEntryLayer layer(0, 1, 2, -1);
      // The -1 has already been resolved before Load is called.
      EXPECT_EQ(layer.GetLastMeasure(), c.lastMeasure);
      EXPECT_EQ(layer.Load(), !c.pitches.empty());
      EXPECT_THAT(PitchesOf(layer), ElementsAreArray(c.pitches));
      // Each frame holds one whole note, so frames and pitches come to the same count.
      EXPECT_EQ(layer.GetFrameCount(), static_cast<int32_t>(c.pitches.size()));
    }
    CheckFramesAndReset();
  }
}

TEST_F(LayerLoadTest, ARangeEndingBeforeItStartsLoadsNothing) {
  host().OpenDocument({.staves = {1}, .measureCount = 3});
  Put(1, 1, 0, "C4 w | D4 w | E4 w");
  // Measures 3 to 2 form an empty range.
  MCNoteEntryLayer layer(0, 1, 3, 2);
  host().ClearCalls();
  // Load fails without asking the host for any frame.
  EXPECT_FALSE(layer.Load());
  EXPECT_EQ(layer.GetCount(), 0);
  EXPECT_EQ(layer.GetFrameCount(), 0);
  EXPECT_EQ(layer.GetFrameAt(0), nullptr);
  EXPECT_EQ(host().CountCalls("MX_LoadTGF"), 0u);
}

TEST_F(LayerLoadTest, AFrameTheHostRefusesFailsTheLoadWithNothingHeld) {
  struct Case {
    const char* what;
    int16_t firstMeasure;
    int16_t lastMeasure;
    bool loadedBefore;
    bool refused;  // the host refuses every frame from then on
  };
  const Case cases[] = {
      {"every frame refused", 1, 2, false, true},
      {"a measure past the document's end", 2, 5, false, false},  // measures 2 and 3 load first
      {"a loaded layer whose reload is refused", 1, 3, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host().OpenDocument({.staves = {1}, .measureCount = 3});
    Put(1, 1, 0, "C4 w | D4 w | E4 w");
    {
      MCNoteEntryLayer layer(0, 1, c.firstMeasure, c.lastMeasure);
      if (c.loadedBefore) {
        ASSERT_TRUE(layer.Load());
      }
      // The refusal comes after any first load, so for a held layer it is the reload that fails.
      if (c.refused) host().Refuse("MX_LoadTGF");
      EXPECT_FALSE(layer.Load());
      EXPECT_EQ(layer.GetCount(), 0);
      EXPECT_EQ(layer.GetFrameCount(), 0);
      EXPECT_EQ(layer.GetFrameAt(0), nullptr);
      // Nothing stays live, including the frames of the earlier successful load.
      EXPECT_EQ(host().Frames().LiveFrames(), 0u);
    }
    CheckFramesAndReset();
  }
}

using LayerSaveTest = EntryLayerTest;

TEST_F(LayerSaveTest, WritesEveryFrameBackAndKeepsFramesWithoutNewEntries) {
  host().OpenDocument({.staves = {1}, .measureCount = 2});
  // Entry 0 is C4 and entry 1 is D4 in measure 1; entry 2 is E4 in measure 2.
  Put(1, 1, 0, "C4 h D4 h | E4 w");
  MCNoteEntryLayer layer(0, 1, 1, 2);
  ASSERT_TRUE(layer.Load());
  const QXTGF2005a* frames[] = {layer.GetFrameAt(0), layer.GetFrameAt(1)};
  // C4 with displacement 4 becomes G4. E4 with -1 becomes B3: step 6, octave 4 + (-1 - 6) / 7 = 3.
  layer.GetEntryAt(0)->GetNoteAt(0)->SetDisplacement(4);
  layer.GetEntryAt(2)->GetNoteAt(0)->SetDisplacement(-1);
  host().ClearCalls();

  EXPECT_TRUE(layer.Save());
  EXPECT_EQ(host().Frames().Notate(1, 1, 2, 0), "G4 h D4 h | B3 w");
  EXPECT_EQ(host().CountCalls("MX_SaveTGF"), 2u);
  // No entry was added, so no frame is reloaded, and both frame pointers stay the same.
  EXPECT_EQ(host().CountCalls("MX_LoadTGF"), 0u);
  EXPECT_EQ(layer.GetFrameAt(0), frames[0]);
  EXPECT_EQ(layer.GetFrameAt(1), frames[1]);
  ExpectEntriesFollowFrames(layer);
  // The numbers the entries see agree with those the host stored.
  EXPECT_EQ(EntryNumbersOf(layer), StoredEntryNumbers(layer));
}

// The copies are matched with the reloaded records by index: a reload that
// answers another number of entries is not the frame that was saved, and
// the copies stay on the saved frame, unnumbered, which the merge sees.
TEST_F(LayerSaveTest, AReloadWithAnotherNumberOfEntriesKeepsTheSavedFrame) {
  host().OpenDocument({.staves = {1}, .measureCount = 2});
  Put(1, 1, 0, "C4 h D4 h");
  Put(1, 2, 0, "E4 w");
  {
    // The source is never loaded, so the clone reads the copies from the document.
    MCNoteEntryLayer source(0, 1, 1, 1);
    // Layer 0 of staff 1, starting at measure 2: the two entries of measure 1 are copied there.
    const std::unique_ptr<MCNoteEntryLayer> clone(source.CreateCloneEntries(0, 1, 2));
    ASSERT_EQ(clone->GetCount(), 2);
    const QXTGF2005a* saved = clone->GetFrameAt(0);
    const std::vector<QXENTRY> stored = host().Frames().Entries(1, 1, 0);
    // The next reload answers one record instead of two.
    host().Frames().AnswerNextReloadWith({stored.front()});

    EXPECT_TRUE(clone->Save());

    EXPECT_EQ(host().Frames().Notate(1, 2, 2, 0), "C4 h D4 h") << "the save itself went through";
    EXPECT_EQ(clone->GetFrameAt(0), saved);
    ExpectEntriesFollowFrames(*clone);
    // The copies keep number 0, as they had before the save.
    EXPECT_THAT(EntryNumbersOf(*clone), Each(0));
    EXPECT_EQ(host().Frames().LiveFrames(), 1u) << "the odd reload was given back";
  }
  CheckFramesAndReset();
}

// The host refuses to save a frame whose header was changed: here the middle
// one's, which this test restores before the frame is freed.
TEST_F(LayerSaveTest, AFailedSaveFailsTheResultButTheOtherFramesAreSaved) {
  host().OpenDocument({.staves = {1}, .measureCount = 3});
  Put(1, 1, 0, "C4 w | D4 w | E4 w");
  {
    MCNoteEntryLayer layer(0, 1, 1, 3);
    ASSERT_TRUE(layer.Load());
    for (int32_t i = 0; i < layer.GetCount(); ++i) {
      MCNote* note = layer.GetEntryAt(i)->GetNoteAt(0);
      // Adding 7 steps raises each note an octave, for example C4 to C5.
      note->SetDisplacement(static_cast<int16_t>(note->GetDisplacement() + 7));
    }
    QXTGF2005a* middle = layer.GetFrameAt(1);
    // The first header byte of the middle frame is flipped, and the host refuses to save such a
    // frame.
    const uint8_t original = middle->unread2[0];
    middle->unread2[0] = static_cast<uint8_t>(~original);
    EXPECT_FALSE(layer.Save());
    middle->unread2[0] = original;
    // The first and third measures moved up an octave, while the middle one kept D4.
    EXPECT_EQ(host().Frames().Notate(1, 1, 3, 0), "C5 w | D4 w | E5 w");
  }
  // There is exactly one problem, the changed header at save. The host is then reset directly,
  // since CheckFramesAndReset would report that problem as a failure.
  EXPECT_THAT(host().Frames().Problems(),
              ElementsAre(IsProblem(melvio_emu::FrameProblem::Kind::HeaderChanged, "MX_SaveTGF")));
  host().Reset();
}

TEST_F(LayerSaveTest, SavesEveryFrameWhenTheHostRefusesThemAll) {
  host().OpenDocument({.staves = {1}, .measureCount = 3});
  Put(1, 1, 0, "C4 w | D4 w | E4 w");
  MCNoteEntryLayer layer(0, 1, 1, 3);
  ASSERT_TRUE(layer.Load());
  host().Refuse("MX_SaveTGF");
  host().ClearCalls();
  EXPECT_FALSE(layer.Save());
  // A refusal does not stop the loop: each of the three frames is tried.
  EXPECT_EQ(host().CountCalls("MX_SaveTGF"), 3u);
}

// Staff 1 sits in slot 2: a reload passes the frame's own staff.
TEST_F(LayerSaveTest, ReloadsTheFramesWithNewEntriesSoThatTheEntriesSeeTheirNumbers) {
  host().OpenDocument({.staves = {2, 1}, .measureCount = 2});
  Put(1, 1, 0, "C4 h D4 h | E4 w");
  MCNoteEntryLayer layer(0, 1, 1, 2);
  ASSERT_TRUE(layer.Load());
  // Two blank entries go after C4 in measure 1, so only the first frame has new entries.
  ASSERT_NE(layer.InsertEntriesAfter(layer.GetEntryAt(0), 2), nullptr);
  const QXTGF2005a* second = layer.GetFrameAt(1);
  const uint16_t firstLoadId = layer.GetFrameAt(0)->firstLoadId;
  host().ClearCalls();

  EXPECT_TRUE(layer.Save());
  // Only that frame is reloaded, under its own load id, with staff 1 rather than slot 2, measure 1
  // and layer 0.
  EXPECT_THAT(ArgumentsOf("MX_LoadTGF"), ElementsAre(Arguments{firstLoadId, 1, 1, 0, 0}));
  // The second frame, which has no new entries, is the same one held before.
  EXPECT_EQ(layer.GetFrameAt(1), second);
  ExpectEntriesFollowFrames(layer);
  // The blanks read as rests between C4 and D4.
  EXPECT_THAT(PitchesOf(layer), ElementsAre("C4", "r", "r", "D4", "E4"));
  EXPECT_EQ(EntryNumbersOf(layer), StoredEntryNumbers(layer));
  // After the reload every entry has a nonzero number.
  EXPECT_THAT(EntryNumbersOf(layer), Each(Ne(0)));
}

TEST_F(LayerSaveTest, AFailedReloadKeepsTheSavedFrame) {
  host().OpenDocument({.staves = {1}, .measureCount = 1});
  Put(1, 1, 0, "C4 h D4 h");
  MCNoteEntryLayer layer(0, 1, 1, 1);
  ASSERT_TRUE(layer.Load());
  // One blank goes after D4, the last entry.
  const MCNoteEntry* added = layer.InsertEntriesAfter(layer.GetEntryAt(1), 1);
  ASSERT_NE(added, nullptr);
  const QXTGF2005a* frame = layer.GetFrameAt(0);
  // The reload that follows the save will be refused.
  host().Refuse("MX_LoadTGF");

  // The save still succeeds, and the saved frame stays held in place of a reload.
  EXPECT_TRUE(layer.Save());
  EXPECT_EQ(layer.GetFrameAt(0), frame);
  // Note counts are left unchecked, since the host may have added note records to the saved rest
  // since.
  ExpectEntriesFollowFrames(layer, false);
  EXPECT_THAT(PitchesOf(layer), ElementsAre("C4", "D4", "r"));
  EXPECT_EQ(added->GetEntryNumber(), 0);  // the kept frame has not seen the host's number
  // The host stored three entries all the same.
  EXPECT_EQ(host().Frames().Entries(1, 1, 0).size(), 3u);
}

using LayerCloneTest = EntryLayerTest;

// Staff 1 sits in slot 2 and staff 2 in slot 1.
TEST_F(LayerCloneTest, CopiesTheEntriesIntoTheNewPlace) {
  host().OpenDocument({.staves = {2, 1}, .measureCount = 8});
  // Measure 5 holds two entries, measure 6 four, measure 7 none and measure 8 one: seven in all.
  Put(1, 5, 0, "C4 h [D4 F4] h | E4 q r q. G4 e A4 q | | B4 w");
  // The destination, layer 1 of staff 2, already has an entry in each of measures 2 to 5.
  Put(2, 2, 1, "B3 w | B3 w | B3 w | B3 w");
  MCNoteEntryLayer source(0, 1, 5, 8);
  ASSERT_TRUE(source.Load());
  const std::vector<int32_t> sourceNumbers = EntryNumbersOf(source);
  host().ClearCalls();

  // Layer 1 of staff 2, starting at measure 2, so source measures 5 to 8 map to 2 to 5.
  const std::unique_ptr<MCNoteEntryLayer> clone(source.CreateCloneEntries(1, 2, 2));
  ASSERT_NE(clone, nullptr);
  EXPECT_STREQ(clone->ClassName(), "MCNoteEntryLayer");
  EXPECT_EQ(clone->GetLayer(), 1);
  EXPECT_EQ(clone->GetStaff(), 2);
  EXPECT_EQ(clone->GetFirstMeasure(), 2);
  EXPECT_EQ(clone->GetLastMeasure(), 5);
  EXPECT_TRUE(clone->GetShownLayersOnly());
  EXPECT_EQ(clone->GetFrameCount(), 4);
  EXPECT_THAT(PitchesOf(*clone), ElementsAre("C4", "[D4 F4]", "E4", "r", "G4", "A4", "B4"));
  ExpectEntriesFollowFrames(*clone);
  std::vector<int16_t> measures;
  for (int32_t i = 0; i < clone->GetCount(); ++i) measures.push_back(clone->GetEntryAt(i)->GetMeasure());
  // The empty measure 7 maps to measure 4, so no entry stands there.
  EXPECT_THAT(measures, ElementsAre(2, 2, 3, 3, 3, 3, 5));
  // The copies stay unnumbered until they are saved.
  EXPECT_THAT(EntryNumbersOf(*clone), Each(0));
  ASSERT_NE(clone->GetFrameAt(2), nullptr);
  EXPECT_EQ(ByValue(clone->GetFrameAt(2)->entryCount), 0);  // the destination's own entry is gone
  std::vector<Arguments> loads;
  for (int16_t i = 0; i < 4; ++i) {
    // Each measure loads its destination frame (slot 1, layer 1) and its source frame (slot 2,
    // layer 0). Their order is not pinned, hence the unordered match.
    loads.push_back({0, 1, 2 + i, 1, 0});  // the destination frame
    loads.push_back({0, 2, 5 + i, 0, 0});  // the source frame, copied and given back
  }
  EXPECT_THAT(ArgumentsOf("MX_LoadTGF"), UnorderedElementsAreArray(loads));
  EXPECT_EQ(host().Frames().LiveFrames(), 8u);  // the source's four and the clone's four
  // Nothing reaches the host before Save.
  EXPECT_EQ(host().Frames().Notate(2, 2, 5, 1), "B3 w | B3 w | B3 w | B3 w");

  EXPECT_TRUE(clone->Save());
  // After the save the destination reads exactly as the source.
  EXPECT_EQ(host().Frames().Notate(2, 2, 5, 1), host().Frames().Notate(1, 5, 8, 0));
  ExpectEntriesFollowFrames(*clone);
  EXPECT_EQ(EntryNumbersOf(*clone), StoredEntryNumbers(*clone));
  EXPECT_THAT(EntryNumbersOf(*clone), Each(Ne(0)));

  // The source layer is left as it was.
  ExpectEntriesFollowFrames(source);
  // The source's numbers, both in the layer and in the host, are the ones it had before cloning.
  EXPECT_EQ(EntryNumbersOf(source), sourceNumbers);
  EXPECT_EQ(StoredEntryNumbers(source), sourceNumbers);
}

// Every byte of the source's records is copied but the entry number and the
// flags of attached details (note details, articulations, tuplets, special
// alterations and the others of the mask), which stay with the source's
// numbers.
TEST_F(LayerCloneTest, CopiesEveryByteButTheNumberAndTheDetailFlags) {
  struct Case {
    uint32_t flags;
    uint16_t flags2;
    uint32_t copiedFlags;
    uint16_t copiedFlags2;
  };
  // The first case sets every bit. The second sets bits that are all cleared in the copy except
  // NoteEntryFlag. The third sets bits that all survive the copy.
  const Case cases[] = {
      {0xFFFFFFFF, 0xFFFF, 0xFF85AB3F, 0xFFDF},
      {NoteEntryFlag | 0x00400000 | 0x00200000 | 0x00100000 | 0x00080000 | 0x00020000 | 0x00004000 | 0x00001000 |
           0x00000400 | 0x00000080 | 0x00000040,
       0x0020, NoteEntryFlag, 0x0000},
      {NoteEntryFlag | 0x00000800 | 0x00000001 | 0x01000000, 0x0010,
       NoteEntryFlag | 0x00000800 | 0x00000001 | 0x01000000, 0x0010},
  };
  host().OpenDocument({.staves = {1}, .measureCount = 2});
  std::vector<QXENTRY> records;
  for (const Case& c : cases) {
    QXENTRY record = Record("[C4 E4 G4] q");
    record.entryFlags = c.flags;
    record.entryFlags2 = c.flags2;
    // A distinct stem reference per record, plus the unread bytes and the clef, so that a byte
    // dropped or taken from the wrong record would show.
    record.stemReference = static_cast<int16_t>(0x1234 + records.size());
    record.unread[0] = 0xA5;
    record.unread[1] = 0x5A;
    record.clef = 3;
    records.push_back(record);
  }
  // The three records go into measure 1 as they are, and the host numbers them.
  ASSERT_TRUE(host().Frames().PutEntries(1, 1, 0, records).ok());
  const std::vector<QXENTRY> stored = host().Frames().Entries(1, 1, 0);
  ASSERT_EQ(stored.size(), 3u);
  // The stored numbers are nonzero, so the zeroed number in the copy is visible.
  ASSERT_THAT(std::vector<int32_t>({ByValue(stored[0].entryNumber), ByValue(stored[2].entryNumber)}), Each(Ne(0)));

  MCNoteEntryLayer source(0, 1, 1, 1);  // the copies are taken from the document
  // Copied into measure 2 of the same staff and layer.
  const std::unique_ptr<MCNoteEntryLayer> clone(source.CreateCloneEntries(0, 1, 2));
  ASSERT_NE(clone, nullptr);
  ASSERT_EQ(clone->GetCount(), 3);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // The expected copy is the stored record with number zero and the case's flag words.
    QXENTRY expected = stored[i];
    expected.entryNumber = 0;
    expected.entryFlags = cases[i].copiedFlags;
    expected.entryFlags2 = cases[i].copiedFlags2;
    const QXENTRY* copy = clone->GetEntryAt(static_cast<int32_t>(i))->GetRecord();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(SameBytes(*copy, expected));
    EXPECT_EQ(ByValue(copy->entryFlags), cases[i].copiedFlags);
    EXPECT_EQ(ByValue(copy->entryFlags2), cases[i].copiedFlags2);
  }
}

// The clone is made with shownLayersOnly and asks about the source's layer
// index, whatever the source layer was loaded with.
TEST_F(LayerCloneTest, AHiddenSourceLayerGivesAnEmptyClone) {
  host().OpenDocument({.staves = {1}, .measureCount = 4});
  Put(1, 1, 1, "C4 w | D4 w");
  Put(1, 3, 0, "E4 w | F4 w");
  host().Frames().ShowLayer(1, false);
  // Loaded with every layer, so the source itself holds both entries of the hidden layer 1.
  MCNoteEntryLayer source(1, 1, 1, 2);
  source.SetShownLayersOnly(false);
  ASSERT_TRUE(source.Load());
  ASSERT_EQ(source.GetCount(), 2);
  host().ClearCalls();

  // The clone asks about layer 1, the source's index, under shown layers only, so it copies
  // nothing.
  const std::unique_ptr<MCNoteEntryLayer> clone(source.CreateCloneEntries(0, 1, 3));
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->GetCount(), 0);
  EXPECT_TRUE(clone->GetShownLayersOnly());
  EXPECT_EQ(clone->GetLayer(), 0);
  EXPECT_EQ(clone->GetFirstMeasure(), 3);
  EXPECT_EQ(clone->GetLastMeasure(), 4);
  for (int32_t i = 0; i < clone->GetFrameCount(); ++i) EXPECT_EQ(clone->GetFrameAt(i), nullptr) << i;
  // No frame was loaded at all, for the source or for the destination.
  EXPECT_EQ(host().CountCalls("MX_LoadTGF"), 0u);
  EXPECT_TRUE(clone->Save());
  // Saving the empty clone leaves measures 3 and 4 as they were.
  EXPECT_EQ(host().Frames().Notate(1, 3, 4, 0), "E4 w | F4 w");
}

// The document has 4 measures and staves 1 and 2; staff 9 is none of its.
TEST_F(LayerCloneTest, AFrameTheHostRefusesLeavesNoFrameBehind) {
  struct Case {
    const char* what;
    int16_t sourceStaff;
    int16_t sourceFirst;
    int16_t sourceLast;
    int16_t staff;
    int16_t firstMeasure;
    // The copies a clone that keeps its frames holds: those of the source
    // measures that loaded, the frame of a measure whose source failed being
    // left empty.
    std::vector<std::string> copied;
  };
  const Case cases[] = {
      {"destination staff missing", 1, 1, 2, 9, 1, {}},
      {"destination past the document's end", 1, 1, 2, 2, 4, {}},
      {"source staff missing", 9, 1, 2, 2, 1, {}},
      {"source past the document's end", 1, 3, 5, 2, 1, {"E4", "F4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host().OpenDocument({.staves = {1, 2}, .measureCount = 4});
    Put(1, 1, 0, "C4 w | D4 w | E4 w | F4 w");
    Put(2, 1, 0, "B3 w | B3 w | B3 w | B3 w");
    {
      MCNoteEntryLayer source(0, c.sourceStaff, c.sourceFirst, c.sourceLast);
      const std::unique_ptr<MCNoteEntryLayer> clone(source.CreateCloneEntries(0, c.staff, c.firstMeasure));
      ASSERT_NE(clone, nullptr);
      size_t framesHeld = 0;
      for (int32_t i = 0; i < clone->GetFrameCount(); ++i) framesHeld += clone->GetFrameAt(i) != nullptr ? 1u : 0u;
      // Live frames match the clone's non-null frames, so no frame loaded for a failed measure
      // stays live.
      EXPECT_EQ(host().Frames().LiveFrames(), framesHeld);
      // A clone holding no frames has no entries; otherwise its entries are the copied ones.
      if (clone->GetFrameCount() == 0) {
        EXPECT_EQ(clone->GetCount(), 0);
      } else {
        EXPECT_THAT(PitchesOf(*clone), ElementsAreArray(c.copied));
        ExpectEntriesFollowFrames(*clone);
      }
    }
    CheckFramesAndReset();
  }
}

TEST_F(LayerCloneTest, CopyEntriesReplacesTheTargetsEntries) {
  struct Case {
    const char* source;
    const char* target;
  };
  // A full source, a source copied over an empty target, and an empty source that empties the
  // target.
  const Case cases[] = {
      {"C4 q [D4 F4] q r h", "E4 h G4 h"},
      {"C4 w", ""},
      {"", "E4 q F4 q G4 h"},
  };
  host().OpenDocument({.staves = {1}, .measureCount = 2});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " over " + c.target);
    Put(1, 1, 0, c.source);
    Put(1, 2, 0, c.target);
    // Raw frames for measures 1 and 2 of layer 0, held outside any collection and freed by hand
    // below.
    QXTGF2005a* source = MX_LoadTGF(0, 1, 1, 0, 1, TargetMelvioVersion);
    QXTGF2005a* target = MX_LoadTGF(0, 1, 2, 0, 1, TargetMelvioVersion);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
    const std::vector<QXENTRY> sourceRecords = EntriesOf(source);
    MCNoteEntries collection;
    collection._CopyEntries(source, target);
    // _CopyEntries works only on the frames, so the collection gains no entries.
    EXPECT_EQ(collection.GetCount(), 0);
    const std::vector<QXENTRY> sourceAfter = EntriesOf(source);
    ASSERT_EQ(sourceAfter.size(), sourceRecords.size());
    // The source's records are left byte for byte as they were.
    for (size_t i = 0; i < sourceAfter.size(); ++i) EXPECT_TRUE(SameBytes(sourceAfter[i], sourceRecords[i])) << i;
    const std::vector<QXENTRY> copies = EntriesOf(target);
    ASSERT_EQ(copies.size(), sourceRecords.size());
    for (size_t i = 0; i < copies.size(); ++i) {
      QXENTRY expected = sourceRecords[i];
      // Each copy equals its source record except that its entry number is 0.
      expected.entryNumber = 0;
      EXPECT_TRUE(SameBytes(copies[i], expected)) << i;
    }
    // MX_SaveTGF answers 1 when it has saved the frame.
    ASSERT_EQ(MX_SaveTGF(target, TargetMelvioVersion), 1);
    EXPECT_EQ(host().Frames().Notate(1, 2, 2, 0), host().Frames().Notate(1, 1, 1, 0));
    MX_FreeTGF(source, TargetMelvioVersion);
    MX_FreeTGF(target, TargetMelvioVersion);
  }
}

TEST_F(LayerCloneTest, CopyEntriesLeavesANullFrameAlone) {
  host().OpenDocument({.staves = {1}, .measureCount = 1});
  Put(1, 1, 0, "C4 h D4 h");
  QXTGF2005a* frame = MX_LoadTGF(0, 1, 1, 0, 1, TargetMelvioVersion);
  ASSERT_NE(frame, nullptr);
  const std::vector<QXENTRY> before = EntriesOf(frame);
  host().ClearCalls();
  MCNoteEntries collection;
  // A null frame on either side returns before any host call, and the other frame is left
  // unchanged.
  collection._CopyEntries(nullptr, frame);
  collection._CopyEntries(frame, nullptr);
  EXPECT_THAT(host().Calls(), IsEmpty());
  const std::vector<QXENTRY> after = EntriesOf(frame);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) EXPECT_TRUE(SameBytes(after[i], before[i])) << i;
  MX_FreeTGF(frame, TargetMelvioVersion);
}

// A source frame whose header the host got wrong gives nothing to copy: the
// target is emptied, and nothing is read from the bad frame.
TEST_F(LayerCloneTest, CopyEntriesFromAFrameWithoutUsableEntriesEmptiesTheTarget) {
  host().OpenDocument({.staves = {1}, .measureCount = 1});
  QXENTRY poisoned[1];
  // Filled with a nonzero byte, so the array holds no valid record.
  std::memset(poisoned, 0xDB, sizeof poisoned);
  const struct {
    const char* name;
    QXENTRY* entries;
    int16_t entryCount;
  } cases[] = {
      {"a negative entry count", poisoned, -3},
      {"entries counted but no array", nullptr, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Put(1, 1, 0, "C4 h D4 h");
    QXTGF2005a* target = MX_LoadTGF(0, 1, 1, 0, 1, TargetMelvioVersion);
    ASSERT_NE(target, nullptr);
    // A frame built here rather than by the host, with only its entry fields set.
    QXTGF2005a damaged{};
    damaged.entries = c.entries;
    damaged.entryCount = c.entryCount;
    MCNoteEntries collection;
    collection._CopyEntries(&damaged, target);
    // The target ends with no entries.
    EXPECT_EQ(ByValue(target->entryCount), 0);
    MX_FreeTGF(target, TargetMelvioVersion);
  }
}

using CloneTupletsTest = EntryLayerTest;

// Measure 1 has tuplets at entry 0 (a nested one: k = 0 and 1), measure 2 at
// entry 7. The copies' numbers lie above 65535, so a key squeezed into 16
// bits would name other entries.
TEST_F(CloneTupletsTest, GivesTheCopiesTheSourcesTupletsUnderTheirNumbers) {
  host().OpenDocument({.staves = {1}, .measureCount = 4});
  // Measure 1 has C4, D4 and E4 in the inner tuplet, then D4, E4, F4 and the rest, for seven
  // entries. Measure 2 has three triplet quarters and a rest, four more: eleven.
  Put(1, 1, 0, "3:2{3:2{C4 s D4 s E4 s} D4 e E4 e} F4 q r h | 3:2{C4 q D4 q E4 q} r h");
  MCNoteEntryLayer source(0, 1, 1, 2);
  ASSERT_TRUE(source.Load());
  ASSERT_EQ(source.GetCount(), 11);
  // Copied into measures 3 and 4, then saved so that the copies get their numbers.
  const std::unique_ptr<MCNoteEntryLayer> clone(source.CreateCloneEntries(0, 1, 3));
  ASSERT_NE(clone, nullptr);
  ASSERT_TRUE(clone->Save());
  const int32_t first = clone->GetEntryAt(0)->GetEntryNumber();
  const int32_t eighth = clone->GetEntryAt(7)->GetEntryNumber();
  // The first copy's number does not fit in 16 bits.
  ASSERT_GT(first, 65535);
  // Cleared so that only the record writes of CloneTuplets are seen.
  host().Records().ClearRequests();

  EXPECT_TRUE(clone->CloneTuplets(&source));
  std::vector<RecordKey> keys;
  for (const melvio_emu::RecordRequest& request : host().Records().Requests()) {
    EXPECT_EQ(request.function, "MX_SaveQData");
    EXPECT_EQ(request.tag, melvio_emu::TupletTag);
    EXPECT_EQ(request.size, 30);
    keys.push_back(request.key);
  }
  // There is one write per tuplet definition, keyed by the copy's full number and k: two for the
  // first entry and one for entry 7.
  EXPECT_THAT(keys, ElementsAre(RecordKey::Entry(first, 0), RecordKey::Entry(first, 1), RecordKey::Entry(eighth, 0)));
  for (int32_t i = 0; i < clone->GetCount(); ++i) {
    // The start flag is set on entries 0 and 7 only.
    EXPECT_EQ((clone->GetEntryAt(i)->GetEntryFlags() & TupletStartFlag) != 0, i == 0 || i == 7) << i;
  }
  const std::vector<QXENTRY> sourceRecords = host().Frames().Entries(1, 1, 0);
  const std::vector<QDTTuplet2005> expected = host().Frames().TupletsOf(sourceRecords[0]);
  ASSERT_EQ(expected.size(), 2u);
  for (int16_t k = 0; k < 2; ++k) {
    const melvio_emu::RecordBytes* stored =
        host().Records().FindRecord(melvio_emu::TupletTag, RecordKey::Entry(first, k));
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->size(), 30u);
    // The 30 stored bytes equal the source's definitions.
    EXPECT_EQ(std::memcmp(stored->data(), &expected[static_cast<size_t>(k)], 30), 0) << k;
  }

  ASSERT_TRUE(clone->Save());
  // After saving, measures 3 and 4 read as measures 1 and 2.
  EXPECT_EQ(host().Frames().Notate(1, 3, 4, 0), host().Frames().Notate(1, 1, 2, 0));
}

TEST_F(CloneTupletsTest, RefusesLayersOfDifferentSizesAndChangesNothing) {
  host().OpenDocument({.staves = {1}, .measureCount = 2});
  Put(1, 1, 0, "3:2{C4 e D4 e E4 e} F4 q G4 e A4 e B4 h");  // 7 entries, a tuplet at the first
  Put(1, 2, 0, "C4 q D4 q E4 q F4 s G4 s A4 e");            // 6 entries
  MCNoteEntryLayer seven(0, 1, 1, 1);
  MCNoteEntryLayer six(0, 1, 2, 2);
  ASSERT_TRUE(seven.Load());
  ASSERT_TRUE(six.Load());
  ASSERT_EQ(seven.GetCount(), 7);
  ASSERT_EQ(six.GetCount(), 6);
  // The six-entry layer's first entry is flagged too, so each direction has a tuplet to copy.
  six.GetEntryAt(0)->SetEntryFlag(TupletStartFlag, true);
  const melvio_emu::RecordSnapshot records = host().Records().Snapshot();
  host().Records().ClearRequests();
  // Each direction is refused because the entry counts differ.
  for (const auto& [layer, source] : {std::pair{&six, &seven}, std::pair{&seven, &six}}) {
    const std::vector<QXENTRY> before = EntriesOf(layer->GetFrameAt(0));
    EXPECT_FALSE(layer->CloneTuplets(source));
    const std::vector<QXENTRY> after = EntriesOf(layer->GetFrameAt(0));
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) EXPECT_TRUE(SameBytes(after[i], before[i])) << i;
  }
  EXPECT_THAT(host().Records().Requests(), IsEmpty());
  // No record write was made, and the stored records are unchanged.
  EXPECT_EQ(host().Records().Snapshot(), records);
}

// The tuplet flag of a copy follows what was stored for it, and only where
// the source entry has the flag.
TEST_F(CloneTupletsTest, ClearsTheFlagOfACopyWhoseSourceHasNoDefinition) {
  host().OpenDocument({.staves = {1}, .measureCount = 2});
  Put(1, 1, 0, "C4 q D4 q E4 h");
  MCNoteEntryLayer source(0, 1, 1, 1);
  ASSERT_TRUE(source.Load());
  source.GetEntryAt(1)->SetEntryFlag(TupletStartFlag, true);  // flagged, but nothing stored for it
  const std::unique_ptr<MCNoteEntryLayer> clone(source.CreateCloneEntries(0, 1, 2));
  ASSERT_NE(clone, nullptr);
  ASSERT_TRUE(clone->Save());
  ASSERT_EQ(clone->GetCount(), 3);
  // The copies of entries 1 and 2 are flagged after the save; the copy of entry 0 is not.
  clone->GetEntryAt(1)->SetEntryFlag(TupletStartFlag, true);
  clone->GetEntryAt(2)->SetEntryFlag(TupletStartFlag, true);
  host().Records().ClearRequests();

  EXPECT_TRUE(clone->CloneTuplets(&source));
  // Entry 0 has no flag on either side. Entry 1's flag is cleared because its source is flagged
  // but has nothing stored.
  EXPECT_EQ(clone->GetEntryAt(0)->GetEntryFlags() & TupletStartFlag, 0u);
  EXPECT_EQ(clone->GetEntryAt(1)->GetEntryFlags() & TupletStartFlag, 0u);
  EXPECT_NE(clone->GetEntryAt(2)->GetEntryFlags() & TupletStartFlag, 0u);  // its source has no flag: left alone
  // Nothing was stored, so no record was written.
  EXPECT_THAT(host().Records().Requests(), IsEmpty());
}

using FrameDurationTest = EntryLayerTest;

TEST_F(FrameDurationTest, IsTheHostsDurationOfAMeasureInTheRange) {
  host().OpenDocument({.staves = {1}, .measureCount = 4});
  // Measure 2 holds two quarters, 2 × 1024 = 2048. Measure 3 holds a triplet of eighths (3 × 512 ×
  // 2 / 3 = 1024) and a half (2048), which makes 3072.
  Put(1, 2, 0, "C4 q D4 q | 3:2{C4 e D4 e E4 e} F4 h");
  MCNoteEntryLayer layer(0, 1, 2, 3);
  ASSERT_TRUE(layer.Load());
  struct Case {
    int32_t measure;
    int32_t duration;
  };
  // Measures outside 2 to 3 give 0, and 0x10002 does not fall back to measure 2.
  const Case cases[] = {{2, 2048}, {3, 3072}, {1, 0}, {4, 0}, {0, 0}, {-1, 0}, {0x10002, 0}};
  host().ClearCalls();
  for (const Case& c : cases) EXPECT_EQ(layer.CalcFrameDuration(c.measure), c.duration) << c.measure;
  // The host is asked only about the range's two frames, in the order of the calls.
  EXPECT_THAT(ArgumentsOf("MX_GetTGFDuration"),
              ElementsAre(Arguments{AddressOf(layer.GetFrameAt(0))}, Arguments{AddressOf(layer.GetFrameAt(1))}));

  // A hidden layer has no frame to ask about.
  host().Frames().ShowLayer(1, false);
  // Layer 1 is hidden and holds no frame, so its duration is 0 without asking the host.
  Put(1, 2, 1, "C4 w");
  MCNoteEntryLayer hidden(1, 1, 2, 2);
  ASSERT_TRUE(hidden.Load());
  host().ClearCalls();
  EXPECT_EQ(hidden.CalcFrameDuration(2), 0);
  EXPECT_EQ(host().CountCalls("MX_GetTGFDuration"), 0u);
}

using LayerRegionTest = EntryLayerTest;

// Staff 1's layer over measures 1 to 3; staff 2 sits below it.
class LayerInRegionTest : public LayerRegionTest {
 protected:
  void SetUp() override {
    LayerRegionTest::SetUp();
    host().OpenDocument({.staves = {1, 2}, .measureCount = 3});
    Put(1, 1, 0, "C4 q D4 q E4 h | F4 w | G4 q A4 q B4 h");
    Put(2, 1, 0, "C5 w | C5 w | C5 w");
    // Layer 0 of staff 1 over measures 1 to 3, loaded for each test.
    layer_ = std::make_unique<MCNoteEntryLayer>(0, 1, 1, 3);
    ASSERT_TRUE(layer_->Load());
  }
  // The frames go back before the host is checked.
  void TearDown() override {
    layer_.reset();
    LayerRegionTest::TearDown();
  }

  std::unique_ptr<MCNoteEntryLayer> layer_;
};

TEST_F(LayerInRegionTest, ForEachInRegionHandsOverTheEntriesWithinTheRegion) {
  struct Case {
    const char* what;
    QREGION region;
    int32_t stopAt;  // the call (from 1) that answers false; 0 for none
    std::vector<std::string> seen;
    int32_t result;
  };
  // Staff 1 over measures 1 to 3, from 1024 in measure 1 to 1024 in measure 3.
  const QREGION cut = WithPositions(Measures(1, 1, 1, 3), 1024, 1024);
  // Every entry of the middle measure is taken. At the ends, 1024 and 2048 in measure 1 and 0 and
  // 1024 in measure 3 are in, while B4 at 2048 in measure 3 is out. In the stopped case three
  // entries are seen but the result is 2.
  const Case cases[] = {
      {"cut inside the first and last measures, both ends inclusive",
       cut,
       0,
       {"m1 s1 @1024 D4", "m1 s1 @2048 E4", "m2 s1 @0 F4", "m3 s1 @0 G4", "m3 s1 @1024 A4"},
       5},
      {"stopped by the third answer", cut, 3, {"m1 s1 @1024 D4", "m1 s1 @2048 E4", "m2 s1 @0 F4"}, 2},
      {"both staves of the middle measure", Measures(1, 2, 2, 2), 0, {"m2 s1 @0 F4"}, 1},
      {"another staff", Measures(2, 2, 1, 3), 0, {}, 0},
      {"empty", QREGION{}, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MCMusicRegion region(&c.region);
    EntryJournal journal;
    int32_t calls = 0;
    // The answer is false only on call number stopAt, so a stopAt of 0 never stops the walk.
    journal.answer = [&](MCNoteEntry&) { return ++calls != c.stopAt; };
    EXPECT_EQ(layer_->ForEachInRegion(&journal, &region), c.result);
    EXPECT_THAT(journal.seen, ElementsAreArray(c.seen));
  }
}

TEST_F(LayerInRegionTest, CreateRegionEntriesMakesLinkedShallowClones) {
  const QREGION cut = WithPositions(Measures(1, 1, 1, 3), 1024, 1024);
  MCMusicRegion region(&cut);
  std::unique_ptr<MCNoteEntries> entries(layer_->CreateRegionEntries(&region));
  ASSERT_NE(entries, nullptr);
  EXPECT_STREQ(entries->ClassName(), "MCNoteEntries");
  // C4 and B4 fall outside the cut.
  EXPECT_THAT(PitchesOf(*entries), ElementsAre("D4", "E4", "F4", "G4", "A4"));
  for (int32_t i = 0; i < entries->GetCount(); ++i) {
    SCOPED_TRACE(i);
    const auto* clone = static_cast<const MCNoteEntry*>(entries->GetItemAt(i));
    // The cut starts at D4, which is the layer's entry 1.
    const MCNoteEntry* original = layer_->GetEntryAt(i + 1);
    EXPECT_NE(clone, original);
    // Each clone is another object standing on the same record and frame as its original.
    EXPECT_EQ(clone->GetRecord(), original->GetRecord());
    EXPECT_EQ(clone->GetFrame(), original->GetFrame());
    EXPECT_EQ(clone->GetMeasure(), original->GetMeasure());
    EXPECT_EQ(clone->GetStaff(), 1);
    // Links run within the new collection and are null at its ends.
    EXPECT_EQ(clone->GetPrevious(), entries->GetItemAt(i - 1));
    EXPECT_EQ(clone->GetNext(), entries->GetItemAt(i + 1));
  }
  entries.reset();
  ExpectEntriesFollowFrames(*layer_);  // the layer's entries and links are its own

  // A default region selects nothing, and the result is an empty collection, not null.
  MCMusicRegion empty;
  const std::unique_ptr<MCNoteEntries> none(layer_->CreateRegionEntries(&empty));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->GetCount(), 0);
}

using InsertEntriesTest = EntryLayerTest;

// The frame store moves a frame's entry array on every insertion: the entries
// before the insertion point are read through their notes afterwards.
TEST_F(InsertEntriesTest, InsertsBlankEntriesAfterTheGivenOne) {
  struct Case {
    const char* what;
    int32_t after;  // the given entry's index in the layer
    int32_t count;
    int32_t slot;   // of the given entry's frame
    int64_t index;  // where the blank records go in that frame
    std::vector<std::string> pitches;
  };
  // Measure 1 holds C4, D4 and E4, and measure 2 holds F4 and G4. The frame index is one past the
  // given entry's record.
  const Case cases[] = {
      {"in the middle of a measure", 1, 2, 0, 2, {"C4", "D4", "r", "r", "E4", "F4", "G4"}},
      {"after the last entry of a measure", 2, 2, 0, 3, {"C4", "D4", "E4", "r", "r", "F4", "G4"}},
      {"after the first entry", 0, 1, 0, 1, {"C4", "r", "D4", "E4", "F4", "G4"}},
      {"after the last entry of the layer", 4, 3, 1, 2, {"C4", "D4", "E4", "F4", "G4", "r", "r", "r"}},
  };
  host().OpenDocument({.staves = {1}, .measureCount = 2});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put(1, 1, 0, "C4 q D4 q E4 h | F4 h G4 h");
    MCNoteEntryLayer layer(0, 1, 1, 2);
    ASSERT_TRUE(layer.Load());
    MCNoteEntry* given = layer.GetEntryAt(c.after);
    // The frame the insertion leaves untouched, whose record pointers must not move.
    const QXTGF2005a* otherFrame = layer.GetFrameAt(1 - c.slot);
    std::vector<const QXENTRY*> otherRecords;
    for (int32_t i = 0; i < layer.GetCount(); ++i) {
      if (layer.GetEntryAt(i)->GetFrame() == otherFrame) otherRecords.push_back(layer.GetEntryAt(i)->GetRecord());
    }
    host().ClearCalls();

    MCNoteEntry* first = layer.InsertEntriesAfter(given, c.count);
    ASSERT_NE(first, nullptr);
    // The result is the first new entry, placed right after the given one both in the layer and in
    // its links.
    EXPECT_EQ(first, layer.GetEntryAt(c.after + 1));
    EXPECT_EQ(given->GetNext(), first);
    // There is a single host insertion of count records into the given entry's frame.
    EXPECT_THAT(ArgumentsOf("MX_InsertQXENTRY"),
                ElementsAre(Arguments{AddressOf(layer.GetFrameAt(c.slot)), c.index, c.count}));
    EXPECT_THAT(PitchesOf(layer), ElementsAreArray(c.pitches));
    ExpectEntriesFollowFrames(layer);
    for (int32_t k = 0; k < c.count; ++k) {
      const MCNoteEntry* added = layer.GetEntryAt(c.after + 1 + k);
      // The new records are blank and belong to the given entry's measure and staff.
      EXPECT_TRUE(IsBlank(added->GetRecord())) << k;
      EXPECT_EQ(added->GetMeasure(), 1 + c.slot);
      EXPECT_EQ(added->GetStaff(), 1);
    }
    std::vector<const QXENTRY*> otherRecordsAfter;
    for (int32_t i = 0; i < layer.GetCount(); ++i) {
      if (layer.GetEntryAt(i)->GetFrame() == otherFrame) otherRecordsAfter.push_back(layer.GetEntryAt(i)->GetRecord());
    }
    // Records in the other frame keep their addresses.
    EXPECT_EQ(otherRecordsAfter, otherRecords);
  }
}

TEST_F(InsertEntriesTest, RefusesAForeignEntryAndACountBelowOne) {
  host().OpenDocument({.staves = {1}, .measureCount = 1});
  Put(1, 1, 0, "C4 h D4 h");
  Put(1, 1, 1, "E4 w");
  MCNoteEntryLayer layer(0, 1, 1, 1);
  MCNoteEntryLayer other(1, 1, 1, 1);
  ASSERT_TRUE(layer.Load());
  ASSERT_TRUE(other.Load());
  // A separate entry on the layer's own first record and frame. The layer refuses it, so
  // membership goes by the entry object, not by its record.
  MCNoteEntry lookalike(layer.GetEntryAt(0)->GetRecord(), layer.GetFrameAt(0));
  struct Case {
    const char* what;
    MCNoteEntry* entry;
    int32_t count;
  };
  const Case cases[] = {
      {"no entry", nullptr, 1},
      {"an entry of another layer", other.GetEntryAt(0), 1},
      {"an entry on one of the layer's records", &lookalike, 1},
      {"count 0", layer.GetEntryAt(0), 0},
      {"count -1", layer.GetEntryAt(0), -1},
  };
  host().ClearCalls();
  // Each case is refused with null.
  for (const Case& c : cases) EXPECT_EQ(layer.InsertEntriesAfter(c.entry, c.count), nullptr) << c.what;
  // No host insertion was attempted, and both layers keep their entries.
  EXPECT_EQ(host().CountCalls("MX_InsertQXENTRY"), 0u);
  EXPECT_THAT(PitchesOf(layer), ElementsAre("C4", "D4"));
  EXPECT_THAT(PitchesOf(other), ElementsAre("E4"));
}

}  // namespace
