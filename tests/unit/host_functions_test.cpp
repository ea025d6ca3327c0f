// The thunks that stand for the host's functions, and the version the
// framework passes in every host call.
#include "hostbridge/host_functions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "framework/score.h"
#include "tests/support/emulated_host.h"
#include "tests/support/host_records_matchers.h"

namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsSupersetOf;

using HostFunctionsTest = EmulatedHostTest;

// Each thunk must hand its arguments and the caller's version word to the host as given. Negative
// slots, a version with every bit set and pointer arguments show that nothing is narrowed, masked
// or replaced on the way.
TEST_F(HostFunctionsTest, ThunksPassArgumentsUnchanged) {
  host().OpenDocument({{7, 300}, 2});
  uint32_t hostValue = 0;
  QREGION selection{};
  QREGION wholeDocument{};
  // The region to select has positions inside its measures. The document's selection compares byte
  // for byte, so it matches afterwards only if every field of the record reached the host
  // unaltered.
  const QREGION wanted = WithPositions(Measures(2, 2, 1, 2), 1024, 2047);

  MX_SlotToInst(-5, 0x8001, 0x12345678);
  MX_ExecuteMenuItem(-70000, 0xFFFFFFFF);
  MX_GetCurQRegions(&hostValue, &selection, &wholeDocument, TargetMelvioVersion);
  MX_SetCurQRegion(&wanted, 0);

  // Calls are matched in order. Pointer arguments are recorded as addresses, so AddressOf checks
  // that each thunk passed the caller's own buffers.
  EXPECT_THAT(
      host().Calls(),
      ElementsAre(
          AllOf(IsCall("MX_SlotToInst", {-5, 0x8001}), Field(&melvio_emu::HostCall::version, 0x12345678u)),
          AllOf(IsCall("MX_ExecuteMenuItem", {-70000}), Field(&melvio_emu::HostCall::version, 0xFFFFFFFFu)),
          AllOf(IsCall("MX_GetCurQRegions", {AddressOf(&hostValue), AddressOf(&selection), AddressOf(&wholeDocument)}),
                Field(&melvio_emu::HostCall::version, TargetMelvioVersion)),
          AllOf(IsCall("MX_SetCurQRegion", {AddressOf(&wanted)}), Field(&melvio_emu::HostCall::version, 0u))));
  EXPECT_EQ(host().CurrentDocument()->Selection(), wanted);
}

// Two documents are opened so that the current-document and next-document answers (2) differ from
// the first document's number. Measure 2 gets a distinctive duration, so a result passed through
// unchanged is recognisable.
TEST_F(HostFunctionsTest, ThunksReturnResultsUnchanged) {
  host().OpenDocument({{1}, 1});
  melvio_emu::Document& document = host().OpenDocument({{7, 300}, 2});
  document.SetMeasureDuration(2, 0x12345678);
  uint32_t hostValue = 0;
  QREGION selection{};
  QREGION wholeDocument{};

  // In the current document {{7, 300}, 2}, slot 2 shows staff 300, so the slot-to-staff and
  // staff-to-slot answers are each other's inverse.
  EXPECT_EQ(MX_SlotToInst(2, 0, TargetMelvioVersion), 300);
  EXPECT_EQ(MX_InstToSlot(300, 0, TargetMelvioVersion), 2);
  EXPECT_EQ(MX_GetMeasureDuration(300, 2, TargetMelvioVersion), 0x12345678);
  EXPECT_EQ(MX_GetCurrentQuorinDocument(TargetMelvioVersion), 2);
  EXPECT_EQ(MX_GetNextQuorinDocument(1, TargetMelvioVersion), 2);
  // The host's return of 1 is passed through unchanged. The value written through the first
  // pointer is 2 here, the same as the current document's number. The whole document spans slots
  // 1..2 and measures 1..2.
  EXPECT_EQ(MX_GetCurQRegions(&hostValue, &selection, &wholeDocument, TargetMelvioVersion), 1);
  EXPECT_EQ(hostValue, 2u);
  EXPECT_EQ(wholeDocument, Measures(1, 2, 1, 2));
}

// Refusal is per function: a refused thunk answers 0, while an unrefused one on the same document
// still answers normally.
TEST_F(HostFunctionsTest, RefusedFunctionAnswersItsFailure) {
  host().OpenDocument({{7, 300}, 2});
  host().Refuse("MX_SlotToInst");
  host().Refuse("MX_GetMeasureDuration");
  EXPECT_EQ(MX_SlotToInst(2, 0, TargetMelvioVersion), 0);
  EXPECT_EQ(MX_GetMeasureDuration(300, 1, TargetMelvioVersion), 0);
  EXPECT_EQ(MX_InstToSlot(300, 0, TargetMelvioVersion), 2);  // only the refused ones fail
}

TEST_F(HostFunctionsTest, FrameworkPassesTargetVersionInEveryCall) {
  // Even under a host that reports another version, the records are laid out
  // for the target version, and that is what every call says.
  struct RunningVersion {
    // The guard sets the framework's running version for this test's scope, and its destructor
    // restores TargetMelvioVersion. Later tests therefore start from the target version, however
    // this one ends.
    explicit RunningVersion(uint32_t version) { SetMelvioFrameworkVersion(version); }
    ~RunningVersion() { SetMelvioFrameworkVersion(TargetMelvioVersion); }
  } const running(0x10000000);
  melvio_emu::Document& document = host().OpenDocument({{1, 2}, 4});
  document.Select(Measures(1, 2, 1, 2));
  host().Window().pageView = true;

  // The region and UI calls below together reach every host function listed at the end, so the
  // loop checks the version word on a wide spread of thunks.
  MCMusicRegion region;
  region.SetCurrentSelection();
  region.SetFullDocument();
  region.IsStaffIncluded(2);
  region.CalcDuration();
  region.SetInDocument();
  const MCUI ui(nullptr);
  ui.MenuCommand(MCUI::MENUCMD_HOST_ITEM_12106);
  ui.RedrawDocument();
  ui.IsPageView();
  ui.GetCurrentPage();
  ui.GetDocumentWindow();

  std::set<std::string> called;
  for (const melvio_emu::HostCall& call : host().Calls()) {
    // Every call must carry the fixed word 0x0F000200, not the 0x10000000 the guard set as
    // running.
    EXPECT_EQ(call.version, 0x0F000200u) << call.function;
    called.insert(call.function);
  }
  // IsSupersetOf allows the framework to make extra calls, while still requiring each listed
  // function to be reached at least once.
  EXPECT_THAT(called, IsSupersetOf({"MX_GetCurQRegions", "MX_GetCurrentQuorinDocument", "MX_SlotToInst",
                                    "MX_GetMeasureDuration", "MX_SetCurQRegion", "MX_ExecuteMenuItem", "MX_RedrawMusic",
                                    "MX_GetCurrentWindowInfo"}));
}

}  // namespace
