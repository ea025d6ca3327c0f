// The browsers: record browsers with their single working object, and the
// walk of a region's cells.
#include <memory>

#include "framework/collections.h"
#include "framework/score.h"
#include "hostbridge/host_binding.h"
#include "hostbridge/host_functions.h"

namespace {

// The element loop of the record browsers: the working object's record and
// every one LoadNext steps to, until the handler answers false.
int32_t VisitToEnd(__MCBaseData& working, MCIteratorHandler& handler) {
  int32_t visited = 0;
  do {
    if (!handler.OnElement(&working)) break;
    ++visited;
  } while (working.LoadNext());
  return visited;
}

}  // namespace

int32_t __MCBrowserBaseData::ForEach(MCIteratorHandler* handler) {
  if (handler == nullptr || !handler->OnBrowseStart()) return 0;
  const std::unique_ptr<__MCBaseData> working(CreateAnObject());
  int32_t visited = 0;
  if (working != nullptr && working->LoadFirst() && handler->OnFirstLoaded()) {
    visited = VisitToEnd(*working, *handler);
    handler->OnLoopDone();
  }
  handler->OnBrowseEnd();
  return visited;
}

__MCBaseData* __MCBrowserBaseData::FindFirst(MCIteratorHandler* handler) {
  if (handler == nullptr || !handler->OnBrowseStart()) return nullptr;
  std::unique_ptr<__MCBaseData> working(CreateAnObject());
  if (working != nullptr && working->LoadFirst() && handler->OnFirstLoaded()) {
    do {
      if (handler->MatchesElement(working.get())) {
        handler->OnLoopDone();
        return working.release();
      }
    } while (working->LoadNext());
  }
  handler->OnBrowseEnd();
  return nullptr;
}

__MCNoInciOther* __MCBrowserNoInciOther::LoadAnElement(uint16_t item) {
  std::unique_ptr<__MCNoInciOther> working(CreateAnObject());
  if (working == nullptr || !working->Load(item)) return nullptr;
  return working.release();
}

int32_t __MCBrowserNoInciOther::ToEndFrom(uint16_t item, MCIteratorHandler* handler) {
  if (handler == nullptr) return 0;
  const std::unique_ptr<__MCNoInciOther> working(LoadAnElement(item));
  return working != nullptr ? VisitToEnd(*working, *handler) : 0;
}

int32_t __MCBrowserNoInciOther::GetCount() {
  // A handler's defaults accept every element: the walk counts them all.
  MCIteratorHandler everyRecord;
  return ToEndFrom(0, &everyRecord);
}

int32_t __MCBrowserRegionBase::ForEachInRegion(MCIteratorHandler* handler, MCMusicRegion* region) {
  if (region == nullptr) return 0;
  // A reference, not a copy: the bounds are read again as the walk goes.
  const QREGION& bounds = region->GetQuorinRegion();
  int32_t visited = 0;
  // Wider than the host's 16-bit numbers, so that a walk up to the largest of
  // them ends.
  for (int32_t measure = bounds.startMeasure; measure <= bounds.endMeasure; ++measure) {
    for (int32_t staff = MX_SlotToInst(bounds.startSlot, bounds.startSlotScope, TargetMelvioVersion);
         staff <= MX_SlotToInst(bounds.endSlot, bounds.endSlotScope, TargetMelvioVersion); ++staff) {
      MCCell cell(measure, staff);
      if (!RegionIterateCellHandler(&cell, handler, region)) return visited;
      ++visited;
    }
  }
  return visited;
}

int32_t __MCBrowserRegionBase::ForEach(MCIteratorHandler* handler) {
  MCMusicRegion wholeDocument;
  // On failure the region stays empty and is walked as such.
  wholeDocument.SetFullDocument();
  return ForEachInRegion(handler, &wholeDocument);
}
