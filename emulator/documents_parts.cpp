// Closing documents, the parts of a document, and the host's record of the
// named edits it was asked to open and close.
#include <string>

#include "emulator/documents.h"
#include "emulator/host.h"

namespace melvio_emu {

void Document::SetCurrentPart(int16_t part) {
  if (part >= 0 && part <= partCount_) currentPart_ = part;
}

int16_t Document::NextPartAfter(int16_t part) const {
  // With partCount_ 2, parts 0 and 1 answer 1 and 2, while part 2 (the last), a negative part or
  // one above the count answers -1.
  if (part < 0 || part >= partCount_) return -1;
  return static_cast<int16_t>(part + 1);
}

bool Host::CloseDocument(int16_t number) {
  if (FindDocument(number) == nullptr) return false;
  // Document numbers start at 1 and index documents_ from 0. The slot is emptied rather than
  // erased, so the documents after it keep their index of number - 1.
  documents_[static_cast<size_t>(number - 1)].reset();
  // Closing the current document leaves no document current (0).
  if (currentDocument_ == number) currentDocument_ = 0;
  return true;
}

void Host::StartEdit(const char* name) {
  const Document* current = CurrentDocument();
  // The depth counts the edits open with this one included, so an edit started while none is open
  // records depth 1.
  edits_.push_back(EditRecord{name != nullptr ? std::string(name) : std::string(),
                              current != nullptr ? current->Number() : int16_t{0},
                              static_cast<int32_t>(openEdits_.size() + 1), false, false});
  // openEdits_ keeps the index of the record, not a pointer to it, because edits_ may reallocate
  // as later edits are pushed.
  openEdits_.push_back(edits_.size() - 1);
}

bool Host::EndEdit(std::string_view function, bool cancel) {
  // An end or cancel with nothing open is logged as a problem under the calling function's name
  // and changes no record.
  if (openEdits_.empty()) {
    editProblems_.push_back(std::string(function) + " without an open edit");
    return false;
  }
  // The innermost open edit is the one closed, so ends pair with starts last-in, first-out.
  EditRecord& edit = edits_[openEdits_.back()];
  openEdits_.pop_back();
  edit.ended = true;
  edit.cancelled = cancel;
  return true;
}

}  // namespace melvio_emu
