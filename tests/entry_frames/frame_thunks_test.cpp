// The frame thunks against the emulated host: the frame counter, and the
// normalisation the host sees before it reads a frame back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hostbridge/entry_frames.h"
#include "hostbridge/host_functions.h"
#include "tests/support/emulated_host.h"
#include "tests/support/entry_frames.h"
#include "tests/support/host_records_matchers.h"

namespace {

using melvio_emu::FrameProblem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr uint32_t Version = TargetMelvioVersion;

class FrameThunksTest : public EmulatedHostTest {
 protected:
  void SetUp() override {
    EmulatedHostTest::SetUp();
    // Slot 1 shows staff 2, slot 2 staff 1.
    host().OpenDocument({{2, 1}, 2});
    // Three entries (a chord, a rest and a half-note D4), so each load through slot 1, which shows
    // staff 2, finds entryCount 3, as TheHostReceivesTheFrameCleaned asserts before it edits the
    // frame.
    ASSERT_TRUE(host().Frames().PutLayer(2, 1, 0, "[C4 E4 G4] q r q D4 h").ok());
  }
};

TEST_F(FrameThunksTest, TheCounterFollowsLoadsAndFreesWhateverTheHostAnswers) {
  const int32_t before = LoadedTGFCounter;
  QXTGF2005a* frame = MX_LoadTGF(0, 1, 1, 0, 1, Version);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(LoadedTGFCounter, before + 1);
  EXPECT_EQ(MX_LoadTGF(0, 9, 1, 0, 1, Version), nullptr);  // no slot 9
  // A null answer counts like a frame: the counter rises on every call to MX_LoadTGF, not on each
  // frame returned, so slot 9 still leaves it at before + 2 and the free then brings it to before
  // + 1.
  EXPECT_EQ(LoadedTGFCounter, before + 2);
  MX_FreeTGF(frame, Version);
  EXPECT_EQ(LoadedTGFCounter, before + 1);

  // A refused load still reaches the host and still counts: three MX_LoadTGF calls are recorded
  // (the loads of slot 1, slot 9 and this one) and the counter rises again although null comes
  // back.
  host().Refuse("MX_LoadTGF");
  EXPECT_EQ(MX_LoadTGF(0, 1, 1, 0, 1, Version), nullptr);
  EXPECT_EQ(LoadedTGFCounter, before + 2);
  EXPECT_EQ(host().CountCalls("MX_LoadTGF"), 3u);
}

TEST_F(FrameThunksTest, LoadAndFreeAreForwardedAsGiven) {
  // A version other than Version, so the check on the first recorded call shows the thunk hands
  // the host the caller's version unchanged.
  QXTGF2005a* frame = MX_LoadTGF(0, 1, 1, 0, 1, 0x0B000000);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(MX_FreeTGF(frame, Version), 1);
  // Only host calls are recorded, in order with their arguments; the frame pointer reaches
  // MX_FreeTGF as the same address the load returned.
  EXPECT_THAT(host().Calls(),
              ElementsAre(IsCall("MX_LoadTGF", {0, 1, 1, 0, 1}), IsCall("MX_FreeTGF", {AddressOf(frame)})));
  EXPECT_EQ(host().Calls()[0].version, 0x0B000000u);
}

// The loaded frame's first entry is given note IDs 3, 0, 3 and its rest has
// no note record: each thunk hands the host a cleaned frame.
TEST_F(FrameThunksTest, TheHostReceivesTheFrameCleaned) {
  // Each thunk is paired with the host function name its request must carry, so one loop checks
  // all four with the same frame edits.
  const struct {
    const char* function;
    std::function<int64_t(QXTGF2005a*)> call;
  } thunks[] = {
      {"MX_SaveTGF", [](QXTGF2005a* frame) { return MX_SaveTGF(frame, Version); }},
      {"MX_InsertQXENTRY", [](QXTGF2005a* frame) { return MX_InsertQXENTRY(frame, 1, 1, Version); }},
      {"MX_DeleteQXENTRY", [](QXTGF2005a* frame) { return MX_DeleteQXENTRY(frame, 2, 1, Version); }},
      {"MX_ReduceEntries", [](QXTGF2005a* frame) { return MX_ReduceEntries(frame, Version); }},
  };
  for (const auto& thunk : thunks) {
    SCOPED_TRACE(thunk.function);
    QXTGF2005a* frame = MX_LoadTGF(0, 1, 1, 0, 1, Version);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->entryCount, 3);
    // IDs 3, 0, 3 give a duplicate and a zero; the host sees 4, 5, 3, so here the later 3 is kept
    // while the zero and the earlier duplicate get 4 and 5.
    frame->entries[0].notes[0].noteID = 3;
    frame->entries[0].notes[1].noteID = 0;
    frame->entries[0].notes[2].noteID = 3;
    frame->entries[1].noteCount = 0;  // as it is until a first save
    // Cleared after the load so the single request checked below is the thunk's own.
    host().Frames().ClearRequests();

    EXPECT_EQ(thunk.call(frame), 1);
    ASSERT_EQ(host().Frames().Requests().size(), 1u);
    const melvio_emu::FrameRequest& request = host().Frames().Requests()[0];
    EXPECT_EQ(request.function, thunk.function);
    ASSERT_EQ(request.entries.size(), 3u);
    const QXENTRY& chord = request.entries[0];
    EXPECT_THAT((std::vector<int16_t>{chord.notes[0].noteID, chord.notes[1].noteID, chord.notes[2].noteID}),
                ElementsAre(4, 5, 3));
    // The ID bits of noteFlags carry the new ID too (4 shifted by 16), so the flags agree with
    // noteID.
    EXPECT_EQ(chord.notes[0].noteFlags & NoteIDBitsMask, 4u << 16);
    // The rest is sent with one added note record, marked by AddedNoteRecordFlag on the entry and
    // exactly NewNoteFlag on the note.
    EXPECT_EQ(request.entries[1].noteCount, 1);
    EXPECT_EQ(request.entries[1].entryFlags & AddedNoteRecordFlag, AddedNoteRecordFlag);
    EXPECT_EQ(ByValue(request.entries[1].notes[0].noteFlags), NewNoteFlag);
    MX_FreeTGF(frame, Version);
  }
  // The saved rest keeps its note record, and still reads as a rest.
  EXPECT_EQ(host().Frames().Entries(2, 1, 0)[1].noteCount, 1);
  EXPECT_EQ(host().Frames().Notate(2, 1, 1, 0), "[C4 E4 G4] q r q D4 h");
}

