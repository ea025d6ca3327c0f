// The emulated host's note entries and the entry frames it lends out:
// loading, saving, numbering and positioning entries, moving entry arrays,
// and keeping track of every frame until the store is cleared.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "emulator/entry_timing.h"
#include "emulator/melvio_emulator.h"

#if defined(__SANITIZE_ADDRESS__)
#define MELVIO_EMU_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MELVIO_EMU_ASAN 1
#endif
#endif
#ifdef MELVIO_EMU_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace melvio_emu {

namespace {

// Bytes of the entry record that the plug-in copies and never reads.
constexpr size_t WrittenDurationOffset = 140;
static_assert(offsetof(QXENTRY, unread2) == WrittenDurationOffset);
static_assert(sizeof(QXENTRY::unread2) == sizeof(int32_t));

// First-load ids start far from the staff and measure numbers of a test, so
// that one taken for the other shows.
constexpr uint16_t FirstFirstLoadId = 1001;

// Memory lent to the plug-in. Once retired it is filled with StalePattern
// and, under AddressSanitizer, poisoned; it stays allocated until the block
// goes, so that no later allocation takes its address.
class LentBlock {
 public:
  explicit LentBlock(size_t size) : size_(size), bytes_(std::make_unique<uint8_t[]>(std::max<size_t>(size, 1))) {}
  LentBlock(const LentBlock&) = delete;
  LentBlock& operator=(const LentBlock&) = delete;
  ~LentBlock() {
#ifdef MELVIO_EMU_ASAN
    if (retired_) ASAN_UNPOISON_MEMORY_REGION(bytes_.get(), size_);
#endif
  }

  uint8_t* data() const { return bytes_.get(); }

  void Retire() {
    if (retired_) return;
    std::memset(bytes_.get(), StalePattern, size_);
#ifdef MELVIO_EMU_ASAN
    ASAN_POISON_MEMORY_REGION(bytes_.get(), size_);
#endif
    retired_ = true;
  }

 private:
  size_t size_;
  std::unique_ptr<uint8_t[]> bytes_;
  bool retired_ = false;
};

template <typename Record>
std::unique_ptr<LentBlock> Lend(const std::vector<Record>& records) {
  auto block = std::make_unique<LentBlock>(sizeof(Record) * records.size());
  if (!records.empty()) std::memcpy(block->data(), records.data(), sizeof(Record) * records.size());
  return block;
}

template <typename Record>
std::vector<Record> Read(const LentBlock& block, int16_t count) {
  std::vector<Record> records(static_cast<size_t>(std::max<int16_t>(count, 0)));
  if (!records.empty()) std::memcpy(records.data(), block.data(), sizeof(Record) * records.size());
  return records;
}

std::string HexAddress(const void* pointer) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", pointer);
  return text;
}

}  // namespace

int32_t WrittenDuration(const QXENTRY& entry) {
  int32_t duration = 0;
  std::memcpy(&duration, reinterpret_cast<const uint8_t*>(&entry) + WrittenDurationOffset, sizeof duration);
  return duration;
}

void SetWrittenDuration(QXENTRY& entry, int32_t duration) {
  std::memcpy(reinterpret_cast<uint8_t*>(&entry) + WrittenDurationOffset, &duration, sizeof duration);
}

struct FrameStore::Frame {
  Cell cell{};
  uint16_t firstLoadId = 0;
  std::unique_ptr<LentBlock> header;
  std::unique_ptr<LentBlock> entries;
  std::unique_ptr<LentBlock> tuplets;
  int16_t entryCount = 0;
  int16_t tupletCount = 0;
  QXTGF2005a written{};  // the header as the store last wrote it
  std::vector<std::unique_ptr<LentBlock>> retired;
  bool freed = false;

  QXTGF2005a* Header() const { return reinterpret_cast<QXTGF2005a*>(header->data()); }
  std::vector<QXENTRY> Entries() const { return Read<QXENTRY>(*entries, entryCount); }
  std::vector<QXTUPLET> Tuplets() const { return Read<QXTUPLET>(*tuplets, tupletCount); }
  bool HeaderChanged() const { return std::memcmp(header->data(), &written, sizeof written) != 0; }

