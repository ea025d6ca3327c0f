#include "plugin/pattern_merge.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "hostbridge/host_binding.h"
#include "hostbridge/host_functions.h"
#include "plugin/region_checks.h"
#include "plugin/stretch_backup.h"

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
// destination entry sounding at a copied entry's onset: the last one of the
// copy's relative measure starting at or before it. The cursor never steps
// past the destination's last entry.
MCNoteEntry* WalkToSounding(MCNoteEntry* cursor, MCNoteEntryLayer* destination, const EntryOnset& onset) {
  if (cursor == nullptr) return nullptr;
  while (RelativeMeasure(cursor, destination) < onset.relativeMeasure && cursor->GetNext() != nullptr) {
    cursor = cursor->GetNext();
  }
  for (MCNoteEntry* next = cursor->GetNext();
       next != nullptr && RelativeMeasure(next, destination) == onset.relativeMeasure &&
       next->GetMeasurePos() <= onset.position;
       next = cursor->GetNext()) {
    cursor = next;
  }
  return cursor;
}

// What a copied entry starting at the onset receives from the destination
// entry sounding there (null when there is none); false when the host
// refused to store it.
using PairedEntryHandler = bool (*)(MCNoteEntry* copied, const EntryOnset& onset, MCNoteEntry* sounding);

// Pairs every copied entry, in order, with the destination entry sounding at
// its onset (one onset per copied entry). A copied entry whose relative
// measure holds no destination entry (a source measure of zero duration that
// still has entries) has no harmony to take: it is handed on with no sounding
// entry. False when any handler answered false.
bool ForEachPairedEntry(MCNoteEntryLayer* destination, MCNoteEntryLayer* copy, const std::vector<EntryOnset>& onsets,
                        PairedEntryHandler handle) {
  bool complete = true;
  MCNoteEntry* cursor = destination->GetEntryAt(0);
  const int32_t count = std::min(copy->GetCount(), static_cast<int32_t>(onsets.size()));
  for (int32_t i = 0; i < count; ++i) {
    const EntryOnset& onset = onsets[static_cast<size_t>(i)];
    cursor = WalkToSounding(cursor, destination, onset);
    const bool sameMeasure = cursor != nullptr && RelativeMeasure(cursor, destination) == onset.relativeMeasure;
    if (!handle(copy->GetEntryAt(i), onset, sameMeasure ? cursor : nullptr)) complete = false;
  }
  return complete;
}

bool TakePitches(MCNoteEntry* copied, const EntryOnset& onset, MCNoteEntry* sounding) {
  // Without a sounding note there is no harmony to give: a rest, as under a
  // destination rest.
  if (copied->IsRest() || sounding == nullptr || sounding->IsRest()) {
    copied->MakeRest();
    return true;
  }
  const bool tied = copied->IsTied();
  copied->CopyNotes(sounding);
  copied->GetRecord()->entryFlags2 = static_cast<uint16_t>(copied->GetRecord()->entryFlags2 | PitchesReplacedFlag2);
  copied->TieAll(tied);
  // A harmony repeated from an earlier onset shows no accidentals again.
  if (sounding->GetMeasurePos() != onset.position) copied->SetAccidentals(false);
  return true;
}