// A null frame is not looked into; the host gets it and answers.
TEST_F(FrameThunksTest, ANullFrameIsForwardedUntouched) {
  EXPECT_EQ(MX_SaveTGF(nullptr, Version), 0);
  EXPECT_EQ(MX_InsertQXENTRY(nullptr, 0, 1, Version), 0);
  EXPECT_EQ(MX_DeleteQXENTRY(nullptr, 0, 1, Version), 0);
  EXPECT_EQ(MX_ReduceEntries(nullptr, Version), 0);
  const int32_t before = LoadedTGFCounter;
  EXPECT_EQ(MX_FreeTGF(nullptr, Version), 0);
  // Freeing null still lowers the counter, so a free is counted even when there is no frame.
  EXPECT_EQ(LoadedTGFCounter, before - 1);
  EXPECT_THAT(host().Calls(), ElementsAre(IsCall("MX_SaveTGF", {0}), IsCall("MX_InsertQXENTRY", {0, 0, 1}),
                                          IsCall("MX_DeleteQXENTRY", {0, 0, 1}), IsCall("MX_ReduceEntries", {0}),
                                          IsCall("MX_FreeTGF", {0})));
  // The host logs one NullFrame problem per null call, named by its function, in call order.
  EXPECT_THAT(host().Frames().Problems(), ElementsAre(IsProblem(FrameProblem::Kind::NullFrame, "MX_SaveTGF"),
                                                      IsProblem(FrameProblem::Kind::NullFrame, "MX_InsertQXENTRY"),
                                                      IsProblem(FrameProblem::Kind::NullFrame, "MX_DeleteQXENTRY"),
                                                      IsProblem(FrameProblem::Kind::NullFrame, "MX_ReduceEntries"),
                                                      IsProblem(FrameProblem::Kind::NullFrame, "MX_FreeTGF")));
  host().Reset();
}

}  // namespace