  // New entry and tuplet arrays; the old ones, if any, are retired. The
  // entry array has room for spare copies of the last entry behind the
  // frame's own (see FrameStore::SetSpareEntryRecords).
  void Lend(const std::vector<QXENTRY>& newEntries, const std::vector<QXTUPLET>& newTuplets, int16_t spare) {
    if (entries) Retire(std::move(entries));
    if (tuplets) Retire(std::move(tuplets));
    std::vector<QXENTRY> lent = newEntries;
    if (!lent.empty() && spare > 0) lent.insert(lent.end(), static_cast<size_t>(spare), newEntries.back());
    entries = melvio_emu::Lend(lent);
    tuplets = melvio_emu::Lend(newTuplets);
    entryCount = static_cast<int16_t>(newEntries.size());
    tupletCount = static_cast<int16_t>(newTuplets.size());
    written = QXTGF2005a{};
    written.firstLoadId = firstLoadId;
    written.staff = cell.staff;
    written.measure = cell.measure;
    written.layer = cell.layer;
    written.entries = reinterpret_cast<QXENTRY*>(entries->data());
    written.entryCount = entryCount;
    written.tuplets = reinterpret_cast<QXTUPLET*>(tuplets->data());
    written.tupletCount = tupletCount;
    std::memcpy(header->data(), &written, sizeof written);
  }

  void Retire(std::unique_ptr<LentBlock> block) {
    block->Retire();
    retired.push_back(std::move(block));
  }

  void Release() {
    freed = true;
    header->Retire();
    entries->Retire();
    tuplets->Retire();
  }

  std::string Describe() const {
    return "the frame at " + HexAddress(header->data()) + " (staff " + std::to_string(cell.staff) + ", measure " +
           std::to_string(cell.measure) + ", layer " + std::to_string(cell.layer) + ", first load " +
           std::to_string(firstLoadId) + ")";
  }
};

FrameStore::FrameStore() : nextFirstLoadId_(FirstFirstLoadId) {}

FrameStore::~FrameStore() = default;

void FrameStore::Clear() {
  cells_.clear();
  holders_.clear();
  tupletArrays_.clear();
  spareEntryRecords_ = 0;
  frames_.clear();
  firstLoads_.clear();
  problems_.clear();
  requests_.clear();
  savedCells_.clear();
  nextEntryNumber_ = FirstEntryNumber;
  nextFirstLoadId_ = FirstFirstLoadId;
  layerCount_ = DefaultLayerCount;
  hiddenLayers_.clear();
  dropsDetails_ = false;
  nextReload_.reset();
  liveFrameCount_ = 0;
  peakLiveFrames_ = 0;
}

void FrameStore::ShowLayer(int16_t layer, bool shown) {
  hiddenLayers_.erase(std::remove(hiddenLayers_.begin(), hiddenLayers_.end(), layer), hiddenLayers_.end());
  if (!shown) hiddenLayers_.push_back(layer);
}

bool FrameStore::IsLayerShown(int16_t layer) const {
  return layer >= 0 && layer < layerCount_ &&
         std::find(hiddenLayers_.begin(), hiddenLayers_.end(), layer) == hiddenLayers_.end();
}

std::optional<FrameStore::Cell> FrameStore::CellOf(int16_t staff, int16_t measure, int16_t layer) const {
  const Document* document = Host::Instance().CurrentDocument();
  if (document == nullptr || document->SlotOfStaff(staff) == 0 || measure < 1 || measure > document->MeasureCount() ||
      layer < 0 || layer >= layerCount_) {
    return std::nullopt;
  }
  return Cell{document->Number(), staff, measure, layer};
}

