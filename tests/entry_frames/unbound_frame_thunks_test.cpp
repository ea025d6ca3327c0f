// The frame thunks on an emulated host that lacks the frame functions: they
// still count and clean, and answer 0 (null for a load) without a host to
// forward to.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hostbridge/entry_frames.h"
#include "hostbridge/host_functions.h"
#include "tests/support/emulated_host.h"
#include "tests/support/entry_frames.h"

namespace {

using ::testing::IsEmpty;

constexpr uint32_t Version = TargetMelvioVersion;

using UnboundFrameThunksTest = EmulatedHostTest;

TEST_F(UnboundFrameThunksTest, LoadsAndFreesAreCountedAndAnswerNothing) {
  host().OpenDocument({{1}, 1});
  const int32_t before = LoadedTGFCounter;
  EXPECT_EQ(MX_LoadTGF(0, 1, 1, 0, 1, Version), nullptr);
  EXPECT_EQ(LoadedTGFCounter, before + 1);
  EXPECT_EQ(MX_FreeTGF(nullptr, Version), 0);
  EXPECT_EQ(LoadedTGFCounter, before);
  EXPECT_THAT(host().Calls(), IsEmpty());
}

TEST_F(UnboundFrameThunksTest, FramesAreCleanedBeforeTheMissingFunctionAnswers) {
  QXENTRY rest{};
  FrameOnHand hand({rest, rest, rest, rest});
  EXPECT_EQ(MX_SaveTGF(&hand.frame, Version), 0);
  EXPECT_EQ(hand.entries[0].noteCount, 1);
  hand.entries[1].noteCount = 0;
  EXPECT_EQ(MX_InsertQXENTRY(&hand.frame, 0, 1, Version), 0);
  EXPECT_EQ(hand.entries[1].noteCount, 1);
  hand.entries[2].noteCount = 0;
  EXPECT_EQ(MX_DeleteQXENTRY(&hand.frame, 0, 1, Version), 0);
  EXPECT_EQ(hand.entries[2].noteCount, 1);
  hand.entries[3].noteCount = 0;
  EXPECT_EQ(MX_ReduceEntries(&hand.frame, Version), 0);
  EXPECT_EQ(hand.entries[3].noteCount, 1);
  EXPECT_THAT(host().Calls(), IsEmpty());
}

}  // namespace
