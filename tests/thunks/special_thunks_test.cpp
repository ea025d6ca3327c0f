// The thunks that do more than forward, against the full emulated host.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hostbridge/host_functions.h"
#include "tests/support/emulated_host.h"
#include "tests/thunks/host_calls.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// MassEditDepth and MelvioEditDepth are globals that the thunks count in.
class SpecialThunksTest : public EmulatedHostTest {
 protected:
  // Both counters are zeroed before each test so that one test's starts and ends cannot shift
  // another test's expected depths.
  void SetUp() override {
    EmulatedHostTest::SetUp();
    MassEditDepth = 0;
    MelvioEditDepth = 0;
  }
};

// Below 0x0B020000 the thunk calls GetDlgItem and ShowWindow. It maps 0 to 0 and any other show,
// even -7, to 1, and answers the window system's 0. From 0x0B020000 up, it passes the call on with
// its version unchanged and answers the host's 1. So 0x0B01FFFF stays local and 0x0B020000 goes to
// the host.
TEST_F(SpecialThunksTest, ShowHideDlgItemAsksOnlyHostsFromVersion0B020000) {
  const HWND dialog = reinterpret_cast<HWND>(uintptr_t{0x51});
  const HWND control = GetDlgItem(dialog, 1040);
  // This is the one host call expected for version 0x0B020000 with show 1.
  const std::string showOnHost = CallText("MX_ShowHideDlgItem", {AddressOf(dialog), 1040, 1}, 0x0B020000);
  const struct {
    uint32_t version;
    int16_t show;
    std::vector<std::string> calls;
    int32_t result;  // the host answers 1, the window system 0
  } cases[] = {
      {0x0B01FFFF,
       1,
       {CallText("GetDlgItem", {AddressOf(dialog), 1040}, 0), CallText("ShowWindow", {AddressOf(control), 1}, 0)},
       0},
      {0x0B01FFFF,
       0,
       {CallText("GetDlgItem", {AddressOf(dialog), 1040}, 0), CallText("ShowWindow", {AddressOf(control), 0}, 0)},
       0},
      {0,
       -7,
       {CallText("GetDlgItem", {AddressOf(dialog), 1040}, 0), CallText("ShowWindow", {AddressOf(control), 1}, 0)},
       0},
      {0x0B020000, 1, {showOnHost}, 1},
      {TargetMelvioVersion, 0, {CallText("MX_ShowHideDlgItem", {AddressOf(dialog), 1040, 0}, TargetMelvioVersion)}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << std::hex << c.version << ", show " << std::dec << c.show);
    // The log is cleared for each case so that it holds only the calls of this case.
    host().ClearCalls();
    EXPECT_EQ(MX_ShowHideDlgItem(dialog, 1040, c.show, c.version), c.result);
    EXPECT_EQ(CallLog(host()), c.calls);
  }
}

// When the host is refused it answers 0. The thunk returns that 0 rather than the window system's
// answer, and it still makes exactly one host call.
TEST_F(SpecialThunksTest, ShowHideDlgItemAnswersWhatTheHostAnswers) {
  host().Refuse("MX_ShowHideDlgItem");
  EXPECT_EQ(MX_ShowHideDlgItem(nullptr, 1, 1, TargetMelvioVersion), 0);
  EXPECT_THAT(calledFunctions(), ElementsAre("MX_ShowHideDlgItem"));
}

// Versions below 0x0B000000 reach the host as 0x0B000000, and all others pass unchanged. For
// example, 0x0AFFFFFF is sent as 0x0B000000, 0x0B000001 as 0x0B000001, and 0xFFFFFFFF is not
// wrapped.
TEST_F(SpecialThunksTest, AnalyzeChordRaisesOldVersionsTo0B000000) {
  int chord = 0;
  int analysis = 0;
  int options = 0;
  const struct {
    uint32_t given;
    uint32_t passed;
  } cases[] = {{0, 0x0B000000},          {0x0A000000, 0x0B000000}, {0x0AFFFFFF, 0x0B000000},
               {0x0B000000, 0x0B000000}, {0x0B000001, 0x0B000001}, {TargetMelvioVersion, TargetMelvioVersion},
               {0xFFFFFFFF, 0xFFFFFFFF}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << std::hex << c.given);
    host().ClearCalls();
    EXPECT_EQ(MX_AnalyzeChord(&chord, &analysis, &options, c.given), 1);
    EXPECT_THAT(CallLog(host()),
                ElementsAre(CallText("MX_AnalyzeChord", {AddressOf(&chord), AddressOf(&analysis), AddressOf(&options)},
                                     c.passed)));
  }
  // Raising the version does not hide a refusal: the host's 0 comes back.
  host().Refuse("MX_AnalyzeChord");
  EXPECT_EQ(MX_AnalyzeChord(&chord, &analysis, &options, 0x0A000000), 0);
}

