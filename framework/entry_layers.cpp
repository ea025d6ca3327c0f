#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "framework/entries.h"
#include "framework/score.h"
#include "hostbridge/host_binding.h"
#include "hostbridge/host_functions.h"

namespace {

// Flags a copied entry must not carry: they claim details (note details,
// articulations, tuplets, special alterations...) stored under the source
// entry's number, which the copy does not have.
constexpr uint32_t CopiedEntryFlagsKept = 0xFF85AB3F;
constexpr uint16_t CopiedEntryFlags2Cleared = 0x0020;

// MX_LoadTGF's last argument; its meaning is the host's. A layer or cell
// loading the document passes one value, a copy or a reload the other.
constexpr int16_t DocumentLoadMode = 1;
constexpr int16_t CopyLoadMode = 0;

// Entries the frame really has: none for a missing array or a negative count.
int32_t EntryCountOf(const QXTGF2005a* frame) {
  if (frame == nullptr || frame->entries == nullptr) return 0;
  return std::max<int32_t>(frame->entryCount, 0);
}

// A first load, which names the staff by its slot.
QXTGF2005a* LoadFrame(int16_t staff, int16_t measure, int16_t layer, int16_t mode) {
  const int16_t slot = MX_InstToSlot(staff, 0, TargetMelvioVersion);
  return MX_LoadTGF(0, slot, measure, layer, mode, TargetMelvioVersion);
}

void ReleaseFrame(QXTGF2005a*& frame) {
  if (frame == nullptr) return;
  MX_FreeTGF(frame, TargetMelvioVersion);
  frame = nullptr;
}

bool HasUnnumberedEntry(const QXTGF2005a* frame) {
  const int32_t count = EntryCountOf(frame);
  for (int32_t i = 0; i < count; ++i) {
    if (frame->entries[i].entryNumber == 0) return true;
  }
  return false;
}

struct StoredTuplets {
  int32_t stored = 0;     // numbers 0 to stored - 1
  bool complete = false;  // every one of the original's
};

// Files the original entry's tuplets under another entry's number.
StoredTuplets StoreTuplets(const MCNoteEntry& original, int32_t entryNumber) {
  StoredTuplets result;
  // Entry number 0 belongs to no entry: a tuplet filed there is nobody's.
  if (entryNumber == 0) return result;
  QDTTuplet2005 definition{};
  for (int32_t k = 0; k <= std::numeric_limits<int16_t>::max(); ++k) {
    if (!original._GetTupletDef(static_cast<int16_t>(k), &definition)) break;
    uint8_t key[__MCBaseData::KeySize];
    __MCEntryDetail::_MakeDetailKey(entryNumber, static_cast<int16_t>(k), key);
    // Tuplets are read from number 0 up to the first missing one: those
    // after a refused one would not count, so none is tried.
    if (MX_SaveQData(TupletDefinitionTag, key, &definition, sizeof definition, TargetMelvioVersion) == 0) return result;
    result.stored = k + 1;
  }
  result.complete = true;
  return result;
}

void Link(MCNoteEntry* previous, MCNoteEntry* entry) {
  entry->SetPrevious(previous);
  if (previous != nullptr) previous->SetNext(entry);
}

}  // namespace

// __MCNoteEntryCollection