std::vector<QDTTuplet2005> FrameStore::TupletsOf(const QXENTRY& entry) const {
  std::vector<QDTTuplet2005> tuplets;
  if ((entry.entryFlags & TupletStartFlag) == 0 || entry.entryNumber == 0) return tuplets;
  const RecordStore& records = Host::Instance().Records();
  const RecordKey owner = RecordKey::Entry(entry.entryNumber);
  for (const RecordKey& key :
       records.Keys(TupletTag, owner.WithWord(2, 0).WithWord(3, 0), owner.WithWord(2, 0xFFFF).WithWord(3, 0xFFFF))) {
    if (key.Word(3) != 0) continue;
    const RecordBytes* bytes = records.FindRecord(TupletTag, key);
    if (bytes == nullptr || bytes->size() != sizeof(QDTTuplet2005)) continue;
    QDTTuplet2005 tuplet{};
    std::memcpy(&tuplet, bytes->data(), sizeof tuplet);
    tuplets.push_back(tuplet);
  }
  return tuplets;
}

std::vector<int16_t> FrameStore::ArticulationsOf(const QXENTRY& entry) const {
  std::vector<int16_t> articulations;
  if ((entry.entryFlags & ArticulationsFlag) == 0 || entry.entryNumber == 0) return articulations;
  const RecordStore& records = Host::Instance().Records();
  for (int16_t inci = 0; inci < std::numeric_limits<int16_t>::max(); ++inci) {
    const RecordBytes* bytes = records.FindRecord(ArticulationTag, RecordKey::Entry(entry.entryNumber, inci));
    if (bytes == nullptr || bytes->size() != ArticulationSize) break;
    articulations.push_back(static_cast<int16_t>((*bytes)[0] | ((*bytes)[1] << 8)));
  }
  return articulations;
}

namespace {

// An articulation record as the host keeps it: the definition ID in bytes
// 0-1, little-endian, and zeros.
RecordBytes ArticulationRecord(int16_t definition) {
  RecordBytes bytes(ArticulationSize, 0);
  const auto id = static_cast<uint16_t>(definition);
  bytes[0] = static_cast<uint8_t>(id & 0xFF);
  bytes[1] = static_cast<uint8_t>(id >> 8);
  return bytes;
}

std::vector<int32_t> WrittenDurations(const std::vector<QXENTRY>& entries) {
  std::vector<int32_t> written;
  for (const QXENTRY& entry : entries) written.push_back(WrittenDuration(entry));
  return written;
}

}  // namespace

bool FrameStore::HeldElsewhere(const Cell& cell, int32_t number) const {
  const auto [first, last] = holders_.equal_range({cell.document, number});
  return std::any_of(first, last, [&](const auto& holder) { return holder.second != cell; });
}

void FrameStore::Store(const Cell& cell, std::vector<QXENTRY> entries, const char* function) {
  // Numbers given from outside are never handed out afterwards.
  for (const QXENTRY& entry : entries) {
    const int32_t number = entry.entryNumber;
    if (number >= nextEntryNumber_ && number < std::numeric_limits<int32_t>::max()) nextEntryNumber_ = number + 1;
  }
  std::set<int32_t> seen;
  for (QXENTRY& entry : entries) {
    const int32_t number = entry.entryNumber;
    if (number == 0) {
      entry.entryNumber = nextEntryNumber_++;
    } else if (HeldElsewhere(cell, number) || !seen.insert(number).second) {
      Problem(FrameProblem::Kind::DuplicateEntryNumber, function, nullptr,
              std::string(function) + ": entry number " + std::to_string(number) + " saved into staff " +
                  std::to_string(cell.staff) + ", measure " + std::to_string(cell.measure) + ", layer " +
                  std::to_string(cell.layer) + " is held by another entry");
    }
  }
  std::vector<std::vector<QDTTuplet2005>> tuplets;
  for (const QXENTRY& entry : entries) tuplets.push_back(TupletsOf(entry));
  const MeasureTiming timing = TimeEntries(WrittenDurations(entries), tuplets);
  for (size_t i = 0; i < entries.size(); ++i) entries[i].measurePosition = timing.entries[i].start.Floor();
  std::vector<QXENTRY>& stored = cells_[cell];
  for (const QXENTRY& entry : stored) {
    const auto [first, last] = holders_.equal_range({cell.document, int32_t{entry.entryNumber}});
    const auto held = std::find_if(first, last, [&](const auto& holder) { return holder.second == cell; });
    if (held != last) holders_.erase(held);
  }
  for (const QXENTRY& entry : entries)
    holders_.emplace(std::make_pair(cell.document, int32_t{entry.entryNumber}), cell);
  std::vector<QXENTRY> removed = std::move(stored);
  stored = std::move(entries);
  if (dropsDetails_) DropDetailsOfRemoved(cell.document, removed);
}

