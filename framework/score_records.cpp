// The score's layout records whose storage or key is their own.
#include "framework/entries.h"
#include "framework/score.h"

bool MCCurrentStaffSpec::Load(const MCNoteEntry* entry) {
  if (entry == nullptr) return false;
  SetKeyWord(0, static_cast<uint16_t>(entry->GetStaff()));
  SetKeyWord(2, static_cast<uint16_t>(entry->GetMeasure()));
  SetKeyLong(4, static_cast<uint32_t>(entry->GetMeasurePos()));
  return LoadDataBlock();
}