bool __MCNoteEntryCollection::_CopyEntries(QXTGF2005a* source, QXTGF2005a* target) {
  if (source == nullptr || target == nullptr) return false;
  const int32_t sourceCount = EntryCountOf(source);
  // A target the host did not empty, or did not make room in, is no copy:
  // saved, it would mix the old entries with the copies or lose them all.
  const int32_t targetCount = EntryCountOf(target);
  if (targetCount > 0 &&
      MX_DeleteQXENTRY(target, 0, static_cast<int16_t>(targetCount), TargetMelvioVersion) == 0)
    return false;
  if (EntryCountOf(target) != 0) return false;
  if (sourceCount > 0 && MX_InsertQXENTRY(target, 0, static_cast<int16_t>(sourceCount), TargetMelvioVersion) == 0)
    return false;
  // Read afresh: the insertion moved the array. A host that made fewer room
  // than asked gets fewer copies rather than writes past its array.
  const int32_t count = std::min(sourceCount, EntryCountOf(target));
  for (int32_t i = 0; i < count; ++i) {
    QXENTRY& copy = target->entries[i];
    const int32_t entryNumber = copy.entryNumber;
    std::memcpy(&copy, &source->entries[i], sizeof(QXENTRY));
    copy.entryNumber = entryNumber;
    copy.entryFlags = copy.entryFlags & CopiedEntryFlagsKept;
    copy.entryFlags2 = static_cast<uint16_t>(copy.entryFlags2 & ~CopiedEntryFlags2Cleared);
  }
  return count == sourceCount && EntryCountOf(target) == sourceCount;
}

MCNoteEntry* __MCNoteEntryCollection::_AppendFrameEntries(QXTGF2005a* frame, MCNoteEntry* previous) {
  const int32_t count = EntryCountOf(frame);
  for (int32_t i = 0; i < count; ++i) {
    auto* entry = new MCNoteEntry(&frame->entries[i], frame);
    Link(previous, entry);
    Add(entry);
    previous = entry;
  }
  return previous;
}

// MCNoteEntryLayer

MCNoteEntryLayer::MCNoteEntryLayer(int16_t layer, int16_t staff, int16_t firstMeasure, int16_t lastMeasure)
    : layer_(layer), staff_(staff), firstMeasure_(firstMeasure), lastMeasure_(lastMeasure) {
  if (lastMeasure_ == -1) lastMeasure_ = static_cast<int16_t>(MCBrowserMeasures().GetCount());
}

MCNoteEntryLayer::~MCNoteEntryLayer() { ReleaseAll(); }

void MCNoteEntryLayer::ReleaseAll() {
  // The entries point into the frames: they go first.
  _Empty();
  for (int32_t i = 0; i < frameCount_; ++i) ReleaseFrame(Slot(i));
  frames_.reset();
  frameCount_ = 0;
}

bool MCNoteEntryLayer::SkipsHiddenLayer() const {
  return shownLayersOnly_ && MX_GetShowLayer(layer_, TargetMelvioVersion) == 0;
}

QXTGF2005a* MCNoteEntryLayer::GetFrameAt(int32_t index) const {
  if (index < 0 || index >= frameCount_) return nullptr;
  return Slot(index);
}

bool MCNoteEntryLayer::PrepareSlots() {
  ReleaseAll();
  if (lastMeasure_ < firstMeasure_) return false;
  frameCount_ = lastMeasure_ - firstMeasure_ + 1;
  frames_ = std::make_unique<QXTGF2005a*[]>(static_cast<size_t>(frameCount_));
  return true;
}

bool MCNoteEntryLayer::Load() {
  if (!PrepareSlots()) return false;
  for (int32_t i = 0; i < frameCount_; ++i) {
    if (SkipsHiddenLayer()) continue;
    Slot(i) = LoadFrame(staff_, static_cast<int16_t>(firstMeasure_ + i), layer_, DocumentLoadMode);
    if (Slot(i) == nullptr) {
      ReleaseAll();
      return false;
    }
  }
  _SetupEntries();
  return true;
}

void MCNoteEntryLayer::_SetupEntries() {
  MCNoteEntry* previous = nullptr;
  for (int32_t i = 0; i < frameCount_; ++i) {
    if (Slot(i) != nullptr) previous = _AppendFrameEntries(Slot(i), previous);
  }
}

