// The score's layout records whose storage or key is their own.
#include <cstring>

#include "framework/entries.h"
#include "framework/score.h"
#include "hostbridge/host_binding.h"

bool MCMeasureNumberRegion::UsesCurrentLayout() { return RunningMelvioVersion >= FirstCurrentLayoutVersion; }

void MCMeasureNumberRegion::CloneMemoryFrom(const __MCBaseData* source) {
  const auto* from = dynamic_cast<const MCMeasureNumberRegion*>(source);
  if (from == nullptr) return;
  const int32_t size = DataSize();
  std::memcpy(Allocate(), from->LayoutBuffer(), static_cast<size_t>(size));
  SetLoadedSize(size);
}

bool MCCurrentStaffSpec::Load(const MCNoteEntry* entry) {
  if (entry == nullptr) return false;
  SetKeyWord(0, static_cast<uint16_t>(entry->GetStaff()));
  SetKeyWord(2, static_cast<uint16_t>(entry->GetMeasure()));
  SetKeyLong(4, static_cast<uint32_t>(entry->GetMeasurePos()));
  return LoadDataBlock();
}
