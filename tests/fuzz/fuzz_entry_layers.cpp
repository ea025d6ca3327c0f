// Entry layers and cells over frames of arbitrary bytes: entry and note
// counts, flags, positions, tuplet records whose owning entry lies anywhere
// (before the array, just past it, far past it), headers that claim a
// negative count or have no array, and a host whose every answer (refused
// loads, saves, edits that do less than asked or nothing, reloads with other
// entries, record bytes and durations) is the input's. After loading and
// after every operation the entries must be what the frames hold: linked in
// order, each on a record of a frame of its own collection. Every frame lent
// must come back exactly once (the host checks).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "framework/entries.h"
#include "hostbridge/entry_frames.h"
#include "tests/fuzz/fuzz_host.h"

namespace {

[[noreturn]] void Fail(const char* what, int32_t index) {
  std::fprintf(stderr, "entry layers, entry %d: %s\n", index, what);
  std::abort();
}

int32_t RealCount(const QXTGF2005a* frame) {
  if (frame == nullptr || frame->entries == nullptr || frame->entryCount < 0) return 0;
  return frame->entryCount;
}

// Keeps a value read, so that the reads are not optimised away.
volatile uint64_t sink = 0;
void Use(int64_t value) { sink = sink + static_cast<uint64_t>(value); }

// Everything an entry answers from its record, its notes and its frame.
void Read(MCNoteEntry* entry) {
  Use(entry->GetEntryNumber());
  Use(entry->GetMeasurePos());
  Use(entry->GetMeasure() + entry->GetStaff());
  Use(entry->IsRest() + entry->IsTied() + entry->CalcFlippable() + entry->CalcStemUp());
  Use(entry->CalcHighestDisplacement() + entry->CalcDisplacementRange() + entry->_FindUniqueNoteID());
  if (entry->GetCount() > MaxNotesPerEntry) Fail("more notes than a record holds", -1);
  for (int32_t i = 0; i < entry->GetCount(); ++i) {
    MCNote* note = entry->GetNoteAt(i);
    Use(note->GetDisplacement() + note->GetRaiseLower() + note->GetNoteID());
    Use(note->GetNoteFlags());
    if (entry->FindPitch(note) == nullptr && entry->IsNote()) Fail("a note's own pitch is not found", i);
  }
  if (const MCNote* highest = entry->FindHighestNote(nullptr)) Use(highest->GetDisplacement());
  if (const MCNote* lowest = entry->FindLowestNote()) {
    if (const MCNote* below = entry->FindHighestNote(lowest)) Use(below->GetDisplacement());
  }
  QDTTuplet2005 definition{};
  for (int16_t k = 0; k < 4; ++k) Use(entry->_GetTupletDef(k, &definition));
  std::unique_ptr<MCNotePitches> pitches(entry->CreateNotePitches());
  Use(pitches->GetCount());
}

// The entries of a layer: in the order of their frames and records, linked
// one after the other, each on a record of its frame.
void CheckLayer(MCNoteEntryLayer& layer) {
  int32_t index = 0;
  MCNoteEntry* previous = nullptr;
  for (int32_t slot = 0; slot < layer.GetFrameCount(); ++slot) {
    QXTGF2005a* frame = layer.GetFrameAt(slot);
    for (int32_t record = 0; record < RealCount(frame); ++record, ++index) {
      MCNoteEntry* entry = layer.GetEntryAt(index);
      if (entry == nullptr) Fail("a record of a frame has no entry", index);
      if (entry->GetFrame() != frame || entry->GetRecord() != &frame->entries[record]) {
        Fail("an entry is not on its frame's record", index);
      }
      if (entry->GetPrevious() != previous || (previous != nullptr && previous->GetNext() != entry)) {
        Fail("an entry is not linked to the one before", index);
      }
      Read(entry);
      previous = entry;
    }
  }
  if (index != layer.GetCount()) Fail("the layer has entries on no record", index);
  if (previous != nullptr && previous->GetNext() != nullptr) Fail("the last entry has a next", index);
}

MCNoteEntry* SomeEntry(FuzzedDataProvider& input, MCNoteEntryLayer& layer) {
  if (layer.GetCount() == 0) return nullptr;
  return layer.GetEntryAt(input.ConsumeIntegralInRange<int32_t>(0, layer.GetCount() - 1));
}

void EditEntry(FuzzedDataProvider& input, MCNoteEntryLayer& layer) {
  MCNoteEntry* entry = SomeEntry(input, layer);
  MCNoteEntry* other = SomeEntry(input, layer);
  if (entry == nullptr) return;
  switch (input.ConsumeIntegralInRange(0, 8)) {
    case 0:
      if (MCNote* note = entry->AddNewNote()) note->SetDisplacement(input.ConsumeIntegral<int16_t>());
      break;
    case 1:
      if (entry->GetCount() > 0) {
        entry->DeleteNote(entry->GetNoteAt(input.ConsumeIntegralInRange<int32_t>(0, entry->GetCount() - 1)));
      }
      break;
    case 2:
      entry->MakeRest();
      break;
    case 3:
      entry->TieAll(input.ConsumeBool());
      break;
    case 4:
      entry->CopyNotes(other);
      break;
    case 5:
      entry->AddPitches(other);
      break;
    case 6:
      entry->CacheArticulations();
      break;
    case 7:
      entry->AddArticulations(other, input.ConsumeBool());
      break;
    default:
      if (other != nullptr && other->GetCount() > 0) entry->CopyNote(other->GetNoteAt(0));
      break;
  }
}

void Clone(FuzzedDataProvider& input, MCNoteEntryLayer& layer) {
  std::unique_ptr<MCNoteEntryLayer> clone(layer.CreateCloneEntries(input.ConsumeIntegralInRange<int16_t>(0, 3),
                                                                   input.ConsumeIntegralInRange<int16_t>(1, 3),
                                                                   input.ConsumeIntegralInRange<int16_t>(1, 9)));
  CheckLayer(*clone);
  if (input.ConsumeBool()) {
    clone->Save();
    CheckLayer(*clone);
  }
  clone->CloneTuplets(&layer);
  CheckLayer(*clone);
}

void Cell(FuzzedDataProvider& input) {
  MCNoteEntryCell cell(input.ConsumeIntegralInRange(1, 9), input.ConsumeIntegralInRange(1, 3));
  cell.Load();
  for (int32_t i = 0; i < cell.GetCount(); ++i) Read(cell.GetEntryAt(i));
  (void)cell.FindClosestPos(input.ConsumeIntegral<int32_t>());
  if (input.ConsumeBool()) cell.Save();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  fuzz_host::Begin(&input);
  {
    const auto first = input.ConsumeIntegralInRange<int16_t>(1, 8);
    const auto last = static_cast<int16_t>(first + input.ConsumeIntegralInRange<int16_t>(-1, 2));
    MCNoteEntryLayer layer(input.ConsumeIntegralInRange<int16_t>(0, 3), input.ConsumeIntegralInRange<int16_t>(1, 3),
                           first, last);
    layer.SetShownLayersOnly(input.ConsumeBool());
    if (layer.Load()) CheckLayer(layer);
    for (int32_t measure = first - 1; measure <= last + 1; ++measure) (void)layer.CalcFrameDuration(measure);

    for (int steps = 0; steps < 12 && input.remaining_bytes() > 0; ++steps) {
      switch (input.ConsumeIntegralInRange(0, 6)) {
        case 0:
          layer.Save();
          break;
        case 1:
          Clone(input, layer);
          break;
        case 2:
          layer.InsertEntriesAfter(SomeEntry(input, layer), input.ConsumeIntegralInRange(-1, 3));
          break;
        case 3:
          EditEntry(input, layer);
          break;
        case 4:
          layer.Load();
          break;
        case 5:
          Cell(input);
          break;
        default:
          (void)layer.CalcFrameDuration(input.ConsumeIntegralInRange<int32_t>(first - 1, last + 1));
          break;
      }
      CheckLayer(layer);
    }
  }
  fuzz_host::End();
  return 0;
}
