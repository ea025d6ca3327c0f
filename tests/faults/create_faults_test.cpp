// CREATE on a host that refuses: whatever request fails, no stretch of the
// destination is left half-written and no music is lost. The representative
// CREATE is run once to count its host calls, then once more for every call,
// that call (and only it) failing; then on hosts that refuse one function
// throughout.
#include "tests/faults/refusing_host.h"

namespace {

using namespace refusing_host;
using ::testing::HasSubstr;

// Putting a stretch back must work on hosts that keep the details of removed
// entries and on those that drop them, and on hosts that hand the numbers of
// removed entries out again.
struct HostKind {
  const char* name;
  bool dropsDetails;
  bool reusesNumbers;
};

void PrintTo(const HostKind& kind, std::ostream* out) { *out << kind.name; }

class CreateFaultsTest : public RefusingHostTest, public ::testing::WithParamInterface<HostKind> {
 protected:
  void BuildScore() { RefusingHostTest::BuildScore(GetParam().dropsDetails, GetParam().reusesNumbers); }
};

TEST_P(CreateFaultsTest, NoFailingHostCallLosesMusic) {
  BuildScore();
  const Document before = Document::Capture();
  const CreateRun faultFree = Create(std::nullopt);
  ASSERT_EQ(faultFree.result, 1);
  ASSERT_TRUE(faultFree.alerts.empty());
  const uint64_t calls = calls_;
  RecordProperty("host_calls", std::to_string(calls));
  // The run must be worth the loop: stretches merged and left alone.
  const int32_t merged = CountChangedStretches(faultFree.after, before);
  ASSERT_GE(merged, 8);
  ASSERT_LT(merged, static_cast<int32_t>(DestinationStretches().size()));

  std::map<std::string, int32_t> refusalsReported;
  int32_t requestsFailed = 0;
  for (uint64_t n = 0; n < calls; ++n) {
    BuildScore();
    const CreateRun run = Create(n);
    SCOPED_TRACE("call " + std::to_string(n) + ", " + run.failedCall + " failing");
    ASSERT_FALSE(run.failedCall.empty());
    ExpectNothingLost(run, before, faultFree.after);
    if (run.result == 0) ++refusalsReported[run.failedCall];
    if (Requests.count(run.failedCall) != 0) ++requestsFailed;
    if (HasFailure()) break;  // one failing call tells the story
  }
  if (HasFailure()) return;
  RecordProperty("requests_failed", std::to_string(requestsFailed));
  // Every kind of write was among the calls, and its refusal was reported.
  for (const char* write : {"MX_SaveTGF", "MX_InsertQXENTRY", "MX_DeleteQXENTRY", "MX_SaveQData", "MX_LoadTGF"}) {
    EXPECT_GT(refusalsReported[write], 0) << write;
  }
}

// A host that refuses one request every time: every stretch that was to be
// merged is left as it was, and the one message says how many and why. A
// host that stores no details is found out before any measure is written,
// so that even one dropping the details of the entries a save removes has
// nothing to take back.
TEST_F(RefusingHostTest, AHostRefusingAFunctionThroughoutChangesNothingAndSaysSo) {
  BuildScore(false);
  const Document before = Document::Capture();
  const int32_t toMerge = CountChangedStretches(Create(std::nullopt).after, before);
  const std::string left = std::to_string(toMerge) + " stretches of the destination were left as they were: ";
  const struct {
    const char* refused;
    bool dropsDetails;
    std::string message;
  } cases[] = {
      {"MX_InsertQXENTRY", false, left + "the host refused to make the copy of the source."},
      {"MX_DeleteQXENTRY", false, left + "the host refused to make the copy of the source."},
      {"MX_SaveTGF", true, left + "the host refused to save the measures."},
      {"MX_SaveQData", false, left + "the host refused to store tuplets or articulations."},
      {"MX_SaveQData", true, left + "the host refused to store tuplets or articulations."},
      {"MX_LoadTGF", false, "Source region didn't contain any entries in layer 1."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.refused) + (c.dropsDetails ? ", dropping details" : ""));
    BuildScore(c.dropsDetails);
    host().Refuse(c.refused);

    const CreateRun run = Create(std::nullopt);

    EXPECT_EQ(run.result, 0);
    ASSERT_EQ(run.alerts.size(), 1u);
    EXPECT_EQ(run.alerts[0].caption, CreateErrorTitle);
    EXPECT_EQ(run.alerts[0].text, c.message);
    EXPECT_TRUE(run.after.SameCells(before));
    EXPECT_TRUE(run.after.records == before.records) << "data records changed";
    for (const FrameProblem& problem : run.problems) ADD_FAILURE() << problem.text;
  }
}

