// The score's layout records whose storage or key is their own.
#include <cstring>

#include "framework/entries.h"
#include "framework/score.h"
#include "hostbridge/host_binding.h"
#include "hostbridge/host_functions.h"

bool MCMeasureNumberRegion::UsesCurrentLayout() { return RunningMelvioVersion >= FirstCurrentLayoutVersion; }

// A load keeps the block it finds, and the host's version may have changed
// since the last one: the block is pointed at the layout in use first, so
// that neither layout's record is read into the other's buffer.
bool MCMeasureNumberRegion::Load(uint16_t item) {
  Allocate();
  return __MCNoInciOther::Load(item);
}

bool MCMeasureNumberRegion::LoadNext() {
  if (MX_NextQData(Tag(), MutableKey(), nullptr, 0, GetVersion()) == 0) return false;
  Allocate();
  return LoadDataBlock();
}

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