// Every start and end is passed on and counted, matched or not.
TEST_F(SpecialThunksTest, MassEditsAreCountedWithoutChecks) {
  int data = 0;
  // The host refuses the starts and answers 0, yet each start still adds one to the depth. The
  // count does not depend on the answer.
  host().Refuse("MX_StartMassEdit");
  EXPECT_EQ(MX_StartMassEdit(&data, nullptr, TargetMelvioVersion), 0);
  EXPECT_EQ(MassEditDepth, 1);
  EXPECT_EQ(MX_StartMassEdit(nullptr, &data, TargetMelvioVersion), 0);
  EXPECT_EQ(MassEditDepth, 2);
  // Three ends after two starts take the depth from 2 down to -1. Nothing stops the count below
  // zero, and every end still reaches the host.
  const int16_t ends[] = {3, 2, 1};
  for (const int16_t end : ends) EXPECT_EQ(MX_EndMassEdit(&data, end, TargetMelvioVersion), 1);
  EXPECT_EQ(MassEditDepth, -1);
  EXPECT_THAT(CallLog(host()), ElementsAre(CallText("MX_StartMassEdit", {AddressOf(&data), 0}, TargetMelvioVersion),
                                           CallText("MX_StartMassEdit", {0, AddressOf(&data)}, TargetMelvioVersion),
                                           CallText("MX_EndMassEdit", {AddressOf(&data), 3}, TargetMelvioVersion),
                                           CallText("MX_EndMassEdit", {AddressOf(&data), 2}, TargetMelvioVersion),
                                           CallText("MX_EndMassEdit", {AddressOf(&data), 1}, TargetMelvioVersion)));
}

TEST_F(SpecialThunksTest, NamedEditsArePassedOnAndCounted) {
  const char* const name = "Plug-in Edit";
  EXPECT_EQ(MX_StartMelvioEdit(name, TargetMelvioVersion), 1);
  EXPECT_EQ(MX_StartMelvioEdit(name, 0x0B000000), 1);
  EXPECT_EQ(MelvioEditDepth, 2);
  // From here the host refuses ends, so the 0 below comes from the host while the depth still
  // drops.
  host().Refuse("MX_EndMelvioEdit");
  EXPECT_EQ(MX_EndMelvioEdit(TargetMelvioVersion), 0);  // the host's answer
  EXPECT_EQ(MelvioEditDepth, 1);
  // A cancel is passed on to the host and lowers the depth by one, just as an end does.
  MX_CancelMelvioEdit(0x0B000000);
  EXPECT_EQ(MelvioEditDepth, 0);
  // A refused start still counts, so the depth goes back to 1.
  host().Refuse("MX_StartMelvioEdit");
  EXPECT_EQ(MX_StartMelvioEdit(name, TargetMelvioVersion), 0);
  EXPECT_EQ(MelvioEditDepth, 1);
  EXPECT_THAT(CallLog(host()), ElementsAre(CallText("MX_StartMelvioEdit", {AddressOf(name)}, TargetMelvioVersion),
                                           CallText("MX_StartMelvioEdit", {AddressOf(name)}, 0x0B000000),
                                           CallText("MX_EndMelvioEdit", {}, TargetMelvioVersion),
                                           CallText("MX_CancelMelvioEdit", {}, 0x0B000000),
                                           CallText("MX_StartMelvioEdit", {AddressOf(name)}, TargetMelvioVersion)));
}

// At a depth of 0 or below, an end answers 1 without asking the host and a cancel does nothing.
// Both leave the depth as it was.
TEST_F(SpecialThunksTest, UnmatchedEndsAndCancelsOfNamedEditsAreIgnored) {
  // Were an end passed on, the host would answer 0.
  host().Refuse("MX_EndMelvioEdit");
  for (const int32_t depth : {0, -3}) {
    SCOPED_TRACE(testing::Message() << "depth " << depth);
    // The depth is set directly to reach the unmatched state without making any host calls.
    MelvioEditDepth = depth;
    EXPECT_EQ(MX_EndMelvioEdit(TargetMelvioVersion), 1);
    MX_CancelMelvioEdit(TargetMelvioVersion);
    EXPECT_EQ(MelvioEditDepth, depth);
  }
  // The empty log proves that neither the ends nor the cancels reached the host.
  EXPECT_THAT(host().Calls(), IsEmpty());
}

}  // namespace
