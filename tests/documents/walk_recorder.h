// A handler for the document and part walks that keeps what each visit saw
// of the host: which element, which one the host had current, and how many
// named edits the plug-in had open.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "emulator/melvio_emulator.h"
#include "framework/score.h"
#include "hostbridge/host_functions.h"

struct WalkVisit {
  int16_t id;
  int16_t current;
  int32_t editDepth;
  bool operator==(const WalkVisit&) const = default;
};

inline void PrintTo(const WalkVisit& visit, std::ostream* out) {
  *out << "{" << visit.id << ", current " << visit.current << ", edit depth " << visit.editDepth << "}";
}

class WalkRecorder : public MCIteratorHandler {
 public:
  bool OnElement(__MCBase* item) override {
    melvio_emu::Document* document = melvio_emu::Host::Instance().CurrentDocument();
    if (const auto* visited = dynamic_cast<const MCDocument*>(item)) {
      visits.push_back(
          {visited->GetDocumentID(), document != nullptr ? document->Number() : int16_t{0}, MelvioEditDepth});
    } else if (const auto* part = dynamic_cast<const MCPart*>(item)) {
      visits.push_back(
          {part->GetPartID(), document != nullptr ? document->CurrentPart() : int16_t{-1}, MelvioEditDepth});
    } else {
      ADD_FAILURE() << "neither a document nor a part: " << item->ClassName();
    }
    return true;
  }

  std::vector<WalkVisit> visits;
};

// Opens three documents, makes document 2 current, and walks them all with
// the recorder under the edit name "Tidy": what the walk answers.
inline int32_t WalkThreeDocuments(WalkRecorder& recorder) {
  melvio_emu::Host& host = melvio_emu::Host::Instance();
  for (int document = 1; document <= 3; ++document) host.OpenDocument({.staves = {1}});
  host.SetCurrentDocument(2);
  MCDocuments documents(TargetMelvioVersion);
  documents.LoadAll();
  return documents.ForEachWithScope(&recorder, "Tidy");
}
