// The thunks on an emulated host that lacks only MX_GetMaxLayers and
// MX_ShowHideDlgItem: those two fall back, every other function still binds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hostbridge/host_functions.h"
#include "tests/support/emulated_host.h"
#include "tests/thunks/host_calls.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using MissingFunctionsTest = EmulatedHostTest;

// The emulated host here lacks MX_GetMaxLayers, so the thunk answers its fallback of 4 instead of
// asking the host.
TEST_F(MissingFunctionsTest, LayersFallBackToFourWhileOtherFunctionsBind) {
  const int16_t document = host().OpenDocument({{1}, 1}).Number();
  // Were the host asked, it would answer 0 and record the call.
  host().Refuse("MX_GetMaxLayers");

  EXPECT_EQ(MX_GetMaxLayers(TargetMelvioVersion), 4);
  // An empty call log shows that the 4 came from the fallback and not from a host that would have
  // answered 0.
  EXPECT_THAT(host().Calls(), IsEmpty());

  EXPECT_EQ(MX_GetCurrentQuorinDocument(TargetMelvioVersion), document);
  EXPECT_EQ(MX_StartMelvioEdit("Plug-in Edit", TargetMelvioVersion), 1);
  EXPECT_EQ(MX_EndMelvioEdit(TargetMelvioVersion), 1);
  // The other three functions still bind and reach the host, in the order they were called.
  EXPECT_THAT(calledFunctions(), ElementsAre("MX_GetCurrentQuorinDocument", "MX_StartMelvioEdit", "MX_EndMelvioEdit"));
}

// With MX_ShowHideDlgItem missing, every version goes through GetDlgItem and ShowWindow, even
// TargetMelvioVersion, which the full host is asked for. A show of 0 maps to SW_HIDE, and any
// other value, including -1, maps to SW_SHOWNORMAL.
TEST_F(MissingFunctionsTest, DialogControlsAreShownThroughTheWindowSystem) {
  const HWND dialog = reinterpret_cast<HWND>(uintptr_t{0x51});
  // The control is looked up the same way the thunk looks it up, so its address matches the
  // ShowWindow argument the thunk sends.
  const HWND control = GetDlgItem(dialog, 1040);
  const struct {
    uint32_t version;
    int16_t show;
    int command;
  } cases[] = {{0x0B020000, 1, SW_SHOWNORMAL}, {TargetMelvioVersion, 0, SW_HIDE}, {0x0B01FFFF, -1, SW_SHOWNORMAL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << std::hex << c.version << ", show " << std::dec << c.show);
    host().ClearCalls();
    MX_ShowHideDlgItem(dialog, 1040, c.show, c.version);
    // Window-system calls carry no version, so they are recorded with 0.
    EXPECT_THAT(CallLog(host()), ElementsAre(CallText("GetDlgItem", {AddressOf(dialog), 1040}, 0),
                                             CallText("ShowWindow", {AddressOf(control), c.command}, 0)));
  }
}

}  // namespace