void FrameStore::DropDetailsOfRemoved(int16_t document, const std::vector<QXENTRY>& removed) {
  RecordStore& records = Host::Instance().Records();
  for (const QXENTRY& entry : removed) {
    const int32_t number = entry.entryNumber;
    if (number == 0 || holders_.count({document, number}) != 0) continue;
    const RecordKey owner = RecordKey::Entry(number);
    for (const uint32_t tag : {TupletTag, ArticulationTag}) {
      for (const RecordKey& key : records.Keys(tag, owner.WithWord(2, 0).WithWord(3, 0),
                                               owner.WithWord(2, 0xFFFF).WithWord(3, 0xFFFF))) {
        records.EraseRecord(tag, key);
      }
    }
  }
}

namespace {

Outcome MissingCell(int16_t staff, int16_t measure, int16_t layer) {
  return Outcome{"the document has no measure " + std::to_string(measure) + " of layer " + std::to_string(layer) +
                 " of staff " + std::to_string(staff)};
}

}  // namespace

Outcome FrameStore::PutLayer(int16_t staff, int16_t firstMeasure, int16_t layer, std::string_view notation) {
  NotatedLayer parsed = ParseLayer(notation);
  if (!parsed.ok()) return Outcome{parsed.error};
  std::vector<Cell> cells;
  for (size_t i = 0; i < parsed.measures.size(); ++i) {
    const auto measure = static_cast<int16_t>(firstMeasure + static_cast<int>(i));
    const auto cell = CellOf(staff, measure, layer);
    if (!cell) {
      return MissingCell(staff, measure, layer);
    }
    cells.push_back(*cell);
    // Stored relative to the key of the measure.
    const uint16_t key = Host::Instance().Layout().KeyOf(measure).value_or(0);
    for (NotatedEntry& notated : parsed.measures[i]) {
      for (int16_t n = 0; n < notated.record.noteCount; ++n) {
        if (!StoredInKey(notated.record.notes[n], key)) return Outcome{"a pitch is out of range in its key"};
      }
    }
  }
  RecordStore& records = Host::Instance().Records();
  for (size_t i = 0; i < cells.size(); ++i) {
    std::vector<QXENTRY> entries;
    for (NotatedEntry& notated : parsed.measures[i]) {
      notated.record.entryNumber = nextEntryNumber_++;
      for (size_t k = 0; k < notated.tuplets.size(); ++k) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&notated.tuplets[k]);
        records.PutRecord(TupletTag, RecordKey::Entry(notated.record.entryNumber, static_cast<int16_t>(k)),
                          RecordBytes(bytes, bytes + sizeof(QDTTuplet2005)));
      }
      for (size_t inci = 0; inci < notated.articulations.size(); ++inci) {
        records.PutRecord(ArticulationTag, RecordKey::Entry(notated.record.entryNumber, static_cast<int16_t>(inci)),
                          ArticulationRecord(notated.articulations[inci]));
      }
      entries.push_back(notated.record);
    }
    Store(cells[i], std::move(entries), "PutLayer");
  }
  return Outcome{};
}

Outcome FrameStore::PutEntries(int16_t staff, int16_t measure, int16_t layer, std::vector<QXENTRY> entries) {
  const auto cell = CellOf(staff, measure, layer);
  if (!cell) {
    return MissingCell(staff, measure, layer);
  }
  if (entries.size() > static_cast<size_t>(std::numeric_limits<int16_t>::max())) {
    return Outcome{"a frame holds at most 32767 entries"};
  }
  std::set<int32_t> numbers;
  for (const QXENTRY& entry : entries) {
    const int32_t number = entry.entryNumber;
    if (number != 0 && (HeldElsewhere(*cell, number) || !numbers.insert(number).second)) {
      return Outcome{"entry number " + std::to_string(number) + " is taken"};
    }
  }
  Store(*cell, std::move(entries), "PutEntries");
  return Outcome{};
}

