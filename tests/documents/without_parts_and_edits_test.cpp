// The document and part walks on a host that lacks the part functions and
// the named edits: what the host holds is still visited, as the current one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/documents/walk_recorder.h"
#include "tests/support/emulated_host.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using WithoutPartsAndEditsTest = EmulatedHostTest;

// Without MX_GetNextPartID the score is the only part; without
// MX_GetCurrentPartID the host cannot say which part is current, which is no
// reason to skip it.
TEST_F(WithoutPartsAndEditsTest, ThePartWalkVisitsTheScore) {
  host().OpenDocument({.staves = {1}, .partCount = 2});
  MCParts parts(TargetMelvioVersion);
  parts.LoadAll();
  WalkRecorder recorder;

  EXPECT_EQ(parts.ForEachWithScope(&recorder), 1);
  EXPECT_THAT(recorder.visits, ElementsAre(WalkVisit{0, 0, 0}));
}

// The plug-in counts its start of an edit the host cannot open, and ends it.
TEST_F(WithoutPartsAndEditsTest, TheDocumentWalkVisitsEachDocumentWithoutAHostEdit) {
  WalkRecorder recorder;
  EXPECT_EQ(WalkThreeDocuments(recorder), 3);
  EXPECT_THAT(recorder.visits, ElementsAre(WalkVisit{1, 1, 1}, WalkVisit{2, 2, 1}, WalkVisit{3, 3, 1}));
  EXPECT_EQ(MelvioEditDepth, 0);
  EXPECT_EQ(host().CurrentDocument()->Number(), 2);
  EXPECT_THAT(host().Edits(), IsEmpty());
}

}  // namespace
