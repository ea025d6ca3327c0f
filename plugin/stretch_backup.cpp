#include "plugin/stretch_backup.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "hostbridge/host_binding.h"
#include "hostbridge/host_functions.h"

namespace {

// The details that hang on an entry's number, each with the entry flag that
// says the entry has some.
struct DetailKind {
  uint32_t tag;
  uint32_t flag;
};
constexpr DetailKind DetailKinds[] = {
    {TupletDefinitionTag, TupletStartFlag},
    {MCArticulation::DefaultTag, MCArticulation::ArticulationsFlag},
};

std::array<uint8_t, __MCBaseData::KeySize> DetailKey(int32_t entryNumber, int32_t inci) {
  uint8_t key[__MCBaseData::KeySize];
  __MCEntryDetail::_MakeDetailKey(entryNumber, static_cast<int16_t>(inci), key);
  std::array<uint8_t, __MCBaseData::KeySize> copy{};
  std::copy(std::begin(key), std::end(key), copy.begin());
  return copy;
}

// Whether any entry of the layer carries the flag.
bool Carries(const MCNoteEntryLayer& layer, uint32_t flag) {
  for (int32_t i = 0; i < layer.GetCount(); ++i) {
    if ((layer.GetEntryAt(i)->GetEntryFlags() & flag) != 0) return true;
  }
  return false;
}

}  // namespace

StretchBackup::StretchBackup(MCNoteEntryLayer& stretch) : stretch_(stretch) {
  for (int32_t i = 0; i < stretch.GetCount(); ++i) {
    const MCNoteEntry* entry = stretch.GetEntryAt(i);
    if (entry == nullptr || entry->GetEntryNumber() == 0) continue;
    for (const DetailKind& kind : DetailKinds) {
      if ((entry->GetEntryFlags() & kind.flag) != 0) ReadDetails(kind.tag, kind.flag, entry->GetEntryNumber());
    }
  }
}

void StretchBackup::ReadDetails(uint32_t tag, uint32_t flag, int32_t entryNumber) {
  // Inci 0 up to the first missing one, as every reader of details walks.
  for (int32_t inci = 0; inci <= std::numeric_limits<int16_t>::max(); ++inci) {
    std::optional<DetailRecord> record = LoadDetail(tag, flag, entryNumber, inci);
    if (!record) return;
    details_.push_back(std::move(*record));
  }
}

std::optional<StretchBackup::DetailRecord> StretchBackup::LoadDetail(uint32_t tag, uint32_t flag, int32_t entryNumber,
                                                                     int32_t inci) {
  DetailRecord record{tag, flag, entryNumber, inci, DetailKey(entryNumber, inci), {}};
  record.bytes.resize(__MCEntryDetail::ScanBufferSize);
  int32_t size = __MCEntryDetail::ScanBufferSize;
  if (MX_LoadQData(tag, record.key.data(), record.bytes.data(), &size, TargetMelvioVersion) == 0) return std::nullopt;
  record.bytes.resize(static_cast<size_t>(std::clamp(size, 0, __MCEntryDetail::ScanBufferSize)));
  return record;
}

std::optional<StretchBackup::DetailRecord> StretchBackup::FindSampleDetail(uint32_t tag, uint32_t flag,
                                                                           const MCNoteEntryLayer& source) const {
  for (const DetailRecord& record : details_) {
    if (record.tag == tag) return record;
  }
  for (int32_t i = 0; i < source.GetCount(); ++i) {
    const MCNoteEntry* entry = source.GetEntryAt(i);
    if ((entry->GetEntryFlags() & flag) == 0 || entry->GetEntryNumber() == 0) continue;
    if (std::optional<DetailRecord> record = LoadDetail(tag, flag, entry->GetEntryNumber(), 0)) return record;
  }
  return std::nullopt;
}

bool StretchBackup::HostStoresDetails(const MCNoteEntryLayer& source) const {
  for (const DetailKind& kind : DetailKinds) {
    if (!Carries(stretch_, kind.flag) && !Carries(source, kind.flag)) continue;
    // Without a record to try, the merge finds out as it stores, and has
    // none of the stretch's to put back.
    const std::optional<DetailRecord> sample = FindSampleDetail(kind.tag, kind.flag, source);
    if (sample && !Store(*sample)) return false;
  }
  return true;
}