bool MCNoteEntryLayer::Save() {
  bool saved = true;
  for (int32_t i = 0; i < frameCount_; ++i) {
    QXTGF2005a* frame = Slot(i);
    if (frame == nullptr) continue;
    const bool needsNumbers = HasUnnumberedEntry(frame);
    if (MX_SaveTGF(frame, TargetMelvioVersion) == 0) saved = false;
    if (needsNumbers) Slot(i) = _SilentTGFUpdate(frame);
  }
  return saved;
}

QXTGF2005a* MCNoteEntryLayer::_SilentTGFUpdate(QXTGF2005a* frame) {
  if (frame == nullptr) return nullptr;
  QXTGF2005a* reloaded =
      MX_LoadTGF(frame->firstLoadId, frame->staff, frame->measure, frame->layer, CopyLoadMode, TargetMelvioVersion);
  if (reloaded == nullptr) return frame;
  // The entries are matched by their index; a reloaded frame with another
  // number of entries is not the saved one, and the entries stay where they
  // were rather than point at the wrong records.
  if (EntryCountOf(reloaded) != EntryCountOf(frame)) {
    MX_FreeTGF(reloaded, TargetMelvioVersion);
    return frame;
  }
  for (int32_t i = 0; i < GetCount(); ++i) {
    MCNoteEntry* entry = GetEntryAt(i);
    if (entry == nullptr || entry->GetFrame() != frame) continue;
    const int32_t index = entry->_CalcTGFIndex();
    if (index != -1) entry->SetRecordAndFrame(&reloaded->entries[index], reloaded);
  }
  MX_FreeTGF(frame, TargetMelvioVersion);
  return reloaded;
}

MCNoteEntryLayer* MCNoteEntryLayer::CreateCloneEntries(int16_t layer, int16_t staff, int16_t firstMeasure) {
  auto* clone = new MCNoteEntryLayer(layer_, staff_, firstMeasure_, lastMeasure_);
  clone->_LoadRedir(layer, staff, firstMeasure);
  return clone;
}

bool MCNoteEntryLayer::_LoadRedir(int16_t layer, int16_t staff, int16_t firstMeasure) {
  if (!PrepareSlots()) return false;
  for (int32_t i = 0; i < frameCount_; ++i) {
    if (SkipsHiddenLayer()) continue;
    Slot(i) = LoadFrame(staff, static_cast<int16_t>(firstMeasure + i), layer, CopyLoadMode);
    // A source frame that does not load fails the copy like a target frame:
    // an empty target saved later would erase the destination's measure.
    QXTGF2005a* source =
        Slot(i) != nullptr ? LoadFrame(staff_, static_cast<int16_t>(firstMeasure_ + i), layer_, CopyLoadMode)
                              : nullptr;
    const bool copied = _CopyEntries(source, Slot(i));
    ReleaseFrame(source);
    if (!copied) {
      ReleaseAll();
      return false;
    }
  }
  staff_ = staff;
  lastMeasure_ = static_cast<int16_t>(firstMeasure + (lastMeasure_ - firstMeasure_));
  firstMeasure_ = firstMeasure;
  layer_ = layer;
  _SetupEntries();
  return true;
}

bool MCNoteEntryLayer::CloneTuplets(MCNoteEntryLayer* source) {
  if (source == nullptr || source->GetCount() != GetCount()) return false;
  bool complete = true;
  for (int32_t i = 0; i < GetCount(); ++i) {
    MCNoteEntry* original = source->GetEntryAt(i);
    MCNoteEntry* copy = GetEntryAt(i);
    if (original == nullptr || copy == nullptr || (original->GetEntryFlags() & TupletStartFlag) == 0) continue;
    const StoredTuplets tuplets = StoreTuplets(*original, copy->GetEntryNumber());
    complete = complete && tuplets.complete;
    copy->SetEntryFlag(TupletStartFlag, tuplets.stored > 0);
  }
  return complete;
}

