/*
 * Holds one host region record together with the document it came from, and answers questions
 * about the measures, staves and positions inside it. A region is filled from a given record, from
 * the host's current selection or from its whole document, and each fill also records the current
 * document. SetInDocument pushes the region back to the host only while that document is still
 * current. Staff tests convert the region's slots to staff numbers through the host on every call.
 * CalcDuration sums each measure's duration as the host reports it.
 */
#include <algorithm>
#include <limits>

#include "framework/entries.h"
#include "framework/score.h"
#include "hostbridge/host_functions.h"

MCMusicRegion::MCMusicRegion() : region_{}, document_(0) {}

MCMusicRegion::MCMusicRegion(const QREGION* record) : MCMusicRegion() { SetQuorinRegion(record); }

// A null record resets the region to the default all-zero state with document 0.
void MCMusicRegion::SetQuorinRegion(const QREGION* record) {
  if (record == nullptr) {
    region_ = QREGION{};
    document_ = 0;
    return;
  }
  region_ = *record;
  document_ = MX_GetCurrentQuorinDocument(TargetMelvioVersion);
}

// Reads into temporaries and copies them out only on success, so the caller's regions stay
// untouched when the host fails.
bool LoadHostRegions(QREGION& selection, QREGION& wholeDocument) {
  uint32_t unread = 0;
  QREGION hostSelection{};
  QREGION hostWholeDocument{};
  if (MX_GetCurQRegions(&unread, &hostSelection, &hostWholeDocument, TargetMelvioVersion) == 0) return false;
  selection = hostSelection;
  wholeDocument = hostWholeDocument;
  return true;
}

bool MCMusicRegion::TakeHostRegion(HostRegion which) {
  QREGION selection{};
  QREGION wholeDocument{};
  if (!LoadHostRegions(selection, wholeDocument)) return false;
  // Any value other than WholeDocument takes the selection.
  region_ = which == HostRegion::WholeDocument ? wholeDocument : selection;
  document_ = MX_GetCurrentQuorinDocument(TargetMelvioVersion);
  return true;
}

bool MCMusicRegion::SetFullDocument() { return TakeHostRegion(HostRegion::WholeDocument); }

bool MCMusicRegion::SetCurrentSelection() { return TakeHostRegion(HostRegion::CurrentSelection); }

void MCMusicRegion::SetInDocument() {
  if (IsCurrentDocument()) MX_SetCurQRegion(&region_, TargetMelvioVersion);
}

// The region is partial when it starts after position 0 or stops before the end-of-measure marker.
bool MCMusicRegion::IsPartial() const {
  return region_.startPosition != 0 || region_.endPosition != RegionToEndOfMeasure;
}

bool MCMusicRegion::IsCurrentDocument() const {
  return document_ == MX_GetCurrentQuorinDocument(TargetMelvioVersion);
}

bool MCMusicRegion::IsMeasureIncluded(int16_t measure) const {
  return region_.startMeasure <= measure && measure <= region_.endMeasure;
}

bool MCMusicRegion::IsStaffIncluded(int16_t staff) const {
  // The last slot is converted only when the first test passes.
  if (staff < MX_SlotToInst(region_.startSlot, region_.startSlotScope, TargetMelvioVersion)) return false;
  return staff <= MX_SlotToInst(region_.endSlot, region_.endSlotScope, TargetMelvioVersion);
}

// Positions are checked only in the first and last measures; in the measures between, any position
// passes.
bool MCMusicRegion::IsPosWithin(int32_t measure, int32_t staff, int32_t position) const {
  if (!IsMeasureIncluded(static_cast<int16_t>(measure))) return false;
  if (!IsStaffIncluded(static_cast<int16_t>(staff))) return false;
  if (measure == region_.startMeasure && position < region_.startPosition) return false;
  if (measure == region_.endMeasure && position > region_.endPosition) return false;
  return true;
}

bool MCMusicRegion::IsCellPosWithin(const MCCell* cell, int32_t position) const {
  return cell != nullptr && IsPosWithin(cell->GetMeasure(), cell->GetStaff(), position);
}

bool MCMusicRegion::IsEntryPosWithin(const MCNoteEntry* entry) const {
  return entry != nullptr && IsPosWithin(entry->GetMeasure(), entry->GetStaff(), entry->GetMeasurePos());
}

// Every measure's duration is taken for the start slot's staff. Measures 3 to 4 of length 1024,
// starting at position 256 and ending at the marker, give 1023 - 256 + 1 = 768 plus 1024, which is
// 1792.
int32_t MCMusicRegion::CalcDuration() const {
  if (IsEmpty()) return 0;
  const int16_t staff = MX_SlotToInst(region_.startSlot, region_.startSlotScope, TargetMelvioVersion);
  // Summed wide: a host that reports absurd durations must not make the sum
  // overflow; the answer is clamped to what the 32-bit result can hold.
  int64_t total = 0;
  for (int32_t measure = region_.startMeasure; measure <= region_.endMeasure; ++measure) {
    int64_t last = int64_t{MX_GetMeasureDuration(staff, static_cast<int16_t>(measure), TargetMelvioVersion)} - 1;
    // An explicit end position is inclusive, which is why one is added below.
    if (measure == region_.endMeasure && region_.endPosition != RegionToEndOfMeasure) last = region_.endPosition;
    const int64_t first = measure == region_.startMeasure ? region_.startPosition : 0;
    total += last - first + 1;
  }
  return static_cast<int32_t>(std::clamp<int64_t>(total, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}