Outcome FrameStore::PutTupletArray(int16_t staff, int16_t measure, int16_t layer, std::vector<QXTUPLET> tuplets) {
  const auto cell = CellOf(staff, measure, layer);
  if (!cell) {
    return MissingCell(staff, measure, layer);
  }
  if (tuplets.size() > static_cast<size_t>(std::numeric_limits<int16_t>::max())) {
    return Outcome{"a frame holds at most 32767 tuplets"};
  }
  tupletArrays_[*cell] = std::move(tuplets);
  return Outcome{};
}

std::vector<QXENTRY> FrameStore::Entries(int16_t staff, int16_t measure, int16_t layer) const {
  const auto cell = CellOf(staff, measure, layer);
  if (!cell) return {};
  const auto found = cells_.find(*cell);
  return found != cells_.end() ? found->second : std::vector<QXENTRY>{};
}

std::string FrameStore::Notate(int16_t staff, int16_t firstMeasure, int16_t lastMeasure, int16_t layer) const {
  std::vector<NotatedMeasure> measures;
  for (int measure = firstMeasure; measure <= lastMeasure; ++measure) {
    NotatedMeasure notated;
    const uint16_t key = Host::Instance().Layout().KeyOf(static_cast<int16_t>(measure)).value_or(0);
    for (QXENTRY entry : Entries(staff, static_cast<int16_t>(measure), layer)) {
      const int16_t notes = std::clamp<int16_t>(entry.noteCount, 0, MaxNotesPerEntry);
      for (int16_t n = 0; n < notes; ++n) WrittenInCMajor(entry.notes[n], key);
      notated.push_back(NotatedEntry{entry, TupletsOf(entry), ArticulationsOf(entry)});
    }
    measures.push_back(std::move(notated));
  }
  return FormatLayer(measures);
}

size_t FrameStore::LiveFrames() const { return liveFrameCount_; }

std::vector<FrameProblem> FrameStore::Problems() const {
  std::vector<FrameProblem> problems = problems_;
  for (const auto& [address, frame] : frames_) {
    if (!frame->freed) {
      problems.push_back(
          FrameProblem{FrameProblem::Kind::NeverFreed, "", address, frame->Describe() + " was never freed"});
    }
  }
  return problems;
}

void FrameStore::Problem(FrameProblem::Kind kind, const char* function, const void* frame, std::string text) {
  problems_.push_back(FrameProblem{kind, function, reinterpret_cast<uintptr_t>(frame), std::move(text)});
}

size_t FrameStore::Log(const char* function, const void* frame, std::vector<int64_t> arguments) {
  if (!Host::Instance().KeepsHistory()) requests_.clear();
  requests_.push_back(FrameRequest{function, reinterpret_cast<uintptr_t>(frame), std::move(arguments), {}, 0});
  return requests_.size() - 1;
}

FrameStore::Frame* FrameStore::LiveFrame(const char* function, const QXTGF2005a* header) {
  if (header == nullptr) {
    Problem(FrameProblem::Kind::NullFrame, function, header, std::string(function) + " was given a null frame");
    return nullptr;
  }
  const auto found = frames_.find(reinterpret_cast<uintptr_t>(header));
  if (found == frames_.end()) {
    Problem(FrameProblem::Kind::UnknownFrame, function, header,
            std::string(function) + " was given " + HexAddress(header) + ", which is no frame of the host's");
    return nullptr;
  }
  Frame& frame = *found->second;
  if (frame.freed) {
    Problem(FrameProblem::Kind::UsedAfterFree, function, header,
            std::string(function) + " was given " + frame.Describe() + " after it was freed");
    return nullptr;
  }
  if (frame.HeaderChanged()) {
    Problem(FrameProblem::Kind::HeaderChanged, function, header,
            std::string(function) + " was given " + frame.Describe() + ", whose header the plug-in changed");
    return nullptr;
  }
  return &frame;
}

void FrameStore::Forget(const QXTGF2005a* header) {
  const auto found = frames_.find(reinterpret_cast<uintptr_t>(header));
  if (found == frames_.end()) return;
  const uint16_t id = found->second->firstLoadId;
  frames_.erase(found);
  const bool idLive = std::any_of(frames_.begin(), frames_.end(), [&](const auto& frame) {
    return !frame.second->freed && frame.second->firstLoadId == id;
  });
  if (!idLive) firstLoads_.erase(id);
}