// Stretches left for different reasons: each reason with its count.
TEST_F(RefusingHostTest, TheMessageCountsTheStretchesLeftForEachReason) {
  BuildScore(false);
  const Document before = Document::Capture();
  host().ClearCalls();
  Create(std::nullopt);
  // The first stretch's first load: the third of a layer, after the source's
  // two measures.
  const std::vector<uint64_t> layerLoads = LayerLoadCalls();
  ASSERT_GE(layerLoads.size(), 3u);
  BuildScore(false);
  host().Refuse("MX_InsertQXENTRY");
  host().FailCall(host().CallsReceived() + layerLoads[2]);

  const CreateRun run = Create(std::nullopt);

  EXPECT_EQ(run.failedCall, "MX_LoadTGF");
  ASSERT_EQ(run.alerts.size(), 1u);
  EXPECT_EQ(run.alerts[0].text,
            "9 stretches of the destination were left as they were: the host refused to load the measures (1); "
            "the host refused to make the copy of the source (8).");
  EXPECT_TRUE(run.after.SameCells(before));
}

// The index, counted from the CREATE's first call, of the first call of the
// function after the first call of the marker; empty when there is none.
std::optional<uint64_t> FirstCallAfter(const char* marker, const char* function) {
  const std::vector<melvio_emu::HostCall>& calls = melvio_emu::Host::Instance().Calls();
  bool marked = false;
  for (size_t i = 0; i < calls.size(); ++i) {
    const std::string& called = calls[i].function;
    if (marked && called == function) return i;
    marked = marked || called == marker;
  }
  return std::nullopt;
}

// A stretch is put back (the reload after its first save is not the saved
// frame) and the host refuses a write of the put-back as well. The message
// says the stretch may be incomplete rather than that it was left as it was;
// an entry whose articulations the host dropped and would not take back is
// put back without its articulation flag.
TEST_F(RefusingHostTest, AStretchThatCannotBePutBackIsReported) {
  const struct {
    const char* refusedWhilePuttingBack;
    bool dropsDetails;
    // The first stretch afterwards; null where the host holds part of the
    // copy.
    const char* stretch;
  } cases[] = {
      {"MX_SaveTGF", false, nullptr},
      {"MX_SaveQData", true, "[C4 E4] h [D4 F4] h | [E4 G4] w"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusedWhilePuttingBack);
    BuildScore(c.dropsDetails);
    host().ClearCalls();
    host().Frames().AnswerNextReloadWith({});
    Create(std::nullopt);
    // Putting back begins with deleting what was filed for the copies.
    const std::optional<uint64_t> refused = FirstCallAfter("MX_DeleteQData", c.refusedWhilePuttingBack);
    ASSERT_TRUE(refused);
    BuildScore(c.dropsDetails);
    host().Frames().AnswerNextReloadWith({});
    host().FailCall(host().CallsReceived() + *refused);

    const CreateRun run = Create(std::nullopt);

    EXPECT_EQ(run.failedCall, c.refusedWhilePuttingBack);
    ASSERT_EQ(run.alerts.size(), 1u);
    EXPECT_EQ(run.alerts[0].text,
              "1 stretch of the destination was left as it was: the host did not give back the saved measures. The "
              "host also refused to put 1 of them back: it may be incomplete.");
    ExpectNoFlagWithoutDetail(run.after);
    if (c.stretch != nullptr) {
      EXPECT_EQ(host().Frames().Notate(1, FirstDestinationMeasure, FirstDestinationMeasure + 1, 0), c.stretch);
    }
    for (const FrameProblem& problem : run.problems) ADD_FAILURE() << problem.text;
  }
}