int32_t MCNoteEntryLayer::CalcFrameDuration(int32_t measure) {
  if (measure < firstMeasure_ || measure > lastMeasure_) return 0;
  // A slot without frame (a hidden layer) has no duration to ask for.
  QXTGF2005a* frame = GetFrameAt(measure - firstMeasure_);
  return frame != nullptr ? MX_GetTGFDuration(frame, TargetMelvioVersion) : 0;
}

int32_t MCNoteEntryLayer::ForEachInRegion(MCIteratorHandler* handler, MCMusicRegion* region) {
  if (handler == nullptr || region == nullptr) return 0;
  int32_t visited = 0;
  for (int32_t i = 0; i < GetCount(); ++i) {
    MCNoteEntry* entry = GetEntryAt(i);
    if (entry == nullptr || !region->IsEntryPosWithin(entry)) continue;
    if (!handler->OnElement(entry)) break;
    ++visited;
  }
  return visited;
}

MCNoteEntries* MCNoteEntryLayer::CreateRegionEntries(MCMusicRegion* region) {
  auto* entries = new MCNoteEntries;
  if (region == nullptr) return entries;
  MCNoteEntry* previous = nullptr;
  for (int32_t i = 0; i < GetCount(); ++i) {
    MCNoteEntry* entry = GetEntryAt(i);
    if (entry == nullptr || !region->IsEntryPosWithin(entry)) continue;
    MCNoteEntry* clone = entry->CreateShallowClone();
    Link(previous, clone);
    entries->Add(clone);
    previous = clone;
  }
  return entries;
}

MCNoteEntry* MCNoteEntryLayer::InsertEntriesAfter(MCNoteEntry* entry, int32_t count) {
  const int32_t index = GetIndexOf(entry);
  if (index < 0 || count < 1) return nullptr;
  QXTGF2005a* frame = entry->GetFrame();
  const int32_t position = entry->_CalcTGFIndex();
  if (position < 0 || count > std::numeric_limits<int16_t>::max() - EntryCountOf(frame)) return nullptr;

  // The host may move the frame's entry array: note where each entry of the
  // frame sits before it does, so that all of them can be re-pointed.
  std::vector<std::pair<MCNoteEntry*, int32_t>> placed;
  for (int32_t i = 0; i < GetCount(); ++i) {
    MCNoteEntry* other = GetEntryAt(i);
    if (other != nullptr && other->GetFrame() == frame) placed.emplace_back(other, other->_CalcTGFIndex());
  }
  const int32_t first = position + 1;
  const int32_t countBefore = EntryCountOf(frame);
  if (MX_InsertQXENTRY(frame, static_cast<int16_t>(first), static_cast<int16_t>(count), TargetMelvioVersion) == 0)
    return nullptr;
  const int32_t countAfter = EntryCountOf(frame);
  // A host may make fewer records than asked, or none while answering
  // success: the entries follow the records it really inserted. An entry
  // whose record is gone keeps none rather than one in a freed array.
  const int32_t made = std::clamp(countAfter - countBefore, 0, count);
  for (const auto& [other, at] : placed) {
    const int32_t now = at < first ? at : at + made;
    if (at >= 0 && now < countAfter) {
      other->SetRecordAndFrame(&frame->entries[now], frame);
    } else {
      other->SetRecordAndFrame(nullptr, nullptr);
    }
  }

  MCNoteEntry* following = entry->GetNext();
  MCNoteEntry* previous = entry;
  for (int32_t k = 0; k < made; ++k) {
    auto* inserted = new MCNoteEntry(&frame->entries[first + k], frame);
    Link(previous, inserted);
    InsertItemAt(inserted, index + k + 1);
    previous = inserted;
  }
  previous->SetNext(following);
  if (following != nullptr) following->SetPrevious(previous);
  // Fewer records than asked is a failed insertion, though those made have
  // their entries.
  return made == count ? entry->GetNext() : nullptr;
}

// MCNoteEntryCell

MCNoteEntryCell::MCNoteEntryCell(int32_t measure, int32_t staff) : measure_(measure), staff_(staff) {}

