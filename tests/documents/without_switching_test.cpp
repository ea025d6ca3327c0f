// The document and part walks on a host that lists documents and parts but
// cannot make another one current: only the one already current is visited,
// since a handler would act on it whichever element it was given.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/documents/walk_recorder.h"
#include "tests/support/emulated_host.h"

namespace {

using ::testing::ElementsAre;

using WithoutSwitchingTest = EmulatedHostTest;

TEST_F(WithoutSwitchingTest, TheDocumentWalkVisitsTheCurrentDocumentAlone) {
  WalkRecorder recorder;
  EXPECT_EQ(WalkThreeDocuments(recorder), 1);
  EXPECT_THAT(recorder.visits, ElementsAre(WalkVisit{2, 2, 1}));
  ASSERT_EQ(host().Edits().size(), 1u);
  EXPECT_EQ(host().Edits()[0].document, 2);
  EXPECT_TRUE(host().Edits()[0].ended);
  EXPECT_EQ(MelvioEditDepth, 0);
}

TEST_F(WithoutSwitchingTest, ThePartWalkVisitsTheCurrentPartAlone) {
  host().OpenDocument({.staves = {1}, .partCount = 2});
  host().CurrentDocument()->SetCurrentPart(1);
  MCParts parts(TargetMelvioVersion);
  parts.LoadAll();
  WalkRecorder recorder;

  EXPECT_EQ(parts.ForEachWithScope(&recorder), 1);
  EXPECT_THAT(recorder.visits, ElementsAre(WalkVisit{1, 1, 0}));
}

}  // namespace