QXTGF2005a* FrameStore::Load(uint16_t first, int16_t second, int16_t measure, int16_t layer, int16_t mode,
                             uint32_t /*version*/) {
  constexpr const char* function = "MX_LoadTGF";
  const size_t request = Log(function, nullptr, {first, second, measure, layer, mode});
  const Document* document = Host::Instance().CurrentDocument();
  if (Host::Instance().IsRefused(function) || document == nullptr) return nullptr;
  const int16_t staff = first == 0 ? document->StaffOfSlot(second) : second;
  const auto cell = CellOf(staff, measure, layer);
  if (!cell) return nullptr;
  if (first != 0) {
    const auto known = firstLoads_.find(first);
    if (known == firstLoads_.end() || known->second != *cell) return nullptr;
  }

  auto frame = std::make_unique<Frame>();
  frame->cell = *cell;
  frame->firstLoadId = first;
  if (first == 0) {
    frame->firstLoadId = nextFirstLoadId_++;
    if (nextFirstLoadId_ == 0) nextFirstLoadId_ = 1;
    firstLoads_[frame->firstLoadId] = *cell;
  }
  const auto stored = cells_.find(*cell);
  std::vector<QXENTRY> entries = stored != cells_.end() ? stored->second : std::vector<QXENTRY>{};
  if (first != 0 && nextReload_) {
    entries = std::move(*nextReload_);
    nextReload_.reset();
  }
  std::vector<QXTUPLET> tuplets;
  for (size_t index = 0; index < entries.size(); ++index) {
    const std::vector<QDTTuplet2005> definitions = TupletsOf(entries[index]);
    for (size_t k = 0; k < definitions.size(); ++k) {
      QXTUPLET tuplet{};
      tuplet.entryIndex = static_cast<int16_t>(index);
      tuplet.tupletNumber = static_cast<int16_t>(k);
      tuplet.definition = definitions[k];
      tuplets.push_back(tuplet);
    }
  }
  frame->header = std::make_unique<LentBlock>(sizeof(QXTGF2005a));
  // A hand-made array stands in for the one the definitions give.
  if (const auto made = tupletArrays_.find(*cell); made != tupletArrays_.end()) tuplets = made->second;
  frame->Lend(entries, tuplets, spareEntryRecords_);

  QXTGF2005a* header = frame->Header();
  requests_[request].frame = reinterpret_cast<uintptr_t>(header);
  requests_[request].entries = std::move(entries);
  requests_[request].result = static_cast<int64_t>(reinterpret_cast<uintptr_t>(header));
  frames_[reinterpret_cast<uintptr_t>(header)] = std::move(frame);
  peakLiveFrames_ = std::max(peakLiveFrames_, ++liveFrameCount_);
  return header;
}

int16_t FrameStore::Save(QXTGF2005a* header, uint32_t /*version*/) {
  constexpr const char* function = "MX_SaveTGF";
  const size_t request = Log(function, header, {});
  Frame* frame = LiveFrame(function, header);
  if (frame == nullptr) return 0;
  requests_[request].entries = frame->Entries();
  if (Host::Instance().IsRefused(function)) return 0;
  Store(frame->cell, frame->Entries(), function);
  const Cell& cell = frame->cell;
  savedCells_.insert(SavedCell{cell.document, cell.staff, cell.measure, cell.layer});
  requests_[request].result = 1;
  return 1;
}

int16_t FrameStore::Move(Frame& frame, int16_t index, int16_t removed, int16_t inserted) {
  std::vector<QXENTRY> entries = frame.Entries();
  const auto at = entries.begin() + index;
  entries.insert(entries.erase(at, at + removed), static_cast<size_t>(inserted), QXENTRY{});
  std::vector<QXTUPLET> tuplets;
  for (QXTUPLET tuplet : frame.Tuplets()) {
    if (tuplet.entryIndex >= index && tuplet.entryIndex < index + removed) continue;
    if (tuplet.entryIndex >= index + removed)
      tuplet.entryIndex = static_cast<int16_t>(tuplet.entryIndex + inserted - removed);
    tuplets.push_back(tuplet);
  }
  frame.Lend(entries, tuplets, spareEntryRecords_);
  if (!Host::Instance().KeepsHistory()) frame.retired.clear();
  return 1;
}

