// CREATE on a host that lacks a function the merge needs (LACKING_FUNCTION,
// left out of this program's emulated host): nothing is written, and the
// message names the function.
#include "tests/faults/refusing_host.h"

namespace {

using namespace refusing_host;

TEST_F(RefusingHostTest, AHostLackingAFunctionTheMergeNeedsChangesNothingAndSaysSo) {
  BuildScore(false);
  const Document before = Document::Capture();

  const CreateRun run = Create(std::nullopt);

  EXPECT_EQ(run.result, 0);
  ASSERT_EQ(run.alerts.size(), 1u);
  EXPECT_EQ(run.alerts[0].caption, CreateErrorTitle);
  // Every stretch that matches takes the source's articulations, so each of
  // them needs every one of these functions.
  EXPECT_EQ(run.alerts[0].text,
            "9 stretches of the destination were left as they were: the host lacks " LACKING_FUNCTION ".");
  EXPECT_TRUE(run.after.SameCells(before));
  EXPECT_TRUE(run.after.records == before.records) << "data records changed";
  for (const FrameProblem& problem : run.problems) ADD_FAILURE() << problem.text;
  // Nothing was attempted: the lack is found before the first write.
  EXPECT_EQ(host().CountCalls("MX_SaveTGF"), 0u);
}

}  // namespace
