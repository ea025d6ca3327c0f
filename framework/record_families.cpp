// The record families: how each family fills the record key, finds its first
// record and steps to the next.
#include <cstring>

#include "framework/base.h"
#include "framework/entries.h"
#include "framework/score.h"
#include "hostbridge/host_binding.h"
#include "hostbridge/host_functions.h"

namespace {

// The item number that asks the host to number a new record.
constexpr uint16_t NewItem = 0xFFFF;
// The inci that asks the host for the lowest free inci of an entry's details.
constexpr uint16_t NewInci = 0xFFFF;

}  // namespace

bool __MCNoInciOther::Load(uint16_t item) {
  SetKeyWord(ItemOffset, item);
  SetKeyWord(InciOffset, 0);
  return LoadDataBlock();
}

bool __MCNoInciOther::SaveAs(uint16_t item) {
  SetKeyWord(ItemOffset, item);
  SetKeyWord(InciOffset, 0);
  return Save();
}

bool __MCNoInciOther::SaveNew() {
  if (GetLoadedSize() <= 0) return false;
  SetKeyWord(ItemOffset, NewItem);
  return CreateRecord(MutableKey(), GetVersion());
}

bool __MCInciOther::Load(uint16_t item, int16_t inci) {
  SetKeyWord(ItemOffset, item);
  SetKeyWord(InciOffset, static_cast<uint16_t>(inci));
  return LoadDataBlock();
}

bool __MCEntryDetail::LoadFirst() {
  if (connectedEntry_ == nullptr) return false;
  return Load(connectedEntry_->GetEntryNumber(), 0);
}

bool __MCEntryDetail::LoadNext() { return LoadNextInci(InciOffset); }

bool __MCEntryDetail::Load(int32_t entryNumber, int16_t inci) {
  SetEntryNumber(entryNumber);
  SetInci(inci);
  return LoadDataBlock();
}

bool __MCEntryDetail::SaveAs(int32_t entryNumber, int16_t inci) {
  // Entry number 0 belongs to no entry.
  if (entryNumber == 0) return false;
  SetEntryNumber(entryNumber);
  SetInci(inci);
  return Save();
}

bool __MCEntryDetail::SaveNew() {
  // Entry number 0 belongs to no entry: a detail filed there is nobody's.
  if (connectedEntry_ == nullptr || GetEntryNumber() == 0) return false;
  // A key of our own: this object's entry number and the new-inci request, so
  // that a refusal leaves this object's key as it was.
  constexpr size_t EntryNumberAndInci = InciOffset + sizeof(uint16_t);
  uint8_t key[KeySize];
  _MakeDetailKey(GetEntryNumber(), static_cast<int16_t>(NewInci), key);
  if (!CreateRecord(key, TargetMelvioVersion)) return false;
  std::memcpy(MutableKey(), key, EntryNumberAndInci);
  _SetEntryFlag(connectedEntry_, true);
  return true;
}

void __MCEntryDetail::_MakeDetailKey(int32_t entryNumber, int16_t inci, uint8_t (&key)[KeySize]) {
  const auto number = static_cast<uint32_t>(entryNumber);
  const auto inciBits = static_cast<uint16_t>(inci);
  key[EntryNumberOffset] = static_cast<uint8_t>(number & 0xFFu);
  key[EntryNumberOffset + 1] = static_cast<uint8_t>(number >> 8 & 0xFFu);
  key[EntryNumberOffset + 2] = static_cast<uint8_t>(number >> 16 & 0xFFu);
  key[EntryNumberOffset + 3] = static_cast<uint8_t>(number >> 24);
  key[InciOffset] = static_cast<uint8_t>(inciBits & 0xFFu);
  key[InciOffset + 1] = static_cast<uint8_t>(inciBits >> 8);
  key[InciOffset + 2] = 0;
  key[InciOffset + 3] = 0;
}

void __MCEntryDetail::_SetEntryFlag(MCNoteEntry* entry, bool set) { SetEntryFlagBits(entry, NoteDetailsFlag, set); }

void __MCEntryDetail::SetEntryFlagBits(MCNoteEntry* entry, uint32_t mask, bool set) {
  if (entry == nullptr || entry->GetRecord() == nullptr) return;
  // Through a copy: the packed record's word may not be aligned.
  uint32_t flags = entry->GetRecord()->entryFlags;
  Set32BitFlag(&flags, mask, set);
  entry->GetRecord()->entryFlags = flags;
}

bool __MCCellDetail::LoadFirst() {
  if (connectedCell_ == nullptr) return false;
  SetKeyWord(StaffOffset, static_cast<uint16_t>(connectedCell_->GetStaff()));
  SetKeyWord(MeasureOffset, static_cast<uint16_t>(connectedCell_->GetMeasure()));
  SetKeyWord(InciOffset, 0);
  return LoadDataBlock();
}

bool __MCGlobals::Load(int16_t number) {
  SetKeyWord(0, static_cast<uint16_t>(number));
  return LoadDataBlock();
}

bool __MCPrefsBase::Load(int16_t number) {
  SetKeyWord(0, static_cast<uint16_t>(number));
  return LoadDataBlock();
}
