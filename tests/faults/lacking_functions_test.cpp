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

// Whether the host lacks one of the functions that only a merge with
// details needs: MX_LoadQData, MX_SaveQData and MX_DeleteQData.
bool LacksAFunctionForDetailsOnly() {
  const std::string lacking = LACKING_FUNCTION;
  return lacking == "MX_LoadQData" || lacking == "MX_SaveQData" || lacking == "MX_DeleteQData";
}

// The same layout without a tuplet or an articulation on either side: five
// stretches match.
const ScoreRow PlainScore[] = {
    {1, 0, 1, "C5 q. D5 e E5 q G5 q | A5 h r q B5 q"},
    {2, 0, 1, "C3 w | C3 w"},
    {1, 0, 3, "[C4 E4] h [D4 F4] h | [E4 G4] w | C4 w | C4 h r h | C4 q D4 q E4 q F4 q | G4 w"},
    {2, 0, 3, "C3 h C3 h | [C3 G3] w | D3 h. r q | E3 h F3 q G3 q | C3 w | F3 w"},
};
// An articulation on one matching stretch of staff 2, and nowhere else.
const ScoreRow DestinationArticulationScore[] = {
    PlainScore[0],
    PlainScore[1],
    PlainScore[2],
    {2, 0, 3, "C3 h C3 h | [C3 G3] w@6 | D3 h. r q | E3 h F3 q G3 q | C3 w | F3 w"},
};
// A triplet in the source, which every matching stretch takes; no
// articulations.
const ScoreRow SourceTupletScore[] = {
    {1, 0, 1, "C5 q. D5 e 3:2{E5 e F5 e G5 e} G5 q | A5 h r q B5 q"},
    PlainScore[1],
    PlainScore[2],
    PlainScore[3],
};

// A stretch needs the functions for details only where it or the source has
// tuplets or articulations: without them a host lacking those functions
// merges all the same; one lacking any other function the merge needs is
// found out before the first write.
TEST_F(RefusingHostTest, OnlyAStretchWithDetailsNeedsTheFunctionsForDetails) {
  constexpr int32_t Matching = 5;
  const struct {
    const char* name;
    std::span<const ScoreRow> score;
    int32_t stretchesWithDetails;
  } cases[] = {
      {"no details", PlainScore, 0},
      {"an articulation on one destination stretch", DestinationArticulationScore, 1},
      {"a triplet in the source", SourceTupletScore, Matching},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BuildScore(false, false, c.score);
    const Document before = Document::Capture();

    const CreateRun run = Create(std::nullopt);

    for (const FrameProblem& problem : run.problems) ADD_FAILURE() << problem.text;
    const int32_t left = LacksAFunctionForDetailsOnly() ? c.stretchesWithDetails : Matching;
    EXPECT_EQ(CountChangedStretches(run.after, before), Matching - left);
    if (left == 0) {
      EXPECT_EQ(run.result, 1);
      EXPECT_TRUE(run.alerts.empty()) << run.alerts.front().text;
      EXPECT_EQ(host().Frames().Notate(1, 3, 4, 0),
                "[C4 E4] q. [C4 E4] e [D4 F4] q [D4 F4] q | [E4 G4] h r q [E4 G4] q");
      continue;
    }
    EXPECT_EQ(run.result, 0);
    ASSERT_EQ(run.alerts.size(), 1u);
    EXPECT_EQ(run.alerts[0].text,
              std::to_string(left) +
                  (left == 1 ? " stretch of the destination was left as it was: "
                             : " stretches of the destination were left as they were: ") +
                  "the host lacks " LACKING_FUNCTION ".");
    if (left == Matching) {
      EXPECT_TRUE(run.after.SameCells(before));
      EXPECT_EQ(host().CountCalls("MX_SaveTGF"), 0u);
    }
  }
}

// A stretch that cannot be read cannot be told to need details: its refused
// load is reported as such beside the host's lack of a function for details,
// while the lack of any other function the merge needs is reported for it.
TEST_F(RefusingHostTest, ARefusedLoadIsBlamedOnALackingFunctionOnlyWhereEveryStretchNeedsIt) {
  BuildScore(false);
  host().ClearCalls();
  Create(std::nullopt);
  const std::vector<uint64_t> layerLoads = LayerLoadCalls();
  ASSERT_GE(layerLoads.size(), 3u);
  BuildScore(false);
  host().FailCall(host().CallsReceived() + layerLoads[2]);

  const CreateRun run = Create(std::nullopt);

  EXPECT_EQ(run.failedCall, "MX_LoadTGF");
  ASSERT_EQ(run.alerts.size(), 1u);
  EXPECT_EQ(run.alerts[0].text,
            LacksAFunctionForDetailsOnly()
                ? "9 stretches of the destination were left as they were: the host refused to load the measures (1); "
                  "the host lacks " LACKING_FUNCTION " (8)."
                : "9 stretches of the destination were left as they were: the host lacks " LACKING_FUNCTION ".");
}

}  // namespace
