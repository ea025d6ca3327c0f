// The frame thunks: the frame counter, and the normalisation of every frame
// before the host reads its entries back.
#include "hostbridge/entry_frames.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "hostbridge/host_functions.h"

int32_t LoadedTGFCounter = 0;
bool CanAddNoteRecordToRests = true;

namespace {

bool IsSharedByAnotherSlot(const QXNOTE* notes, int16_t count, int16_t slot) {
  for (int16_t other = 0; other < count; ++other) {
    if (other != slot && notes[other].noteID == notes[slot].noteID) return true;
  }
  return false;
}

void CleanEntry(QXENTRY& entry) {
  // A count outside the note array comes from a damaged record; clamping it
  // keeps every write below inside the record.
  const auto count = std::clamp<int16_t>(entry.noteCount, 0, MaxNotesPerEntry);
  entry.noteCount = count;
  QXNOTE* const notes = entry.notes;

  int32_t top = 0;
  for (int16_t slot = 0; slot < count; ++slot) top = std::max<int32_t>(top, notes[slot].noteID);
  // Of two slots with the same ID the earlier one is renumbered, after which
  // the later one no longer shares it.
  for (int16_t slot = 0; slot < count; ++slot) {
    if (notes[slot].noteID == 0 || IsSharedByAnotherSlot(notes, count, slot)) {
      notes[slot].noteID = static_cast<int16_t>(++top);
    }
  }
  for (int16_t slot = 0; slot < count; ++slot) {
    const uint32_t idBits =
        (static_cast<uint32_t>(static_cast<uint16_t>(notes[slot].noteID)) << NoteIDBitsShift) & NoteIDBitsMask;
    notes[slot].noteFlags = (notes[slot].noteFlags & ~NoteIDBitsMask) | idBits;
  }
  std::memset(static_cast<void*>(notes + count), 0, sizeof(QXNOTE) * static_cast<size_t>(MaxNotesPerEntry - count));

  if (count == 0 && CanAddNoteRecordToRests) {
    entry.entryFlags |= AddedNoteRecordFlag;
    entry.noteCount = 1;
    notes[0].noteFlags = NewNoteFlag;
  }
}

}  // namespace

void CleanTGF(QXTGF2005a* frame) {
  if (frame == nullptr || frame->entries == nullptr) return;
  for (int16_t index = 0; index < frame->entryCount; ++index) CleanEntry(frame->entries[index]);
}

QXTGF2005a* MX_LoadTGF(uint16_t first, int16_t slot, int16_t measure, int16_t layer, int16_t mode, uint32_t ver) {
  ++LoadedTGFCounter;
  return host_export::MX_LoadTGF(first, slot, measure, layer, mode, ver);
}

int32_t MX_FreeTGF(QXTGF2005a* frame, uint32_t ver) {
  --LoadedTGFCounter;
  return host_export::MX_FreeTGF(frame, ver);
}

int16_t MX_InsertQXENTRY(QXTGF2005a* frame, int16_t index, int16_t count, uint32_t ver) {
  CleanTGF(frame);
  return host_export::MX_InsertQXENTRY(frame, index, count, ver);
}

int16_t MX_DeleteQXENTRY(QXTGF2005a* frame, int16_t index, int16_t count, uint32_t ver) {
  CleanTGF(frame);
  return host_export::MX_DeleteQXENTRY(frame, index, count, ver);
}

int16_t MX_SaveTGF(QXTGF2005a* frame, uint32_t ver) {
  CleanTGF(frame);
  return host_export::MX_SaveTGF(frame, ver);
}

int32_t MX_ReduceEntries(QXTGF2005a* frame, uint32_t ver) {
  CleanTGF(frame);
  return host_export::MX_ReduceEntries(frame, ver);
}
