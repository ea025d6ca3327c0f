// Articulations and the note-level detail protocol: the records a note entry
// carries besides its own, and the entry operations that move articulations.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "framework/entries.h"
#include "hostbridge/host_binding.h"
#include "hostbridge/host_functions.h"

int16_t MCArticulation::GetArticulationDefID() const {
  const uint8_t* data = GetDataBlock();
  if (data == nullptr) return 0;  // cleared
  return static_cast<int16_t>(data[0] | data[1] << 8);
}

void MCArticulation::SetArticulationDefID(int16_t definition) {
  uint8_t* data = Allocate();  // the embedded buffer, also after ClearData
  const auto bits = static_cast<uint16_t>(definition);
  data[0] = static_cast<uint8_t>(bits & 0xFFu);
  data[1] = static_cast<uint8_t>(bits >> 8);
}

bool MCArticulations::ContainsID(int16_t definition) const {
  for (int32_t i = 0; i < GetCount(); ++i) {
    const auto* articulation = dynamic_cast<const MCArticulation*>(GetItemAt(i));
    if (articulation != nullptr && articulation->GetArticulationDefID() == definition) return true;
  }
  return false;
}

bool __MCEntryDetail::_LoadIntoScanBuffer(int32_t entryNumber, int16_t inci, int32_t size,
                                          uint8_t (&buffer)[ScanBufferSize]) {
  uint8_t key[KeySize];
  _MakeDetailKey(entryNumber, inci, key);
  // The host copies at most count bytes: never more than the buffer holds.
  int32_t count = std::clamp(size, 0, ScanBufferSize);
  return MX_LoadQData(Tag(), key, buffer, &count, TargetMelvioVersion) != 0;
}

bool __MCEntryDetail::_HasAnyMod(MCNote* note) {
  uint8_t buffer[ScanBufferSize];
  return _LoadIntoScanBuffer(note->_GetEntryNumber(), 0, DataSize(), buffer);
}

int16_t __MCEntryDetailNoteID::_ScanForNoteID(MCNote* note) {
  const int16_t id = note->GetNoteID();
  const int32_t entryNumber = note->_GetEntryNumber();
  const int32_t size = DataSize();
  uint8_t buffer[ScanBufferSize] = {};
  // Up to the last inci a key can hold; a host with more would make us wrap.
  for (int32_t inci = 0; inci <= INT16_MAX; ++inci) {
    const auto candidate = static_cast<int16_t>(inci);
    if (!_LoadIntoScanBuffer(entryNumber, candidate, size, buffer)) return -1;
    if (_IsDataNoteID(buffer, id)) return candidate;
  }
  return -1;
}

bool __MCEntryDetailNoteID::SaveAt(MCNote* note) {
  // A note of an entry the host has not numbered has no details yet: one
  // filed under number 0 would be nobody's.
  if (note == nullptr || note->_GetEntryNumber() == 0) return false;
  const int16_t inci = _ScanForNoteID(note);
  uint8_t key[KeySize];
  // Inci -1 is also the host's request for the lowest free inci.
  _MakeDetailKey(note->_GetEntryNumber(), inci, key);
  _SetDataNoteID(note->GetNoteID());
  const bool saved = inci == -1 ? CreateRecord(key, TargetMelvioVersion) : SaveRecord(key, TargetMelvioVersion);
  if (!saved) return false;
  std::memcpy(MutableKey(), key, KeySize);
  _SetNoteEntryFlag(note, true);
  return true;
}

bool __MCEntryDetailNoteID::EraseAt(MCNote* note) {
  uint8_t key[KeySize];
  _MakeDetailKey(note->_GetEntryNumber(), _ScanForNoteID(note), key);
  if (MX_DeleteQData(Tag(), key, TargetMelvioVersion) == 0) return false;
  // The flag says whether the entry has details of this kind, and only inci 0
  // is asked: the host closes no gaps, so a lone record at a higher inci does
  // not keep it.
  if (!_HasAnyMod(note)) _SetNoteEntryFlag(note, false);
  std::memcpy(MutableKey(), key, KeySize);
  SetInci(-1);
  return true;
}

bool MCNoteEntry::CacheArticulations() {
  auto articulations = std::make_unique<MCArticulations>();
  articulations->SetConnectedEntry(this);
  const bool complete = articulations->LoadAllChecked(TargetMelvioVersion);
  if (articulations->GetCount() > 0) cachedArticulations_ = std::move(articulations);
  return complete;
}

int32_t MCNoteEntry::AddArticulations(MCNoteEntry* source, bool skipExisting, bool* complete) {
  if (complete != nullptr) *complete = false;
  // Details hang on the entry number: one the host has not given yet would
  // file them under another entry's 0.
  const int32_t entryNumber = GetEntryNumber();
  if (entryNumber == 0 || source == nullptr) return 0;
  // Both lists are checked complete: a present one cut short by a refused
  // load would have its later articulations overwritten, a source list cut
  // short would be copied in part.
  MCArticulations present;
  present.SetConnectedEntry(this);
  if (!present.LoadAllChecked(TargetMelvioVersion)) return 0;
  const int32_t presentCount = present.GetCount();

  std::unique_ptr<MCArticulations> loaded;
  MCArticulations* copies = source->GetCachedArticulations();
  if (copies == nullptr) {
    loaded = std::make_unique<MCArticulations>();
    loaded->SetConnectedEntry(source);
    if (!loaded->LoadAllChecked(TargetMelvioVersion)) return 0;
    copies = loaded.get();
  }
  bool allWritten = true;

  int32_t written = 0;
  for (int32_t i = 0; i < copies->GetCount(); ++i) {
    auto* articulation = dynamic_cast<MCArticulation*>(copies->GetItemAt(i));
    if (articulation == nullptr) continue;
    if (skipExisting && present.ContainsID(articulation->GetArticulationDefID())) continue;
    articulation->SetEntryNumber(entryNumber);
    articulation->SetConnectedEntry(this);
    // Right after the present ones and those written before it: a skipped
    // duplicate or a refused save leaves no gap, which would hide everything
    // after it from every reader of the incis.
    if (!articulation->SaveAs(entryNumber, static_cast<int16_t>(presentCount + written))) {
      allWritten = false;
      continue;
    }
    ++written;
  }
  if (written > 0) SetEntryFlag(MCArticulation::ArticulationsFlag, true);
  if (complete != nullptr) *complete = allWritten;
  return written;
}
