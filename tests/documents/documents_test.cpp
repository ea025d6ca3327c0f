// Documents: listing the open ones, their paths, and the walk that visits each
// as the current document inside a named edit, read back from the emulated
// host's current document and its record of edits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "emulator/melvio_emulator.h"
#include "framework/score.h"
#include "hostbridge/host_binding.h"
#include "hostbridge/host_functions.h"
#include "tests/support/emulated_host.h"

namespace {

using melvio_emu::EditRecord;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A handler that runs a function for each element.
class CallHandler : public MCIteratorHandler {
 public:
  explicit CallHandler(std::function<bool(__MCBase*)> onElement) : onElement_(std::move(onElement)) {}
  // The function's answer is the handler's answer, so false stops the walk.
  bool OnElement(__MCBase* item) override { return onElement_(item); }

 private:
  std::function<bool(__MCBase*)> onElement_;
};

// What a handler saw of one visit.
struct Seen {
  int16_t document;
  int16_t current;  // the host's current document
  // The saved document ID the element holds during the visit.
  int16_t saved;
  // Edits started but not yet ended at the moment of the visit.
  size_t openEdits;
  bool operator==(const Seen&) const = default;
};

// Lets gtest print a Seen in failure messages.
void PrintTo(const Seen& seen, std::ostream* out) {
  *out << "{document " << seen.document << ", current " << seen.current << ", saved " << seen.saved << ", "
       << seen.openEdits << " open edits}";
}

// The edits as name@document/depth, with "+" when ended.
std::vector<std::string> EditLog(const std::vector<EditRecord>& edits) {
  std::vector<std::string> log;
  for (const EditRecord& edit : edits) {
    // For example, an ended edit named "Tidy" on document 2 at depth 1 prints as "Tidy@2/1+".
    log.push_back(edit.name + "@" + std::to_string(edit.document) + "/" + std::to_string(edit.depth) +
                  (edit.ended ? "+" : ""));
  }
  return log;
}

class DocumentsTest : public EmulatedHostTest {
 protected:
  // Opens count documents, numbered 1..count, each with a path of its own;
  // the last opened is current.
  static void OpenDocuments(int count) {
    for (int number = 1; number <= count; ++number) {
      // Document 3 gets the path C:\Scores\score3.mlv.
      host().OpenDocument({.staves = {1}, .path = "C:\\Scores\\score" + std::to_string(number) + ".mlv"});
    }
  }

  static int16_t CurrentDocument() {
    const melvio_emu::Document* current = host().CurrentDocument();
    // Gives 0 when the host has no current document.
    return current != nullptr ? current->Number() : int16_t{0};
  }

  static size_t OpenEdits() {
    size_t open = 0;
    for (const EditRecord& edit : host().Edits()) open += edit.ended ? 0 : 1;
    return open;
  }

  static std::vector<int16_t> IDs(const MCDocuments& list) {
    std::vector<int16_t> ids;
    for (int32_t index = 0; index < list.GetCount(); ++index) {
      // Assumes every element is an MCDocument.
      ids.push_back(dynamic_cast<MCDocument*>(list.GetItemAt(index))->GetDocumentID());
    }
    return ids;
  }

  // Walks the documents, recording each visit; the handler answers false on
  // the visit numbered stopAt (from 1; 0 for never) after running extra.
  int32_t Walk(const char* editName, int stopAt = 0,
               const std::function<void(MCDocument&)>& extra = {}) {
    CallHandler handler([&](__MCBase* item) {
      auto& document = dynamic_cast<MCDocument&>(*item);
      seen.push_back({document.GetDocumentID(), CurrentDocument(), document.GetSavedDocumentID(), OpenEdits()});
      if (extra) extra(document);
      // seen.size() is at least 1 here, so stopAt 0 never matches and the walk never stops early.
      return static_cast<int>(seen.size()) != stopAt;
    });
    return documents.ForEachWithScope(&handler, editName);
  }

  // Opens count documents, makes one of them current and lists them all.
  void OpenAndList(int count, int16_t current) {
    OpenDocuments(count);
    host().SetCurrentDocument(current);
    // Lists the documents after the current one is set, so the list is a snapshot from that
    // moment.
    documents.LoadAll();
  }

