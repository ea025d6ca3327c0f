// Parts: listing the current document's parts, and the walk that visits each
// as the current part, read back from the emulated host's current part.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "emulator/melvio_emulator.h"
#include "framework/score.h"
#include "hostbridge/host_binding.h"
#include "tests/support/emulated_host.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class PartsTest : public EmulatedHostTest {
 protected:
  static int16_t CurrentPart() { return host().CurrentDocument()->CurrentPart(); }

  static std::vector<int16_t> IDs(const MCParts& parts) {
    std::vector<int16_t> ids;
    for (int32_t index = 0; index < parts.GetCount(); ++index) {
      ids.push_back(dynamic_cast<MCPart*>(parts.GetItemAt(index))->GetPartID());
    }
    return ids;
  }

  // Walks the parts, recording {part, host's current part, saved part} for
  // each visit; the handler answers false on the visit numbered stopAt (from
  // 1; 0 for never) and first makes part switchTo current when it is not -1.
  class Recorder : public MCIteratorHandler {
   public:
    Recorder(int stopAt, int16_t switchTo) : stopAt_(stopAt), switchTo_(switchTo) {}
    bool OnElement(__MCBase* item) override {
      auto& part = dynamic_cast<MCPart&>(*item);
      seen.push_back({part.GetPartID(), CurrentPart(), part.GetSavedPartID()});
      if (switchTo_ != -1) host().CurrentDocument()->SetCurrentPart(switchTo_);
      return static_cast<int>(seen.size()) != stopAt_;
    }
    std::vector<std::vector<int16_t>> seen;

   private:
    int stopAt_;
    int16_t switchTo_;
  };
};

TEST_F(PartsTest, LoadAllListsTheScoreThenEachLinkedPart) {
  const struct {
    int16_t linkedParts;
    bool nextRefused;  // the host answers 0 for every next part
    std::vector<int16_t> expected;
  } cases[] = {
      {0, false, {0}},
      {3, false, {0, 1, 2, 3}},
      // A host that keeps answering a part already listed ends the list.
      {3, true, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.linkedParts);
    host().Reset();
    host().OpenDocument({.staves = {1}, .partCount = c.linkedParts});
    if (c.nextRefused) host().Refuse("MX_GetNextPartID");
    MCParts parts(TargetMelvioVersion);
    parts.LoadAll();
    parts.LoadAll();
    EXPECT_EQ(IDs(parts), c.expected);
    EXPECT_EQ(dynamic_cast<MCPart*>(parts.GetItemAt(0))->GetSavedPartID(), -1);
  }
}

TEST_F(PartsTest, WithoutADocumentOnlyTheScoreIsListed) {
  MCParts parts(TargetMelvioVersion);
  parts.LoadAll();
  EXPECT_THAT(IDs(parts), ElementsAre(0));
  EXPECT_STREQ(parts.GetItemAt(0)->ClassName(), "MCPart");
}

TEST_F(PartsTest, EachPartIsVisitedAsTheCurrentOneWithoutAnEdit) {
  const struct {
    int stopAt;
    int16_t switchTo;
    int32_t result;
    std::vector<std::vector<int16_t>> seen;
  } cases[] = {
      {0, -1, 3, {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}}},
      {1, -1, 0, {{0, 0, 1}}},
      {2, -1, 1, {{0, 0, 1}, {1, 1, 1}}},
      // A handler that changes the current part has it changed back.
      {0, 2, 3, {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "stop at " << c.stopAt << ", switch to " << c.switchTo);
    host().Reset();
    host().OpenDocument({.staves = {1}, .partCount = 2});
    host().CurrentDocument()->SetCurrentPart(1);
    MCParts parts(TargetMelvioVersion);
    parts.LoadAll();

    Recorder recorder(c.stopAt, c.switchTo);
    EXPECT_EQ(parts.ForEachWithScope(&recorder), c.result);
    EXPECT_EQ(recorder.seen, c.seen);
    EXPECT_EQ(CurrentPart(), 1);
    EXPECT_EQ(dynamic_cast<MCPart*>(parts.GetItemAt(1))->GetSavedPartID(), -1);
    EXPECT_THAT(host().Edits(), IsEmpty());
  }
}

TEST_F(PartsTest, APartTheHostDoesNotSwitchToIsSkipped) {
  host().OpenDocument({.staves = {1}, .partCount = 3});
  MCParts parts(TargetMelvioVersion);
  parts.LoadAll();
  // A document with fewer parts becomes current: parts 2 and 3 are not its.
  host().OpenDocument({.staves = {1}, .partCount = 1});
  host().CurrentDocument()->SetCurrentPart(1);

  Recorder recorder(0, -1);
  EXPECT_EQ(parts.ForEachWithScope(&recorder), 2);
  EXPECT_EQ(recorder.seen, (std::vector<std::vector<int16_t>>{{0, 0, 1}, {1, 1, 1}}));
  EXPECT_EQ(CurrentPart(), 1);
  EXPECT_EQ(parts.ForEachWithScope(nullptr), 0);
}

}  // namespace
