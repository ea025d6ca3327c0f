// The data collections: loading clones of host records, and destroying an
// entry's detail.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/collections.h"
#include "framework/entries.h"
#include "hostbridge/host_functions.h"

void __MCCollectionData::_AddClonesFromFirst(__MCBaseData& working) {
  if (!working.LoadFirst()) return;
  do {
    Add(working.CreateClone());
  } while (working.LoadNext());
}

void __MCCollectionData::LoadAll(uint32_t version) {
  _Empty();
  const std::unique_ptr<__MCBaseData> working = _AdoptWorking(CreateElement(version));
  if (working != nullptr) _AddClonesFromFirst(*working);
}

void __MCCollectionInciOther::LoadAllForItem(uint16_t item, uint32_t version) {
  _Empty();
  const std::unique_ptr<__MCInciOther> working = _AdoptWorking(CreateElement(version));
  if (working == nullptr) return;
  // Wider than the inci, so that an item holding every inci ends the walk.
  for (int32_t inci = 0; inci <= INT16_MAX && working->Load(item, static_cast<int16_t>(inci)); ++inci) {
    Add(working->CreateClone());
  }
}

void __MCCollectionEntryDetail::LoadAll(uint32_t version) {
  // An entry the host has not numbered yet has no details: those filed under
  // number 0 are not its own.
  if (connectedEntry_ == nullptr || connectedEntry_->GetRecord() == nullptr || connectedEntry_->GetEntryNumber() == 0)
    return;
  _Empty();
  const std::unique_ptr<__MCEntryDetail> working = _AdoptWorking(CreateElement(version));
  if (working == nullptr) return;
  working->SetEntryNumber(connectedEntry_->GetEntryNumber());
  working->SetConnectedEntry(connectedEntry_);
  _AddClonesFromFirst(*working);
}

bool __MCCollectionEntryDetail::LoadAllChecked(uint32_t version) {
  LoadAll(version);
  if (connectedEntry_ == nullptr || connectedEntry_->GetEntryNumber() == 0) return true;
  const std::unique_ptr<__MCEntryDetail> probe = _AdoptWorking(CreateElement(version));
  if (probe == nullptr) return true;
  // Readers stop at the first missing inci: one found after the last loaded
  // was hidden by a refused load.
  return !probe->Load(connectedEntry_->GetEntryNumber(), static_cast<int16_t>(GetCount()));
}

bool __MCCollectionEntryDetail::DestroyItemAt(int32_t index) {
  auto* const item = dynamic_cast<__MCEntryDetail*>(GetItemAt(index));
  if (item == nullptr) return false;
  // The host closes no gap: each later record moves down one inci in the
  // host as in memory, and the last one's old place is deleted, so that a
  // reader walking the incis from 0 sees every record once.
  std::vector<__MCEntryDetail*> later;
  for (int32_t other = 0; other < GetCount(); ++other) {
    auto* const detail = dynamic_cast<__MCEntryDetail*>(GetItemAt(other));
    if (detail != nullptr && detail->GetInci() > item->GetInci()) later.push_back(detail);
  }
  std::sort(later.begin(), later.end(),
            [](const __MCEntryDetail* a, const __MCEntryDetail* b) { return a->GetInci() < b->GetInci(); });
  int16_t vacated = item->GetInci();
  for (__MCEntryDetail* detail : later) {
    const int16_t inci = detail->GetInci();
    if (!detail->SaveAs(item->GetEntryNumber(), static_cast<int16_t>(inci - 1))) {
      // What moved so far stays moved; this one and those after it keep
      // their places, and the item stays, its record overwritten.
      detail->SetInci(inci);
      return false;
    }
    vacated = inci;
  }
  uint8_t key[__MCBaseData::KeySize];
  __MCEntryDetail::_MakeDetailKey(item->GetEntryNumber(), vacated, key);
  if (MX_DeleteQData(item->Tag(), key, item->GetVersion()) == 0) return false;
  DeleteItemAt(index);
  delete item;
  return GetCount() > 0;
}