bool TakeArticulationsOfSameOnset(MCNoteEntry* copied, const EntryOnset& onset, MCNoteEntry* sounding) {
  bool complete = true;
  if (sounding != nullptr && sounding->GetMeasurePos() == onset.position) {
    copied->AddArticulations(sounding, true, &complete);
  }
  return complete;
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

bool HasDetails(const MCNoteEntryLayer* layer) {
  constexpr uint32_t DetailFlags = TupletStartFlag | MCArticulation::ArticulationsFlag;
  for (int32_t i = 0; i < layer->GetCount(); ++i) {
    if ((layer->GetEntryAt(i)->GetEntryFlags() & DetailFlags) != 0) return true;
  }
  return false;
}

// The first host function that the merge of a stretch needs and the host
// lacks; null when it has them all. Asked before the stretch's details are
// read and anything is written, so that a host without them has nothing
// half-done and loses nothing: without a function the thunk answers 0, which
// would read as a hidden layer, a measure of no duration, or an entry
// without tuplets and articulations.
const char* FindMissingFunction(bool withDetails) {
  const struct {
    HostSymbol& symbol;
    const char* name;
    bool forDetailsOnly;
  } needed[] = {
      {host_export::MX_LoadTGF, "MX_LoadTGF", false},
      {host_export::MX_SaveTGF, "MX_SaveTGF", false},
      {host_export::MX_DeleteQXENTRY, "MX_DeleteQXENTRY", false},
      {host_export::MX_InsertQXENTRY, "MX_InsertQXENTRY", false},
      // The copy is made of shown layers only.
      {MX_GetShowLayer, "MX_GetShowLayer", false},
      // The rhythm test compares the measures' durations.
      {MX_GetTGFDuration, "MX_GetTGFDuration", false},
      // Reading the details to carry over, and to put back.
      {host_export::MX_LoadQData, "MX_LoadQData", true},
      {host_export::MX_SaveQData, "MX_SaveQData", true},
      // Putting back removes the details filed for the copies.
      {host_export::MX_DeleteQData, "MX_DeleteQData", true},
  };
  for (const auto& function : needed) {
    if ((withDetails || !function.forDetailsOnly) && function.symbol.Bind() == nullptr) return function.name;
  }
  return nullptr;
}

StretchOutcome Refused(StretchRefusal refusal) { return StretchOutcome{refusal, nullptr, true}; }
StretchOutcome Lacking(const char* function) { return StretchOutcome{StretchRefusal::MissingFunction, function, true}; }

bool HasUnnumberedEntry(const MCNoteEntryLayer* layer) {
  for (int32_t i = 0; i < layer->GetCount(); ++i) {
    if (layer->GetEntryAt(i)->GetEntryNumber() == 0) return true;
  }
  return false;
}

bool HoldsAnyFrame(const MCNoteEntryLayer* layer) {
  for (int32_t i = 0; i < layer->GetFrameCount(); ++i) {
    if (layer->GetFrameAt(i) != nullptr) return true;
  }
  return false;
}

// Writes the merge copy into the document: the copies, then (under the
// numbers the host gave them) their tuplets and articulations, then the
// copies again with their detail flags. Stops at the first refusal.
StretchRefusal WriteCopy(MCNoteEntryLayer* source, MCNoteEntryLayer* destination, MCNoteEntryLayer* copy) {
  // Where the copies start, read while they still carry the source's
  // positions: the save gives them the positions of their written durations,
  // their tuplets not being stored yet.
  const std::vector<EntryOnset> onsets = CalcOnsets(copy);
  // Tuplets and articulations are kept by entry number, which the copies
  // only have once saved (and reloaded).
  if (!copy->Save()) return StretchRefusal::Save;
  if (HasUnnumberedEntry(copy)) return StretchRefusal::Reload;
  if (!copy->CloneTuplets(source)) return StretchRefusal::Details;
  if (!CopyPitchLayerArticulations(destination, copy, onsets)) return StretchRefusal::Details;
  if (!CopyArticulations(source, copy)) return StretchRefusal::Details;
  if (!copy->Save()) return StretchRefusal::Save;
  return StretchRefusal::None;
}

// The stretches the host's refusals left as they were, by reason, for the
// one message CREATE ends with.
class MergeReport {
 public:
  void Count(const StretchOutcome& outcome) {
    if (outcome.refusal == StretchRefusal::None) return;
    ++left_[static_cast<size_t>(outcome.refusal)];
    ++leftInAll_;
    if (outcome.missingFunction != nullptr) missingFunction_ = outcome.missingFunction;
    if (!outcome.putBack) ++notPutBack_;
  }

  bool IsComplete() const { return leftInAll_ == 0; }

  void Write(char* messageBuffer) const {
    std::string message = std::to_string(leftInAll_) +
                          (leftInAll_ == 1 ? " stretch of the destination was left as it was: "
                                           : " stretches of the destination were left as they were: ");
    const char* separator = "";
    for (size_t kind = 1; kind < KindCount; ++kind) {
      if (left_[kind] == 0) continue;
      message += separator + Reason(static_cast<StretchRefusal>(kind));
      if (left_[kind] != leftInAll_) message += " (" + std::to_string(left_[kind]) + ")";
      separator = "; ";
    }
    message += ".";
    if (notPutBack_ > 0) {
      message += " The host also refused to put " + std::to_string(notPutBack_) +
                 (notPutBack_ == 1 ? " of them back: it may be incomplete." : " of them back: they may be incomplete.");
    }
    WriteMessage(messageBuffer, message.c_str());
  }

 private:
  static constexpr size_t KindCount = static_cast<size_t>(StretchRefusal::MissingFunction) + 1;

  std::string Reason(StretchRefusal refusal) const {
    switch (refusal) {
      case StretchRefusal::Load:
        return "the host refused to load the measures";
      case StretchRefusal::Copy:
        return "the host refused to make the copy of the source";
      case StretchRefusal::Save:
        return "the host refused to save the measures";
      case StretchRefusal::Reload:
        return "the host did not give back the saved measures";
      case StretchRefusal::Details:
        return "the host refused to store tuplets or articulations";
      case StretchRefusal::MissingFunction:
        return std::string("the host lacks ") + missingFunction_;
      case StretchRefusal::None:
        break;
    }
    return {};
  }

  int32_t left_[KindCount] = {};
  int32_t leftInAll_ = 0;
  int32_t notPutBack_ = 0;
  const char* missingFunction_ = "";
};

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
  MergeReport report;
  for (int32_t slot = to.startSlot; slot <= to.endSlot; ++slot) {
    const int16_t staff = MX_SlotToInst(static_cast<int16_t>(slot), to.startSlotScope, TargetMelvioVersion);
    for (int16_t layer = 0; layer < MX_GetMaxLayers(TargetMelvioVersion); ++layer) {
      for (int32_t k = 0; k < repetitions; ++k) {
        const int32_t first = int32_t{to.startMeasure} + k * sourceCount;
        report.Count(Try2Copy(pattern, layer, staff, static_cast<int16_t>(first), static_cast<int16_t>(first + span)));
      }
    }
  }
  delete pattern;
  // The musician is told whenever a stretch was left as it was for the
  // host's refusal: the merge did not do all it was asked.
  if (report.IsComplete()) return true;
  report.Write(messageBuffer);
  return false;
}