bool StretchBackup::Store(const DetailRecord& record) {
  std::array<uint8_t, __MCBaseData::KeySize> key = record.key;
  std::vector<uint8_t> bytes = record.bytes;
  return MX_SaveQData(record.tag, key.data(), bytes.data(), static_cast<int32_t>(bytes.size()), TargetMelvioVersion) !=
         0;
}

int32_t StretchBackup::CountOwnDetails(uint32_t tag, int32_t entryNumber) const {
  return static_cast<int32_t>(std::count_if(details_.begin(), details_.end(), [&](const DetailRecord& record) {
    return record.tag == tag && record.entryNumber == entryNumber;
  }));
}

void StretchBackup::ClearEntryFlag(int32_t entryNumber, uint32_t flag) {
  for (int32_t i = 0; i < stretch_.GetCount(); ++i) {
    MCNoteEntry* entry = stretch_.GetEntryAt(i);
    if (entry->GetEntryNumber() == entryNumber) entry->SetEntryFlag(flag, false);
  }
}

bool StretchBackup::PutBack(const MCNoteEntryLayer& copy) {
  bool complete = true;
  // Details the merge filed for the copies: their entries are about to
  // leave the document again. Deleted up to the first missing inci, from
  // the first after the stretch's own: a host that hands numbers out again
  // may have given a copy the number of one of the stretch's entries, whose
  // records are written back below.
  for (int32_t i = 0; i < copy.GetCount(); ++i) {
    const int32_t entryNumber = copy.GetEntryAt(i)->GetEntryNumber();
    if (entryNumber == 0) continue;
    for (const DetailKind& kind : DetailKinds) {
      for (int32_t inci = CountOwnDetails(kind.tag, entryNumber); inci <= std::numeric_limits<int16_t>::max();
           ++inci) {
        std::array<uint8_t, __MCBaseData::KeySize> key = DetailKey(entryNumber, inci);
        if (MX_DeleteQData(kind.tag, key.data(), TargetMelvioVersion) == 0) break;
      }
    }
  }
  // Only what differs is written: a host that refuses writes may well
  // still hold what was never overwritten. The records go first (in case
  // the host dropped them with the entries a save removed), so that an
  // entry whose details did not come back is written without their flag:
  // readers look for an entry's details from its first record on. A write
  // the host answered with failure may have been made all the same.
  for (const DetailRecord& record : details_) {
    if (IsStoredAsIs(record) || Store(record) || IsStoredAsIs(record)) continue;
    complete = false;
    if (record.inci == 0) ClearEntryFlag(record.entryNumber, record.flag);
  }
  for (int32_t i = 0; i < stretch_.GetFrameCount(); ++i) {
    QXTGF2005a* frame = stretch_.GetFrameAt(i);
    if (frame == nullptr || IsStoredAsIs(frame)) continue;
    if (MX_SaveTGF(frame, TargetMelvioVersion) == 0) complete = false;
  }
  return complete;
}

bool StretchBackup::IsStoredAsIs(const QXTGF2005a* frame) {
  QXTGF2005a* stored =
      MX_LoadTGF(frame->firstLoadId, frame->staff, frame->measure, frame->layer, 0, TargetMelvioVersion);
  if (stored == nullptr) return false;
  const bool same = stored->entryCount == frame->entryCount &&
                    (frame->entryCount <= 0 ||
                     (stored->entries != nullptr && frame->entries != nullptr &&
                      std::memcmp(stored->entries, frame->entries,
                                  static_cast<size_t>(frame->entryCount) * sizeof(QXENTRY)) == 0));
  MX_FreeTGF(stored, TargetMelvioVersion);
  return same;
}

bool StretchBackup::IsStoredAsIs(const DetailRecord& record) {
  std::array<uint8_t, __MCBaseData::KeySize> key = record.key;
  std::vector<uint8_t> stored(__MCEntryDetail::ScanBufferSize);
  int32_t size = __MCEntryDetail::ScanBufferSize;
  if (MX_LoadQData(record.tag, key.data(), stored.data(), &size, TargetMelvioVersion) == 0) return false;
  return size == static_cast<int32_t>(record.bytes.size()) &&
         std::equal(record.bytes.begin(), record.bytes.end(), stored.begin());
}
