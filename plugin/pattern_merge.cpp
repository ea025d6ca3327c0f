#include "plugin/pattern_merge.h"

#include "hostbridge/host_binding.h"
#include "hostbridge/host_functions.h"
#include "plugin/region_checks.h"

namespace {

const char* const EmptySourceMessage = "Source region didn't contain any entries in layer 1.";

// The host's second flag word: set on every copied entry that receives
// pitches.
constexpr uint16_t PitchesReplacedFlag2 = 0x0004;

// The layer the user calls layer 1.
constexpr int16_t PatternLayer = 0;

// Entries of different layers are compared measure for measure from each
// layer's start.
int32_t RelativeMeasure(const MCNoteEntry* entry, const MCNoteEntryLayer* layer) {
  return int32_t{entry->GetMeasure()} - int32_t{layer->GetFirstMeasure()};
}

bool HasOnsetAt(MCNoteEntryLayer* layer, int32_t relativeMeasure, int32_t position) {
  for (int32_t i = 0; i < layer->GetCount(); ++i) {
    const MCNoteEntry* entry = layer->GetEntryAt(i);
    if (RelativeMeasure(entry, layer) == relativeMeasure && entry->GetMeasurePos() == position) return true;
  }
  return false;
}

bool IsEachMeasureLongEnough(MCNoteEntryLayer* source, MCNoteEntryLayer* destination) {
  const int32_t first = destination->GetFirstMeasure();
  for (int32_t measure = first; measure <= destination->GetLastMeasure(); ++measure) {
    const int32_t sourceMeasure = int32_t{source->GetFirstMeasure()} + (measure - first);
    if (destination->CalcFrameDuration(measure) < source->CalcFrameDuration(sourceMeasure)) return false;
  }
  return true;
}

bool IsEachOnsetInSource(MCNoteEntryLayer* source, MCNoteEntryLayer* destination) {
  for (int32_t i = 0; i < destination->GetCount(); ++i) {
    const MCNoteEntry* entry = destination->GetEntryAt(i);
    if (!HasOnsetAt(source, RelativeMeasure(entry, destination), entry->GetMeasurePos())) return false;
  }
  return true;
}

// Walks the cursor (a destination entry, never moved backwards) on to the
// destination entry sounding at the copied entry's onset: the last one of the
// copy's relative measure starting at or before it. The cursor never steps
// past the destination's last entry.
MCNoteEntry* WalkToSounding(MCNoteEntry* cursor, MCNoteEntryLayer* destination, const MCNoteEntry* copied,
                            MCNoteEntryLayer* copy) {
  if (cursor == nullptr) return nullptr;
  const int32_t measure = RelativeMeasure(copied, copy);
  while (RelativeMeasure(cursor, destination) < measure && cursor->GetNext() != nullptr) cursor = cursor->GetNext();
  for (MCNoteEntry* next = cursor->GetNext();
       next != nullptr && RelativeMeasure(next, destination) == measure &&
       next->GetMeasurePos() <= copied->GetMeasurePos();
       next = cursor->GetNext()) {
    cursor = next;
  }
  return cursor;
}

// What a copied entry receives from the destination entry sounding at its
// onset (null when there is none).
using PairedEntryHandler = void (*)(MCNoteEntry* copied, MCNoteEntry* sounding);

// Pairs every copied entry, in order, with the destination entry sounding at
// its onset. A copied entry whose relative measure holds no destination entry
// (a source measure of zero duration that still has entries) has no harmony
// to take: it is handed on with no sounding entry.
void ForEachPairedEntry(MCNoteEntryLayer* destination, MCNoteEntryLayer* copy, PairedEntryHandler handle) {
  MCNoteEntry* cursor = destination->GetEntryAt(0);
  for (int32_t i = 0; i < copy->GetCount(); ++i) {
    MCNoteEntry* copied = copy->GetEntryAt(i);
    cursor = WalkToSounding(cursor, destination, copied, copy);
    const bool sameMeasure =
        cursor != nullptr && RelativeMeasure(cursor, destination) == RelativeMeasure(copied, copy);
    handle(copied, sameMeasure ? cursor : nullptr);
  }
}

void TakePitches(MCNoteEntry* copied, MCNoteEntry* sounding) {
  // Without a sounding note there is no harmony to give: a rest, as under a
  // destination rest.
  if (copied->IsRest() || sounding == nullptr || sounding->IsRest()) {
    copied->MakeRest();
    return;
  }
  const bool tied = copied->IsTied();
  copied->CopyNotes(sounding);
  copied->GetRecord()->entryFlags2 = static_cast<uint16_t>(copied->GetRecord()->entryFlags2 | PitchesReplacedFlag2);
  copied->TieAll(tied);
  // A harmony repeated from an earlier onset shows no accidentals again.
  if (sounding->GetMeasurePos() != copied->GetMeasurePos()) copied->SetAccidentals(false);
}

void TakeArticulationsOfSameOnset(MCNoteEntry* copied, MCNoteEntry* sounding) {
  if (sounding != nullptr && sounding->GetMeasurePos() == copied->GetMeasurePos()) {
    copied->AddArticulations(sounding, true);
  }
}

// The source itself, or a stretch of its layer and staff that shares a
// measure with it. Rewriting such a stretch would change the pattern while it
// is still being copied: the later copies, taken afresh from the document,
// would no longer be the entries of the source read at the start, and its
// tuplets and articulations would be paired with the wrong copies. It is left
// as it is, like the source itself.
bool SharesMeasuresWithSource(const MCNoteEntryLayer* source, const MCNoteEntryLayer* destination) {
  return destination->GetLayer() == source->GetLayer() && destination->GetStaff() == source->GetStaff() &&
         destination->GetFirstMeasure() <= source->GetLastMeasure() &&
         source->GetFirstMeasure() <= destination->GetLastMeasure();
}

}  // namespace

