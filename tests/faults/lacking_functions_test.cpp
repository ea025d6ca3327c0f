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

// The same layout without a tuplet or an articulation on either side: five
// stretches match.
const ScoreRow PlainScore[] = {
    {1, 0, 1, "C5 q. D5 e E5 q G5 q | A5 h r q B5 q"},
    {2, 0, 1, "C3 w | C3 w"},
    {1, 0, 3, "[C4 E4] h [D4 F4] h | [E4 G4] w | C4 w | C4 h r h | C4 q D4 q E4 q F4 q | G4 w"},
    {2, 0, 3, "C3 h C3 h | [C3 G3] w | D3 h. r q | E3 h F3 q G3 q | C3 w | F3 w"},
};

// Where there are no details to read, write or take back, a host lacking
// the functions for them merges all the same; one lacking any other
// function the merge needs is found out before the first write.
TEST_F(RefusingHostTest, WithoutDetailsOnlyTheFunctionsForDetailsMayBeLacking) {
  const std::string lacking = LACKING_FUNCTION;
  const bool forDetailsOnly = lacking == "MX_LoadQData" || lacking == "MX_SaveQData" || lacking == "MX_DeleteQData";
  BuildScore(false, false, PlainScore);
  const Document before = Document::Capture();

  const CreateRun run = Create(std::nullopt);

  for (const FrameProblem& problem : run.problems) ADD_FAILURE() << problem.text;
  if (forDetailsOnly) {
    EXPECT_EQ(run.result, 1);
    EXPECT_TRUE(run.alerts.empty()) << run.alerts.front().text;
    EXPECT_EQ(host().Frames().Notate(1, 3, 4, 0), "[C4 E4] q. [C4 E4] e [D4 F4] q [D4 F4] q | [E4 G4] h r q [E4 G4] q");
    EXPECT_EQ(CountChangedStretches(run.after, before), 5);
    return;
  }
  EXPECT_EQ(run.result, 0);
  ASSERT_EQ(run.alerts.size(), 1u);
  EXPECT_EQ(run.alerts[0].text,
            "5 stretches of the destination were left as they were: the host lacks " LACKING_FUNCTION ".");
  EXPECT_TRUE(run.after.SameCells(before));
  EXPECT_EQ(host().CountCalls("MX_SaveTGF"), 0u);
}

}  // namespace