  MCDocuments documents{TargetMelvioVersion};
  std::vector<Seen> seen;
};

TEST_F(DocumentsTest, LoadAllListsTheOpenDocumentsInTheHostsOrder) {
  documents.LoadAll();
  EXPECT_EQ(documents.GetCount(), 0);

  OpenDocuments(4);
  host().CloseDocument(2);
  documents.LoadAll();
  EXPECT_THAT(IDs(documents), ElementsAre(1, 3, 4));
  auto* first = dynamic_cast<MCDocument*>(documents.GetItemAt(0));
  // Before any walk, the saved document ID is 0.
  EXPECT_EQ(first->GetSavedDocumentID(), 0);
  EXPECT_EQ(first->GetVersion(), TargetMelvioVersion);
  EXPECT_STREQ(first->ClassName(), "MCDocument");

  // Loading again replaces the list.
  host().CloseDocument(4);
  documents.LoadAll();
  EXPECT_THAT(IDs(documents), ElementsAre(1, 3));
}

TEST_F(DocumentsTest, WithNoOpenDocumentTheWalkAsksTheHostNothing) {
  documents.LoadAll();
  host().ClearCalls();
  // With an empty list, neither the handler nor the host is called. The call after this shows that
  // a null handler is then accepted.
  EXPECT_EQ(Walk("Tidy"), 0);
  EXPECT_THAT(host().Calls(), IsEmpty());
  EXPECT_EQ(documents.ForEachWithScope(nullptr, "Tidy"), 0);
}

TEST_F(DocumentsTest, EachDocumentIsVisitedAsTheCurrentOneInsideItsOwnEdit) {
  OpenAndList(3, 2);

  EXPECT_EQ(Walk("Tidy"), 3);
  // Each visit sees its own document as current, with depth-1 edit open, and 2 (the document
  // current before the walk) as the saved ID. Afterwards, document 2 is current again and the
  // saved ID is back to 0.
  EXPECT_THAT(seen, ElementsAre(Seen{1, 1, 2, 1}, Seen{2, 2, 2, 1}, Seen{3, 3, 2, 1}));
  EXPECT_THAT(EditLog(host().Edits()), ElementsAre("Tidy@1/1+", "Tidy@2/1+", "Tidy@3/1+"));
  EXPECT_EQ(CurrentDocument(), 2);
  EXPECT_EQ(dynamic_cast<MCDocument*>(documents.GetItemAt(0))->GetSavedDocumentID(), 0);
  EXPECT_EQ(MelvioEditDepth, 0);
  EXPECT_THAT(host().EditProblems(), IsEmpty());
}

TEST_F(DocumentsTest, AHandlerThatStopsStillHasItsEditEndedAndTheDocumentRestored) {
  const struct {
    int stopAt;
    int32_t result;
    std::vector<std::string> edits;
  } cases[] = {
      {1, 0, {"Tidy@1/1+"}},
      {2, 1, {"Tidy@1/1+", "Tidy@2/1+"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stopAt);
    host().Reset();
    seen.clear();
    OpenAndList(3, 3);

    EXPECT_EQ(Walk("Tidy", c.stopAt), c.result);
    EXPECT_EQ(seen.size(), static_cast<size_t>(c.stopAt));
    EXPECT_EQ(EditLog(host().Edits()), c.edits);
    EXPECT_EQ(CurrentDocument(), 3);
    EXPECT_EQ(MelvioEditDepth, 0);
  }
}

TEST_F(DocumentsTest, EditsAreNamedAsAskedOrByDefaultAndNestAroundTheHandlersOwn) {
  OpenAndList(2, 2);

  // A null name gives "Plug-in Edit", and the handler's own edit nests at depth 2 inside it.
  Walk(nullptr, 0, [](MCDocument&) {
    MX_StartMelvioEdit("Inner", TargetMelvioVersion);
    MX_EndMelvioEdit(TargetMelvioVersion);
  });
  EXPECT_THAT(EditLog(host().Edits()),
              ElementsAre("Plug-in Edit@1/1+", "Inner@1/2+", "Plug-in Edit@2/1+", "Inner@2/2+"));
  EXPECT_THAT(host().EditProblems(), IsEmpty());
}

TEST_F(DocumentsTest, ADocumentClosedSinceTheListWasMadeIsSkipped) {
  OpenAndList(3, 1);
  host().CloseDocument(2);

  // Document 2 is still in the list, yet it gets no visit and no edit.
  EXPECT_EQ(Walk("Tidy"), 2);
  EXPECT_THAT(seen, ElementsAre(Seen{1, 1, 1, 1}, Seen{3, 3, 1, 1}));
  EXPECT_THAT(EditLog(host().Edits()), ElementsAre("Tidy@1/1+", "Tidy@3/1+"));
  EXPECT_EQ(CurrentDocument(), 1);
  EXPECT_EQ(dynamic_cast<MCDocument*>(documents.GetItemAt(1))->GetSavedDocumentID(), 0);
}

TEST_F(DocumentsTest, ADocumentInWhichNoEditOpensIsSkippedWithTheEditCountKept) {
  OpenAndList(2, 2);
  // Each visit asks for the current document, sets it, then starts the edit:
  // the first visit's start is the third call from here.
  host().FailCall(host().CallsReceived() + 2);

  EXPECT_EQ(Walk("Tidy"), 1);
  EXPECT_EQ(host().FailedCall(), "MX_StartMelvioEdit");
  EXPECT_THAT(seen, ElementsAre(Seen{2, 2, 2, 1}));
  EXPECT_THAT(EditLog(host().Edits()), ElementsAre("Tidy@2/1+"));
  // The document whose start failed gets no end, so the single end belongs to document 2's edit.
  EXPECT_EQ(host().CountCalls("MX_EndMelvioEdit"), 1U);
  EXPECT_EQ(CurrentDocument(), 2);
  EXPECT_EQ(MelvioEditDepth, 0);
  EXPECT_THAT(host().EditProblems(), IsEmpty());
}

TEST_F(DocumentsTest, WhatTheHandlerMakesCurrentIsUndoneAfterItsVisit) {
  OpenAndList(3, 2);

  // Visit 1 opens a document, which becomes current, and visits 2 and 3 switch to document 1. Each
  // next visit still sees its own document as current, and document 2 is current at the end.
  EXPECT_EQ(Walk("Tidy", 0,
                 [](MCDocument& document) {
                   if (document.GetDocumentID() == 1) {
                     host().OpenDocument({.staves = {1}});
                   } else {
                     host().SetCurrentDocument(1);
                   }
                 }),
            3);
  // The document opened during the walk is not in the list it walks.
  EXPECT_THAT(seen, ElementsAre(Seen{1, 1, 2, 1}, Seen{2, 2, 2, 1}, Seen{3, 3, 2, 1}));
  EXPECT_THAT(EditLog(host().Edits()), ElementsAre("Tidy@1/1+", "Tidy@2/1+", "Tidy@3/1+"));
  EXPECT_EQ(CurrentDocument(), 2);
}

TEST_F(DocumentsTest, GetPathGivesTheHostsPathAlwaysTerminated) {
  // PathSize - 1 characters plus the terminator exactly fill the buffer. Anything longer is cut to
  // that length.
  const std::string full(MCDocument::PathSize - 1, 'p');
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {"C:\\Scores\\Etude.mlv", "C:\\Scores\\Etude.mlv"},
      {"", ""},
      {full, full},
      // The host fills all 260 bytes, or would write more.
      {full + "q", full},
      {std::string(400, 'r'), std::string(MCDocument::PathSize - 1, 'r')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.size());
    host().Reset();
    host().OpenDocument({.staves = {1}, .path = c.path});
    MCDocument document(1, TargetMelvioVersion);
    EXPECT_EQ(std::string(document.GetPath()), c.expected);
  }
}

TEST_F(DocumentsTest, APathTheHostDoesNotGiveIsEmptyNotLeftOver) {
  host().OpenDocument({.staves = {1}, .path = "C:\\Scores\\Etude.mlv"});
  MCDocument document(1, TargetMelvioVersion);
  EXPECT_STREQ(document.GetPath(), "C:\\Scores\\Etude.mlv");
  host().Refuse("MX_GetDocumentPath");
  EXPECT_STREQ(document.GetPath(), "");
  // A document number the host does not have also reads as empty.
  EXPECT_STREQ(MCDocument(7, TargetMelvioVersion).GetPath(), "");
}

TEST_F(DocumentsTest, TheHostTakesAnEditEndWithoutAnOpenEditAsAProblem) {
  OpenDocuments(1);
  host_export::MX_StartMelvioEdit("Outer", TargetMelvioVersion);
  host_export::MX_StartMelvioEdit(nullptr, TargetMelvioVersion);
  // The cancel closes the nameless inner edit at depth 2, which is logged as ended and flagged
  // cancelled. The first end then closes "Outer" with 1, and the second finds no open edit,
  // returns 0 and is logged as a problem.
  host_export::MX_CancelMelvioEdit(TargetMelvioVersion);
  EXPECT_EQ(host_export::MX_EndMelvioEdit(TargetMelvioVersion), 1);
  EXPECT_EQ(host_export::MX_EndMelvioEdit(TargetMelvioVersion), 0);
  ASSERT_EQ(host().Edits().size(), 2U);
  EXPECT_THAT(EditLog(host().Edits()), ElementsAre("Outer@1/1+", "@1/2+"));
  EXPECT_TRUE(host().Edits()[1].cancelled);
  EXPECT_FALSE(host().Edits()[0].cancelled);
  EXPECT_THAT(host().EditProblems(), ElementsAre("MX_EndMelvioEdit without an open edit"));
}

}  // namespace