bool CopyPattern(const MCMusicRegion& source, const MCMusicRegion& destination, char* messageBuffer) {
  if (!CheckRegionConsistency(source, destination, messageBuffer)) return false;
  const QREGION& from = source.GetQuorinRegion();
  const QREGION& to = destination.GetQuorinRegion();

  const int16_t sourceStaff = MX_SlotToInst(from.startSlot, from.startSlotScope, TargetMelvioVersion);
  auto* pattern = new MCNoteEntryLayer(PatternLayer, sourceStaff, from.startMeasure, from.endMeasure);
  // The rhythm is read even while the host hides layer 1.
  pattern->SetShownLayersOnly(false);
  pattern->Load();
  if (pattern->GetCount() == 0) {
    delete pattern;
    WriteMessage(messageBuffer, EmptySourceMessage);
    return false;
  }

  const int32_t sourceCount = CalcMeasureCount(source);
  const int32_t repetitions = CalcMeasureCount(destination) / sourceCount;
  const int32_t span = int32_t{from.endMeasure} - int32_t{from.startMeasure};
  for (int32_t slot = to.startSlot; slot <= to.endSlot; ++slot) {
    const int16_t staff = MX_SlotToInst(static_cast<int16_t>(slot), to.startSlotScope, TargetMelvioVersion);
    for (int16_t layer = 0; layer < MX_GetMaxLayers(TargetMelvioVersion); ++layer) {
      for (int32_t k = 0; k < repetitions; ++k) {
        const int32_t first = int32_t{to.startMeasure} + k * sourceCount;
        Try2Copy(pattern, layer, staff, static_cast<int16_t>(first), static_cast<int16_t>(first + span));
      }
    }
  }
  delete pattern;
  return true;
}

void Try2Copy(MCNoteEntryLayer* source, int16_t layer, int16_t staff, int16_t firstMeasure, int16_t lastMeasure) {
  auto* stretch = new MCNoteEntryLayer(layer, staff, firstMeasure, lastMeasure);
  stretch->Load();
  if (IsRhythmicalMatch(source, stretch)) DoCopy(source, stretch);
  delete stretch;
}

bool IsRhythmicalMatch(MCNoteEntryLayer* source, MCNoteEntryLayer* destination) {
  if (destination->GetCount() == 0) return false;
  return IsEachMeasureLongEnough(source, destination) && IsEachOnsetInSource(source, destination);
}

void DoCopy(MCNoteEntryLayer* source, MCNoteEntryLayer* destination) {
  if (SharesMeasuresWithSource(source, destination)) return;
  CacheArticulations(destination);
  MCNoteEntryLayer* copy = source->CreateCloneEntries(destination->GetLayer(), destination->GetStaff(),
                                                      destination->GetFirstMeasure());
  ChangePitches(destination, copy);
  // Tuplets and articulations are kept by entry number, which the copies
  // only have once saved.
  copy->Save();
  copy->CloneTuplets(source);
  CopyPitchLayerArticulations(destination, copy);
  CopyArticulations(source, copy);
  copy->Save();
  delete copy;
}

void CacheArticulations(MCNoteEntryLayer* layer) {
  for (int32_t i = 0; i < layer->GetCount(); ++i) layer->GetEntryAt(i)->CacheArticulations();
}

void ChangePitches(MCNoteEntryLayer* destination, MCNoteEntryLayer* copy) {
  ForEachPairedEntry(destination, copy, TakePitches);
}

void CopyPitchLayerArticulations(MCNoteEntryLayer* destination, MCNoteEntryLayer* copy) {
  ForEachPairedEntry(destination, copy, TakeArticulationsOfSameOnset);
}

void CopyArticulations(MCNoteEntryLayer* source, MCNoteEntryLayer* copy) {
  for (int32_t i = 0; i < source->GetCount(); ++i) {
    MCNoteEntry* original = source->GetEntryAt(i);
    MCNoteEntry* copied = copy->GetEntryAt(i);
    if (copied == nullptr || (original->GetEntryFlags() & MCArticulation::ArticulationsFlag) == 0) continue;
    copied->AddArticulations(original, true);
  }
}