// The copies get their numbers from the reload after the first save; a
// reload that is not the saved frame (another number of entries) leaves them
// unnumbered, and the stretch is put back rather than left with copies that
// cannot take their tuplets and articulations.
TEST_F(RefusingHostTest, AReloadThatIsNotTheSavedFramePutsTheStretchBack) {
  BuildScore(false);
  const Document before = Document::Capture();
  const Document faultFree = Create(std::nullopt).after;
  BuildScore(false);
  host().Frames().AnswerNextReloadWith({});

  const CreateRun run = Create(std::nullopt);

  EXPECT_EQ(run.result, 0);
  ASSERT_EQ(run.alerts.size(), 1u);
  EXPECT_EQ(run.alerts[0].text,
            "1 stretch of the destination was left as it was: the host did not give back the saved measures.");
  ExpectNothingLost(run, before, faultFree);
  int32_t notMerged = 0;
  for (const Stretch& s : DestinationStretches()) {
    if (!run.after.SameStretch(faultFree, s.staff, s.first, s.layer, false)) ++notMerged;
  }
  EXPECT_EQ(notMerged, 1);
}

// A host that stores an articulation and still answers that it failed: the
// stretch is put back, the articulations written for the copies deleted. The
// first store is spared, so that the host passes the check made before the
// first write and fails once the copies are written.
TEST_P(CreateFaultsTest, AStoreReportedAsFailedIsUndoneToo) {
  BuildScore();
  const Document before = Document::Capture();
  host().Records().Refuse("MX_SaveQData", melvio_emu::ArticulationTag, melvio_emu::RecordRefusal::DoneButFailed, 1);

  const CreateRun run = Create(std::nullopt);

  EXPECT_EQ(run.result, 0);
  ASSERT_EQ(run.alerts.size(), 1u);
  EXPECT_THAT(run.alerts[0].text, HasSubstr("the host refused to store tuplets or articulations"));
  EXPECT_TRUE(run.after.SameCells(before));
  EXPECT_TRUE(run.after.records == before.records) << "data records changed";
}

// A host that keeps the details of removed entries and refuses every store
// after the check made before the first write: the stretch is put back
// without a store, its own articulations never having left the host, even
// where a copy took the number of one of its entries.
TEST_F(RefusingHostTest, AStretchPutBackWithoutStoresKeepsItsOwnDetails) {
  for (const bool reusesNumbers : {false, true}) {
    SCOPED_TRACE(reusesNumbers ? "reusing numbers" : "numbering afresh");
    BuildScore(false, reusesNumbers);
    const Document before = Document::Capture();
    host().Records().Refuse("MX_SaveQData", melvio_emu::ArticulationTag, melvio_emu::RecordRefusal::NothingDone, 1);

    const CreateRun run = Create(std::nullopt);

    ASSERT_EQ(run.alerts.size(), 1u);
    EXPECT_EQ(run.alerts[0].text,
              "9 stretches of the destination were left as they were: the host refused to store tuplets or "
              "articulations.");
    EXPECT_GT(host().CountCalls("MX_SaveTGF"), 0u) << "a stretch was written and put back";
    EXPECT_TRUE(run.after.SameCells(before));
    EXPECT_TRUE(run.after.records == before.records) << "data records changed";
    for (const FrameProblem& problem : run.problems) ADD_FAILURE() << problem.text;
  }
}

// A host that refuses every articulation store is found out before any
// measure is written, whether or not the stretch has articulations of its own
// to try the host with: nothing has to be put back.
TEST_P(CreateFaultsTest, AHostRefusingEveryArticulationStoreIsFoundBeforeAnyMeasureIsWritten) {
  BuildScore();
  const Document before = Document::Capture();
  host().Records().Refuse("MX_SaveQData", melvio_emu::ArticulationTag);

  const CreateRun run = Create(std::nullopt);

  EXPECT_EQ(run.result, 0);
  ASSERT_EQ(run.alerts.size(), 1u);
  EXPECT_EQ(run.alerts[0].text,
            "9 stretches of the destination were left as they were: the host refused to store tuplets or "
            "articulations.");
  EXPECT_EQ(host().CountCalls("MX_SaveTGF"), 0u);
  EXPECT_TRUE(run.after.SameCells(before));
  EXPECT_TRUE(run.after.records == before.records) << "data records changed";
}

INSTANTIATE_TEST_SUITE_P(Hosts, CreateFaultsTest,
                         ::testing::Values(HostKind{"KeepingDetails", false, false},
                                           HostKind{"DroppingDetailsOfRemovedEntries", true, false},
                                           HostKind{"ReusingNumbersKeepingDetails", false, true},
                                           HostKind{"ReusingNumbersDroppingDetails", true, true}),
                         [](const ::testing::TestParamInfo<HostKind>& param) { return param.param.name; });

}  // namespace
