// The data collections: loading clones of host records, and destroying an
// entry's detail.
#include <memory>

#include "framework/collections.h"
#include "framework/entries.h"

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
  for (int16_t inci = 0; working->Load(item, inci); ++inci) Add(working->CreateClone());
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

bool __MCCollectionEntryDetail::DestroyItemAt(int32_t index) {
  auto* const item = dynamic_cast<__MCEntryDetail*>(GetItemAt(index));
  if (item == nullptr) return false;
  const int16_t removed = item->GetInci();
  for (int32_t other = 0; other < GetCount(); ++other) {
    auto* const detail = dynamic_cast<__MCEntryDetail*>(GetItemAt(other));
    if (detail != nullptr && detail->GetInci() > removed) detail->SetInci(static_cast<int16_t>(detail->GetInci() - 1));
  }
  item->DeleteData();
  DeleteItemAt(index);
  delete item;
  return GetCount() > 0;
}