MCNoteEntryCell::~MCNoteEntryCell() { ReleaseAll(); }

int32_t MCNoteEntryCell::UsedLayers() {
  return std::clamp<int32_t>(MX_GetMaxLayers(TargetMelvioVersion), 0, MaxLayers);
}

void MCNoteEntryCell::ReleaseAll() {
  _Empty();
  // Every slot, not only those of the layer count now: it may have changed
  // since the frames were loaded.
  for (QXTGF2005a*& frame : frames_) ReleaseFrame(frame);
}

QXTGF2005a* MCNoteEntryCell::GetFrameAt(int32_t layer) const {
  return layer >= 0 && layer < MaxLayers ? frames_[static_cast<size_t>(layer)] : nullptr;
}

bool MCNoteEntryCell::Load() {
  ReleaseAll();
  const int32_t layers = UsedLayers();
  for (int32_t layer = 0; layer < layers; ++layer) {
    if (MX_GetShowLayer(static_cast<int16_t>(layer), TargetMelvioVersion) == 0) continue;
    Slot(layer) = LoadFrame(static_cast<int16_t>(staff_), static_cast<int16_t>(measure_),
                               static_cast<int16_t>(layer), DocumentLoadMode);
    if (Slot(layer) == nullptr) {
      ReleaseAll();
      return false;
    }
  }
  // Each layer is a chain of its own.
  for (QXTGF2005a* frame : frames_) _AppendFrameEntries(frame, nullptr);
  return true;
}

bool MCNoteEntryCell::Save() {
  bool saved = true;
  for (QXTGF2005a* frame : frames_) {
    if (frame != nullptr && MX_SaveTGF(frame, TargetMelvioVersion) == 0) saved = false;
  }
  return saved;
}

MCNoteEntry* MCNoteEntryCell::GetRegionItemAt(int32_t index, MCMusicRegion* region) const {
  MCNoteEntry* entry = GetEntryAt(index);
  if (entry == nullptr || region == nullptr) return nullptr;
  const QREGION& bounds = region->GetQuorinRegion();
  if (measure_ == bounds.startMeasure && entry->GetMeasurePos() < bounds.startPosition) return nullptr;
  if (measure_ == bounds.endMeasure && entry->GetMeasurePos() > bounds.endPosition) return nullptr;
  return entry;
}

MCNoteEntry* MCNoteEntryCell::FindClosestPos(int32_t position) const {
  constexpr int64_t FarthestCounted = 20000;
  MCNoteEntry* closest = nullptr;
  int64_t bound = FarthestCounted;
  for (int32_t i = 0; i < GetCount(); ++i) {
    MCNoteEntry* entry = GetEntryAt(i);
    if (entry == nullptr) continue;
    const int64_t distance = std::llabs(int64_t{entry->GetMeasurePos()} - position);
    if (distance < bound) {
      bound = distance;
      closest = entry;
    }
  }
  return closest;
}

// MCBrowserNoteEntries

__MCBase* MCBrowserNoteEntries::FindFirst(MCIteratorHandler* /*handler*/) { return nullptr; }

bool MCBrowserNoteEntries::RegionIterateCellHandler(MCCell* cell, MCIteratorHandler* handler, MCMusicRegion* region) {
  if (cell == nullptr || handler == nullptr) return false;
  MCNoteEntryCell entries(cell->GetMeasure(), cell->GetStaff());
  entries.Load();
  bool going = true;
  for (int32_t i = 0; going && i < entries.GetCount(); ++i) {
    MCNoteEntry* entry = entries.GetRegionItemAt(i, region);
    if (entry == nullptr) continue;
    going = handler->OnElement(entry);
    // Notes the handler marked for deletion go now, before the cell is saved.
    entry->_PackQXENTRYNotes();
  }
  if (handler->GetSaveFlag()) entries.Save();
  return going;
}