StretchOutcome Try2Copy(MCNoteEntryLayer* source, int16_t layer, int16_t staff, int16_t firstMeasure,
                        int16_t lastMeasure) {
  const std::unique_ptr<MCNoteEntryLayer> stretch(new MCNoteEntryLayer(layer, staff, firstMeasure, lastMeasure));
  // A host that cannot say which layers it shows would have every one taken
  // for hidden: the stretch is read all the same, so that one that would
  // take the pattern is counted as left for the host's lack.
  if (MX_GetShowLayer.Bind() == nullptr) stretch->SetShownLayersOnly(false);
  // A stretch that cannot be read cannot be tested either.
  if (!stretch->Load()) {
    if (const char* missing = FindMissingFunction(false)) {
      return Lacking(missing);
    }
    return Refused(StretchRefusal::Load);
  }
  if (!IsRhythmicalMatch(source, stretch.get())) return {};
  return DoCopy(source, stretch.get());
}

bool IsRhythmicalMatch(MCNoteEntryLayer* source, MCNoteEntryLayer* destination) {
  if (destination->GetCount() == 0) return false;
  return IsEachMeasureLongEnough(source, destination) && IsEachOnsetInSource(source, destination);
}

StretchOutcome DoCopy(MCNoteEntryLayer* source, MCNoteEntryLayer* destination) {
  if (SharesMeasuresWithSource(source, destination)) return {};
  if (const char* missing = FindMissingFunction(HasDetails(source) || HasDetails(destination))) {
    return Lacking(missing);
  }
  // Read while the stretch's entries are still in the document; a stretch
  // whose articulations could not all be read is not written.
  if (!CacheArticulations(destination)) return Refused(StretchRefusal::Load);
  const std::unique_ptr<MCNoteEntryLayer> copy(source->CreateCloneEntries(
      destination->GetLayer(), destination->GetStaff(), destination->GetFirstMeasure()));
  // Nothing is written yet: a copy the host did not let us make whole
  // leaves the stretch alone.
  if (copy->GetFrameCount() == 0) return Refused(StretchRefusal::Copy);
  // While the host hides the source's layer there is nothing to copy.
  if (!HoldsAnyFrame(copy.get())) return {};
  if (copy->GetCount() != source->GetCount()) return Refused(StretchRefusal::Copy);
  ChangePitches(destination, copy.get());

  StretchBackup backup(*destination);
  // A host that does not store the details is found out before the
  // stretch's frames are written, rather than once it is to be put back.
  if (!backup.HostStoresDetails(*source)) return Refused(StretchRefusal::Details);
  const StretchRefusal refusal = WriteCopy(source, destination, copy.get());
  if (refusal == StretchRefusal::None) return {};
  return StretchOutcome{refusal, nullptr, backup.PutBack(*copy)};
}

bool CacheArticulations(MCNoteEntryLayer* layer) {
  bool complete = true;
  for (int32_t i = 0; i < layer->GetCount(); ++i) complete = layer->GetEntryAt(i)->CacheArticulations() && complete;
  return complete;
}

std::vector<EntryOnset> CalcOnsets(MCNoteEntryLayer* layer) {
  std::vector<EntryOnset> onsets;
  onsets.reserve(static_cast<size_t>(layer->GetCount()));
  for (int32_t i = 0; i < layer->GetCount(); ++i) {
    const MCNoteEntry* entry = layer->GetEntryAt(i);
    onsets.push_back({RelativeMeasure(entry, layer), entry->GetMeasurePos()});
  }
  return onsets;
}

void ChangePitches(MCNoteEntryLayer* destination, MCNoteEntryLayer* copy) {
  ForEachPairedEntry(destination, copy, CalcOnsets(copy), TakePitches);
}

bool CopyPitchLayerArticulations(MCNoteEntryLayer* destination, MCNoteEntryLayer* copy,
                                 const std::vector<EntryOnset>& copyOnsets) {
  return ForEachPairedEntry(destination, copy, copyOnsets, TakeArticulationsOfSameOnset);
}

bool CopyArticulations(MCNoteEntryLayer* source, MCNoteEntryLayer* copy) {
  bool complete = true;
  for (int32_t i = 0; i < source->GetCount(); ++i) {
    MCNoteEntry* original = source->GetEntryAt(i);
    MCNoteEntry* copied = copy->GetEntryAt(i);
    if (copied == nullptr || (original->GetEntryFlags() & MCArticulation::ArticulationsFlag) == 0) continue;
    bool stored = true;
    copied->AddArticulations(original, true, &stored);
    complete = complete && stored;
  }
  return complete;
}
