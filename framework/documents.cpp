// Documents and parts: listing them, and visiting each as the host's current
// one.
#include <cstring>
#include <set>

#include "framework/score.h"
#include "hostbridge/host_functions.h"

namespace {

enum class Outcome { Skipped, Accepted, Stopped };

// Adds an element for id and each ID next gives after it, up to end. An ID
// given twice ends the list too: a host that keeps answering the same
// numbers would otherwise grow it without end.
template <class Element, class Next>
void AddListed(__MCCollection& list, int16_t id, int16_t end, uint32_t version, Next next) {
  std::set<int16_t> listed;
  while (id != end && listed.insert(id).second) {
    list.Add(new Element(id, version));
    id = next(id);
  }
}

// Visits the elements in index order, reading the count again after each
// visit, and counts those the handler accepted; a stop ends the walk.
template <class Element, class VisitOne>
int32_t WalkInScope(const __MCCollection& list, VisitOne visitOne) {
  int32_t visited = 0;
  for (int32_t index = 0; index < list.GetCount(); ++index) {
    auto* element = dynamic_cast<Element*>(list.GetItemAt(index));
    if (element == nullptr) continue;
    const Outcome outcome = visitOne(*element);
    if (outcome == Outcome::Stopped) break;
    if (outcome == Outcome::Accepted) ++visited;
  }
  return visited;
}

Outcome AskHandler(MCIteratorHandler& handler, __MCBase& element) {
  return handler.OnElement(&element) ? Outcome::Accepted : Outcome::Stopped;
}

// Whether the document is current after asking the host to make it so: its
// answer, or, from a host that cannot switch, whether it was current already.
bool MadeCurrentDocument(int16_t document, uint32_t version) {
  const bool switched = MX_SetCurrentQuorinDocument(document, version) != 0;
  if (HostHas(MX_SetCurrentQuorinDocument)) return switched;
  return MX_GetCurrentQuorinDocument(version) == document;
}

// Whether the part is current after asking the host to make it so; the
// switch has no answer of its own. A host that cannot tell its current part
// is taken to have switched.
bool MadeCurrentPart(int16_t part, uint32_t version) {
  MX_SetCurrentPartID(part, version);
  return !HostHas(MX_GetCurrentPartID) || MX_GetCurrentPartID(version) == part;
}

}  // namespace

const char* MCDocument::GetPath() {
  std::memset(path_, 0, sizeof path_);
  MX_GetDocumentPath(documentID_, path_, version_);
  // A host that fills the whole buffer leaves no terminator of its own.
  path_[PathSize - 1] = '\0';
  return path_;
}

void MCDocuments::LoadAll() {
  _Empty();
  const uint32_t version = version_;
  AddListed<MCDocument>(*this, MX_GetNextQuorinDocument(0, version), 0, version,
                        [version](int16_t id) { return MX_GetNextQuorinDocument(id, version); });
}

int32_t MCDocuments::ForEachWithScope(MCIteratorHandler* handler, const char* editName) {
  if (handler == nullptr) return 0;
  const char* name = editName != nullptr ? editName : DefaultEditName;
  return WalkInScope<MCDocument>(*this, [&](MCDocument& document) {
    const int16_t saved = MX_GetCurrentQuorinDocument(version_);
    document.savedDocumentID_ = saved;
    Outcome outcome = Outcome::Skipped;
    // A document the host cannot make current (closed since the list was
    // made) is not visited: the handler would act on another one. Nor is one
    // in which the host refuses to open the edit.
    if (MadeCurrentDocument(document.documentID_, version_) && OpenMelvioEdit(name, version_)) {
      outcome = AskHandler(*handler, document);
      MX_EndMelvioEdit(version_);
    }
    MX_SetCurrentQuorinDocument(saved, version_);
    document.savedDocumentID_ = 0;
    return outcome;
  });
}

void MCParts::LoadAll() {
  _Empty();
  const uint32_t version = version_;
  AddListed<MCPart>(*this, 0, -1, version, [version](int16_t id) { return MX_GetNextPartID(id, version); });
}

int32_t MCParts::ForEachWithScope(MCIteratorHandler* handler) {
  if (handler == nullptr) return 0;
  return WalkInScope<MCPart>(*this, [&](MCPart& part) {
    const int16_t saved = MX_GetCurrentPartID(version_);
    part.savedPartID_ = saved;
    const Outcome outcome = MadeCurrentPart(part.partID_, version_) ? AskHandler(*handler, part) : Outcome::Skipped;
    MX_SetCurrentPartID(saved, version_);
    part.savedPartID_ = -1;
    return outcome;
  });
}