int16_t FrameStore::Insert(QXTGF2005a* header, int16_t index, int16_t count, uint32_t /*version*/) {
  constexpr const char* function = "MX_InsertQXENTRY";
  const size_t request = Log(function, header, {index, count});
  Frame* frame = LiveFrame(function, header);
  if (frame == nullptr) return 0;
  requests_[request].entries = frame->Entries();
  if (Host::Instance().IsRefused(function) || index < 0 || index > frame->entryCount || count < 0 ||
      frame->entryCount + count > std::numeric_limits<int16_t>::max()) {
    return 0;
  }
  return static_cast<int16_t>(requests_[request].result = Move(*frame, index, 0, count));
}

int16_t FrameStore::Delete(QXTGF2005a* header, int16_t index, int16_t count, uint32_t /*version*/) {
  constexpr const char* function = "MX_DeleteQXENTRY";
  const size_t request = Log(function, header, {index, count});
  Frame* frame = LiveFrame(function, header);
  if (frame == nullptr) return 0;
  requests_[request].entries = frame->Entries();
  if (Host::Instance().IsRefused(function) || index < 0 || count < 0 || index + count > frame->entryCount) return 0;
  return static_cast<int16_t>(requests_[request].result = Move(*frame, index, count, 0));
}

int32_t FrameStore::Duration(QXTGF2005a* header, uint32_t /*version*/) {
  constexpr const char* function = "MX_GetTGFDuration";
  const size_t request = Log(function, header, {});
  Frame* frame = LiveFrame(function, header);
  if (frame == nullptr) return 0;
  const std::vector<QXENTRY> entries = frame->Entries();
  requests_[request].entries = entries;
  if (Host::Instance().IsRefused(function)) return 0;
  std::vector<std::vector<QDTTuplet2005>> tuplets;
  for (const QXENTRY& entry : entries) tuplets.push_back(TupletsOf(entry));
  const int32_t duration = TimeEntries(WrittenDurations(entries), tuplets).end.Floor();
  requests_[request].result = duration;
  return duration;
}

int32_t FrameStore::Reduce(QXTGF2005a* header, uint32_t /*version*/) {
  constexpr const char* function = "MX_ReduceEntries";
  const size_t request = Log(function, header, {});
  Frame* frame = LiveFrame(function, header);
  if (frame == nullptr) return 0;
  requests_[request].entries = frame->Entries();
  if (Host::Instance().IsRefused(function)) return 0;
  return static_cast<int32_t>(requests_[request].result = 1);
}

int32_t FrameStore::Free(QXTGF2005a* header, uint32_t /*version*/) {
  constexpr const char* function = "MX_FreeTGF";
  const size_t request = Log(function, header, {});
  if (header == nullptr) {
    Problem(FrameProblem::Kind::NullFrame, function, header, std::string(function) + " was given a null frame");
    return 0;
  }
  const auto found = frames_.find(reinterpret_cast<uintptr_t>(header));
  if (found == frames_.end()) {
    Problem(FrameProblem::Kind::UnknownFrame, function, header,
            std::string(function) + " was given " + HexAddress(header) + ", which is no frame of the host's");
    return 0;
  }
  Frame& frame = *found->second;
  if (frame.freed) {
    Problem(FrameProblem::Kind::FreedTwice, function, header, frame.Describe() + " was freed twice");
    return 0;
  }
  if (frame.HeaderChanged()) {
    Problem(FrameProblem::Kind::HeaderChanged, function, header,
            std::string(function) + " was given " + frame.Describe() + ", whose header the plug-in changed");
  }
  requests_[request].entries = frame.Entries();
  frame.Release();
  --liveFrameCount_;
  if (!Host::Instance().KeepsHistory()) Forget(header);
  if (Host::Instance().IsRefused(function)) return 0;
  requests_[request].result = 1;
  return 1;
}

}  // namespace melvio_emu
