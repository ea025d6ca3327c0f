// The emulated host's note entries and the entry frames it lends out:
// loading, saving, numbering and positioning entries, moving entry arrays,
// and keeping track of every frame until the store is cleared.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>

#include "emulator/entry_timing.h"
#include "emulator/frame_store.h"
#include "emulator/host.h"
#include "emulator/score_notation.h"

#if defined(__SANITIZE_ADDRESS__)
// Either compiler's way of reporting that AddressSanitizer is on sets MELVIO_EMU_ASAN, which turns
// on the poisoning of retired lent memory.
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
// WrittenDuration and SetWrittenDuration reach the field by this offset. These asserts stop the
// build if the record's layout moves the field or changes its width.
static_assert(offsetof(QXENTRY, unread2) == WrittenDurationOffset);
static_assert(sizeof(QXENTRY::unread2) == sizeof(int32_t));

// First-load ids start far from the staff and measure numbers of a test, so
// that one taken for the other shows.
constexpr uint16_t FirstFirstLoadId = 1001;

// Memory lent to the plug-in. Once retired it is filled with StalePattern
// and, under AddressSanitizer, poisoned; it stays allocated until the block
// goes, so that no later allocation takes its address. A block that is
// simply let go (by a host without history) is handed back as it is.
class LentBlock {
 public:
  LentBlock() = default;
  explicit LentBlock(size_t size)
      // Left uninitialised; new[] rather than make_unique_for_overwrite,
      // which emscripten's standard library lacks.
      : size_(size), bytes_(new uint8_t[std::max<size_t>(size, 1)]) {}
  LentBlock(LentBlock&& other) noexcept
      : size_(other.size_), bytes_(std::move(other.bytes_)), retired_(std::exchange(other.retired_, false)) {}
  LentBlock& operator=(LentBlock&& other) noexcept {
    if (this != &other) {
      // The block's own memory is unpoisoned before it is let go, as in the destructor.
      Unpoison();
      size_ = other.size_;
      bytes_ = std::move(other.bytes_);
      retired_ = std::exchange(other.retired_, false);
    }
    return *this;
  }
  ~LentBlock() { Unpoison(); }

  uint8_t* data() const { return bytes_.get(); }
  explicit operator bool() const { return bytes_ != nullptr; }

  void Retire() {
    // Retiring a block twice, or retiring an empty one, does nothing.
    if (retired_ || !bytes_) return;
    // After this, a late read through an old pointer sees the stale pattern rather than the
    // records the block held.
    std::memset(bytes_.get(), StalePattern, size_);
#ifdef MELVIO_EMU_ASAN
    ASAN_POISON_MEMORY_REGION(bytes_.get(), size_);
#endif
    retired_ = true;
  }

 private:
  // Only a retired block was poisoned, so only a retired block is unpoisoned.
  void Unpoison() {
#ifdef MELVIO_EMU_ASAN
    if (retired_ && bytes_) ASAN_UNPOISON_MEMORY_REGION(bytes_.get(), size_);
#endif
  }

  size_t size_ = 0;
  std::unique_ptr<uint8_t[]> bytes_;
  bool retired_ = false;
};

// A block holding count records, copied from records.
template <typename Record>
LentBlock Lend(const Record* records, size_t count) {
  // The block holds sizeof(Record) * count bytes. With count 0 nothing is copied, so records may
  // then be null.
  LentBlock block(sizeof(Record) * count);
  if (count > 0) std::memcpy(block.data(), records, sizeof(Record) * count);
  return block;
}

std::string HexAddress(const void* pointer) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", pointer);
  return text;
}

}  // namespace

int32_t WrittenDuration(const QXENTRY& entry) {
  int32_t duration = 0;
  // The field is read through bytes with memcpy, so no aligned access to the entry's unread field
  // is needed.
  std::memcpy(&duration, reinterpret_cast<const uint8_t*>(&entry) + WrittenDurationOffset, sizeof duration);
  return duration;
}

void SetWrittenDuration(QXENTRY& entry, int32_t duration) {
  std::memcpy(reinterpret_cast<uint8_t*>(&entry) + WrittenDurationOffset, &duration, sizeof duration);
}

// One frame lent to the plug-in. Its header, entry array and tuplet array are separate blocks, and
// the header's address is the frame's key in frames_.
struct FrameStore::Frame {
  Cell cell{};
  uint16_t firstLoadId = 0;
  LentBlock header;
  LentBlock entries;
  LentBlock tuplets;
  int16_t entryCount = 0;
  int16_t tupletCount = 0;
  QXTGF2005a written{};  // the header as the store last wrote it
  // Arrays replaced by Insert or Delete while the host keeps history. They are kept stale until
  // the frame is reset, so a pointer into them still lands in memory the store controls.
  std::vector<LentBlock> retired;
  // Set by Release. The frame stays in frames_, so a later use or a second free can be recognised
  // and reported.
  bool freed = false;

  QXTGF2005a* Header() const { return reinterpret_cast<QXTGF2005a*>(header.data()); }
  // The frame's own records, read where they lie.
  const QXENTRY* Entries() const { return reinterpret_cast<const QXENTRY*>(entries.data()); }
  // A negative count reads as 0, as it does for tuplets.
  size_t EntryCount() const { return static_cast<size_t>(std::max<int16_t>(entryCount, 0)); }
  const QXTUPLET* Tuplets() const { return reinterpret_cast<const QXTUPLET*>(tuplets.data()); }
  size_t TupletCount() const { return static_cast<size_t>(std::max<int16_t>(tupletCount, 0)); }
  // Any byte of the header the plug-in changed since the store last wrote it, pointer or count,
  // makes this true.
  bool HeaderChanged() const { return std::memcmp(header.data(), &written, sizeof written) != 0; }

  // New entry and tuplet arrays, already filled; the old ones, if any, are
  // retired, or let go at once when keep is false. The entry array has room
  // for spare copies of the last entry behind the frame's own (see
  // FrameStore::SetSpareEntryRecords), which are filled in here.
  void Lend(LentBlock newEntries, size_t entryTotal, LentBlock newTuplets, size_t tupletTotal, int16_t spare,
            bool keep) {
    if (keep) {
      Retire(std::move(entries));
      Retire(std::move(tuplets));
    }
    // When keep is false, these assignments let the old arrays go at once.
    entries = std::move(newEntries);
    tuplets = std::move(newTuplets);
    auto* records = reinterpret_cast<QXENTRY*>(entries.data());
    // Spare copies follow only a non-empty array, because EntryBlock gives an empty array no room
    // for them. A negative spare runs the loop zero times, matching the room EntryBlock left.
    if (entryTotal > 0) {
      for (int16_t copy = 0; copy < spare; ++copy) {
        std::memcpy(&records[entryTotal + static_cast<size_t>(copy)], &records[entryTotal - 1], sizeof(QXENTRY));
      }
    }
    entryCount = static_cast<int16_t>(entryTotal);
    tupletCount = static_cast<int16_t>(tupletTotal);
    // The header is rebuilt from the frame's own fields and copied into the lent block, so
    // HeaderChanged compares against exactly what the plug-in was given.
    written = QXTGF2005a{};
    written.firstLoadId = firstLoadId;
    written.staff = cell.staff;
    written.measure = cell.measure;
    written.layer = cell.layer;
    written.entries = records;
    written.entryCount = entryCount;
    written.tuplets = reinterpret_cast<QXTUPLET*>(tuplets.data());
    written.tupletCount = tupletCount;
    std::memcpy(header.data(), &written, sizeof written);
  }

  // An empty block is dropped; a filled one is made stale and kept with the frame.
  void Retire(LentBlock block) {
    if (!block) return;
    block.Retire();
    retired.push_back(std::move(block));
  }

  // The blocks are retired in place, not freed, so the header address stays taken and a later call
  // with it is reported as use after free.
  void Release() {
    freed = true;
    header.Retire();
    entries.Retire();
    tuplets.Retire();
  }

  std::string Describe() const {
    return "the frame at " + HexAddress(header.data()) + " (staff " + std::to_string(cell.staff) + ", measure " +
           std::to_string(cell.measure) + ", layer " + std::to_string(cell.layer) + ", first load " +
           std::to_string(firstLoadId) + ")";
  }
};

namespace {

// An entry array with room for spare records behind count entries.
LentBlock EntryBlock(size_t count, int16_t spare) {
  // Three entries with spare 2 get room for 5 records. No entries give an empty block, whatever
  // the spare.
  return LentBlock(sizeof(QXENTRY) * (count + (count > 0 ? static_cast<size_t>(std::max<int16_t>(spare, 0)) : 0)));
}

// At most this many extracted nodes are kept for each container; any further ones are destroyed.
constexpr size_t SpareNodes = 16;

// Where an insertion put its element, whichever container made it.
template <class Result>
auto InsertedAt(Result result) {
  // Inserting a node into a map answers an insert_return_type (position), emplace on a map answers
  // a pair (first), and a multimap answers a plain iterator.
  if constexpr (requires { result.position; }) {
    return result.position;
  } else if constexpr (requires { result.first; }) {
    return result.first;
  } else {
    return result;
  }
}

// Takes the element out of its container, keeping its node for reuse while
// there are few kept.
template <class Container, class Spares>
void Recycle(Container& container, typename Container::const_iterator element, Spares& spares) {
  // extract unlinks the element without freeing its node, so a later insert can reuse that
  // allocation.
  auto node = container.extract(element);
  if (spares.size() < SpareNodes) spares.push_back(std::move(node));
}

// Inserts the key and value, in a kept node when there is one.
template <class Container, class Spares, class Key, class Value>
typename Container::iterator InsertRecycled(Container& container, Spares& spares, const Key& key, Value&& value) {
  if (spares.empty()) return InsertedAt(container.emplace(key, std::forward<Value>(value)));
  auto node = std::move(spares.back());
  spares.pop_back();
  // The kept node's key and value are overwritten and the node is linked in again, with no new
  // allocation.
  node.key() = key;
  node.mapped() = std::forward<Value>(value);
  return InsertedAt(container.insert(std::move(node)));
}

}  // namespace

size_t FrameStore::CellHash::operator()(const Cell& cell) const noexcept {
  // Neighbouring measures of a staff, and their layers, in neighbouring
  // buckets (see RecordStore::NameHash); a layer past the eighth only
  // shares a bucket more often.
  const uint64_t measure = uint64_t{static_cast<uint16_t>(cell.document)} << 32 |
                           uint64_t{static_cast<uint16_t>(cell.staff)} << 16 | static_cast<uint16_t>(cell.measure);
  // Shifting by 3 leaves the low three bits for layers 0 to 7, so the layers of one measure, then
  // its neighbouring measures, fall in neighbouring hash values.
  const uint64_t hash = measure << 3 ^ static_cast<uint16_t>(cell.layer);
  // The high half is folded into the low one, so the document still affects the hash where size_t
  // has 32 bits.
  return static_cast<size_t>(hash ^ hash >> 32);
}

FrameStore::FrameStore() : nextFirstLoadId_(FirstFirstLoadId) {}

FrameStore::~FrameStore() = default;

// Every frame, lent block and logged request goes, and every setting returns to its default. A
// frame still lent becomes unknown to the store, so a later call with it is reported as no frame
// of the host's.
void FrameStore::Clear() {
  cells_.clear();
  holders_.clear();
  tupletArrays_.clear();
  spareEntryRecords_ = 0;
  frames_.clear();
  firstLoads_.clear();
  spareHolders_.clear();
  spareFrames_.clear();
  spareFirstLoads_.clear();
  problems_.clear();
  requests_.clear();
  savedCells_.clear();
  nextEntryNumber_ = FirstEntryNumber;
  nextFirstLoadId_ = FirstFirstLoadId;
  layerCount_ = DefaultLayerCount;
  hiddenLayers_.clear();
  dropsDetails_ = false;
  reusesNumbers_ = false;
  nextReload_.reset();
  liveFrameCount_ = 0;
  peakLiveFrames_ = 0;
}

void FrameStore::ShowLayer(int16_t layer, bool shown) {
  // Any earlier mention of the layer is removed first, so the hidden list holds each layer at most
  // once.
  hiddenLayers_.erase(std::remove(hiddenLayers_.begin(), hiddenLayers_.end(), layer), hiddenLayers_.end());
  if (!shown) hiddenLayers_.push_back(layer);
}

bool FrameStore::IsLayerShown(int16_t layer) const {
  // A layer outside 0..layerCount_-1 counts as not shown, as does a hidden one.
  return layer >= 0 && layer < layerCount_ &&
         std::find(hiddenLayers_.begin(), hiddenLayers_.end(), layer) == hiddenLayers_.end();
}

std::optional<FrameStore::Cell> FrameStore::CellOf(int16_t staff, int16_t measure, int16_t layer) const {
  const Document* document = Host::Instance().CurrentDocument();
  // A cell exists only for a staff of the current document, a measure 1..MeasureCount() and a
  // layer 0..layerCount_-1.
  if (document == nullptr || document->SlotOfStaff(staff) == 0 || measure < 1 || measure > document->MeasureCount() ||
      layer < 0 || layer >= layerCount_) {
    return std::nullopt;
  }
  return Cell{document->Number(), staff, measure, layer};
}

std::vector<QDTTuplet2005> FrameStore::TupletsOf(const QXENTRY& entry) const {
  std::vector<QDTTuplet2005> tuplets;
  AppendTuplets(entry, tuplets);
  return tuplets;
}

void FrameStore::AppendTuplets(const QXENTRY& entry, std::vector<QDTTuplet2005>& tuplets) const {
  // Only an entry flagged as starting tuplets and having a number has tuplet records.
  if ((entry.entryFlags & TupletStartFlag) == 0 || entry.entryNumber == 0) return;
  const RecordKey owner = RecordKey::Entry(entry.entryNumber);
  // The entry's records are visited over words 2 and 3 from 0 to 0xFFFF. A record whose word 3 is
  // not 0, or whose size is not that of a definition, is skipped.
  Host::Instance().Records().VisitRecords(
      TupletTag, owner.WithWord(2, 0).WithWord(3, 0), owner.WithWord(2, 0xFFFF).WithWord(3, 0xFFFF),
      [&](const RecordKey& key, const RecordBytes& bytes) {
        if (key.Word(3) != 0 || bytes.size() != sizeof(QDTTuplet2005)) return;
        QDTTuplet2005 tuplet{};
        std::memcpy(&tuplet, bytes.data(), sizeof tuplet);
        tuplets.push_back(tuplet);
      });
}

// starts[i] gets each entry's start rounded down and *end the measure's end; either may be null.
// definitions_ is a scratch vector reused for each entry, to spare allocations.
void FrameStore::TimeEntries(const QXENTRY* entries, size_t count, int32_t* starts, int32_t* end) {
  EntryClock clock;
  for (size_t i = 0; i < count; ++i) {
    if (starts != nullptr) starts[i] = clock.Elapsed().Floor();
    definitions_.clear();
    AppendTuplets(entries[i], definitions_);
    clock.Add(WrittenDuration(entries[i]), definitions_.data(), definitions_.size());
  }
  if (end != nullptr) *end = clock.Elapsed().Floor();
}

std::vector<int16_t> FrameStore::ArticulationsOf(const QXENTRY& entry) const {
  std::vector<int16_t> articulations;
  // Articulations are read at inci 0, 1, … until the first missing record or one of another size,
  // so a gap ends the list.
  if ((entry.entryFlags & ArticulationsFlag) == 0 || entry.entryNumber == 0) return articulations;
  const RecordStore& records = Host::Instance().Records();
  for (int16_t inci = 0; inci < std::numeric_limits<int16_t>::max(); ++inci) {
    const RecordBytes* bytes = records.FindRecord(ArticulationTag, RecordKey::Entry(entry.entryNumber, inci));
    if (bytes == nullptr || bytes->size() != ArticulationSize) break;
    // The definition ID is rebuilt little-endian from bytes 0-1, as ArticulationRecord writes it.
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

}  // namespace

bool FrameStore::HeldElsewhere(const Cell& cell, int32_t number) const {
  // A number is held elsewhere when any holder of it in the same document is another cell; the
  // cell's own holding does not count.
  const auto [first, last] = holders_.equal_range(HolderKey(cell.document, number));
  return std::any_of(first, last, [&](const auto& holder) { return holder.second != cell; });
}

namespace {

// The entry numbers a save has met, for telling a number given twice: a
// short list while the save is short, a hashed set beyond.
class SeenNumbers {
 public:
  // False when the number was there already.
  bool Insert(int32_t number) {
    // Up to Short numbers are found by a linear search. The 33rd insert copies all 32 into the
    // set, which answers alone from then on.
    if (count_ < Short) {
      if (std::find(numbers_.begin(), numbers_.begin() + count_, number) != numbers_.begin() + count_) return false;
      numbers_[count_++] = number;
      return true;
    }
    if (more_.empty()) more_.insert(numbers_.begin(), numbers_.end());
    return more_.insert(number).second;
  }

 private:
  static constexpr size_t Short = 32;
  std::array<int32_t, Short> numbers_{};
  size_t count_ = 0;
  std::unordered_set<int32_t> more_;
};

}  // namespace

// Each number in before is matched to one not-yet-matched entry of after with that number, and
// only the unmatched ones change holders_. With before {5, 6} and after {6, 7}, 5 loses this
// cell's holder, 6 keeps its holder, and 7 gets a new one.
void FrameStore::ChangeHolders(const Cell& cell, const std::vector<int32_t>& before,
                               const std::vector<QXENTRY>& after) {
  // A number the cell holds before and after keeps its element: only what
  // changed is erased or added, one element per entry as ever.
  constexpr size_t Short = 64;
  std::array<bool, Short> shortKept{};
  // More than 64 entries use a vector of flags; up to 64 use the fixed array, sparing an
  // allocation.
  std::vector<bool> longKept(after.size() > Short ? after.size() : 0, false);
  auto kept = [&](size_t i) -> bool { return after.size() > Short ? longKept[i] : shortKept[i]; };
  auto keep = [&](size_t i) {
    if (after.size() > Short) {
      longKept[i] = true;
    } else {
      shortKept[i] = true;
    }
  };
  for (const int32_t number : before) {
    bool stays = false;
    for (size_t i = 0; i < after.size() && !stays; ++i) {
      if (!kept(i) && after[i].entryNumber == number) {
        keep(i);
        stays = true;
      }
    }
    if (stays) continue;
    const auto [first, last] = holders_.equal_range(HolderKey(cell.document, number));
    // Only this cell's element for the number is removed; another cell holding the same number
    // keeps its own element.
    const auto held = std::find_if(first, last, [&](const auto& holder) { return holder.second == cell; });
    if (held != last) Recycle(holders_, held, spareHolders_);
  }
  for (size_t i = 0; i < after.size(); ++i) {
    // Each unmatched entry gets one element, so a number saved twice into the cell is held twice.
    if (!kept(i)) InsertRecycled(holders_, spareHolders_, HolderKey(cell.document, after[i].entryNumber), cell);
  }
}

void FrameStore::Store(const Cell& cell, const QXENTRY* given, size_t count, const char* function) {
  // Numbers given from outside are never handed out afterwards.
  for (size_t i = 0; i < count; ++i) {
    const int32_t number = given[i].entryNumber;
    // nextEntryNumber_ moves past any number given, so NewEntryNumber does not hand it out again
    // without reuse. INT32_MAX is left alone, so the increment cannot overflow.
    if (number >= nextEntryNumber_ && number < std::numeric_limits<int32_t>::max()) nextEntryNumber_ = number + 1;
  }
  // The entries are written over the cell's own, whose numbers (and, when
  // their details may have to go, the entries) are kept aside first.
  std::vector<QXENTRY>& entries = cells_[cell];
  std::vector<QXENTRY> removed;
  // The old entries are copied only when their details may be dropped; otherwise only their
  // numbers are kept.
  if (dropsDetails_) removed = entries;
  numbers_.clear();
  for (const QXENTRY& entry : entries) numbers_.push_back(int32_t{entry.entryNumber});
  entries.assign(given, given + count);
  // Before any number is handed out again: its new entry must not take the
  // details of the one that had it.
  if (dropsDetails_) DropDetailsOfRemoved(cell, removed, entries);
  SeenNumbers seen;
  for (QXENTRY& entry : entries) {
    const int32_t number = entry.entryNumber;
    // Number 0 asks for a new number. Passing entries lets a reused number avoid those already in
    // this save.
    if (number == 0) {
      entry.entryNumber = NewEntryNumber(cell, entries);
    } else if (HeldElsewhere(cell, number) || !seen.Insert(number)) {
      Problem(FrameProblem::Kind::DuplicateEntryNumber, function, nullptr,
              std::string(function) + ": entry number " + std::to_string(number) + " saved into staff " +
                  std::to_string(cell.staff) + ", measure " + std::to_string(cell.measure) + ", layer " +
                  std::to_string(cell.layer) + " is held by another entry");
    }
  }
  starts_.resize(entries.size());
  TimeEntries(entries.data(), entries.size(), starts_.data(), nullptr);
  // Every entry's measurePosition is overwritten with where the clock places it, whatever the
  // plug-in wrote there.
  for (size_t i = 0; i < entries.size(); ++i) entries[i].measurePosition = starts_[i];
  // Holders change only after numbering, so the numbers checked above were judged against the
  // holders from before this save.
  ChangeHolders(cell, numbers_, entries);
}

int32_t FrameStore::NewEntryNumber(const Cell& cell, const std::vector<QXENTRY>& saved) {
  // Without reuse, numbers simply count up. With reuse, the lowest free number from
  // FirstEntryNumber is taken. For example, with FirstEntryNumber and FirstEntryNumber + 2 held
  // elsewhere, the answer is FirstEntryNumber + 1.
  if (!reusesNumbers_) return nextEntryNumber_++;
  int32_t number = FirstEntryNumber;
  while (!IsFree(cell, number, saved)) ++number;
  // nextEntryNumber_ still moves past a reused number, so counting up later does not repeat it.
  if (number >= nextEntryNumber_) nextEntryNumber_ = number + 1;
  return number;
}

bool FrameStore::IsFree(const Cell& cell, int32_t number, const std::vector<QXENTRY>& saved) const {
  if (HeldElsewhere(cell, number) || IsSavedWith(saved, number)) return false;
  const Host& host = Host::Instance();
  // Every open document other than the cell's is checked for any holder of the number, so a number
  // is not reused across documents either; HeldElsewhere covers the cell's own document.
  for (int16_t document = host.NextDocumentAfter(0); document != 0; document = host.NextDocumentAfter(document)) {
    if (document != cell.document && holders_.count(HolderKey(document, number)) != 0) return false;
  }
  return true;
}

bool FrameStore::IsSavedWith(const std::vector<QXENTRY>& saved, int32_t number) {
  return std::any_of(saved.begin(), saved.end(), [&](const QXENTRY& entry) { return entry.entryNumber == number; });
}

void FrameStore::DropDetailsOfRemoved(const Cell& cell, const std::vector<QXENTRY>& removed,
                                      const std::vector<QXENTRY>& saved) {
  RecordStore& records = Host::Instance().Records();
  for (const QXENTRY& entry : removed) {
    const int32_t number = entry.entryNumber;
    // A removed entry keeps its details when another cell still holds its number or the number is
    // saved again into this cell. Only the details of numbers no entry has any more are erased.
    if (number == 0 || HeldElsewhere(cell, number) || IsSavedWith(saved, number)) continue;
    const RecordKey owner = RecordKey::Entry(number);
    // Both tuplet and articulation records of the number go, across every word-2 and word-3 key.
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
  // The whole notation is parsed, and every measure is checked for a cell and for pitches in
  // range, before anything is written. A refusal therefore leaves the store and the entry numbers
  // as they were.
  NotatedLayer parsed = ParseLayer(notation);
  if (!parsed.ok()) return Outcome{parsed.error};
  std::vector<Cell> cells;
  for (size_t i = 0; i < parsed.measures.size(); ++i) {
    // Measure i of the notation goes to measure firstMeasure + i.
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
      // Each entry gets a fresh number before its tuplets and articulations are written under it,
      // so Store receives numbers already given.
      notated.record.entryNumber = nextEntryNumber_++;
      for (size_t k = 0; k < notated.tuplets.size(); ++k) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&notated.tuplets[k]);
        // Tuplet k of the entry is stored under index k, the index Load gives it as tupletNumber.
        records.PutRecord(TupletTag, RecordKey::Entry(notated.record.entryNumber, static_cast<int16_t>(k)),
                          RecordBytes(bytes, bytes + sizeof(QDTTuplet2005)));
      }
      for (size_t inci = 0; inci < notated.articulations.size(); ++inci) {
        records.PutRecord(ArticulationTag, RecordKey::Entry(notated.record.entryNumber, static_cast<int16_t>(inci)),
                          ArticulationRecord(notated.articulations[inci]));
      }
      entries.push_back(notated.record);
    }
    // The name given here labels any duplicate-number problem that Store reports.
    Store(cells[i], entries.data(), entries.size(), "PutLayer");
  }
  return Outcome{};
}

Outcome FrameStore::PutEntries(int16_t staff, int16_t measure, int16_t layer, std::vector<QXENTRY> entries) {
  const auto cell = CellOf(staff, measure, layer);
  if (!cell) {
    return MissingCell(staff, measure, layer);
  }
  // The limit is that of the int16_t entry count in a frame.
  if (entries.size() > static_cast<size_t>(std::numeric_limits<int16_t>::max())) {
    return Outcome{"a frame holds at most 32767 entries"};
  }
  std::set<int32_t> numbers;
  for (const QXENTRY& entry : entries) {
    const int32_t number = entry.entryNumber;
    // Unlike a plug-in's save, a taken or repeated number refuses the request before anything is
    // stored. Number 0 is allowed, and Store gives it a number.
    if (number != 0 && (HeldElsewhere(*cell, number) || !numbers.insert(number).second)) {
      return Outcome{"entry number " + std::to_string(number) + " is taken"};
    }
  }
  Store(*cell, entries.data(), entries.size(), "PutEntries");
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
  // For this cell, the array is lent in place of the one Load would build from the entries' tuplet
  // definitions.
  tupletArrays_[*cell] = std::move(tuplets);
  return Outcome{};
}

std::vector<QXENTRY> FrameStore::Entries(int16_t staff, int16_t measure, int16_t layer) const {
  const auto cell = CellOf(staff, measure, layer);
  if (!cell) return {};
  const auto found = cells_.find(*cell);
  // A cell never stored answers no entries, as does one outside the document.
  return found != cells_.end() ? found->second : std::vector<QXENTRY>{};
}

std::string FrameStore::Notate(int16_t staff, int16_t firstMeasure, int16_t lastMeasure, int16_t layer) const {
  std::vector<NotatedMeasure> measures;
  for (int measure = firstMeasure; measure <= lastMeasure; ++measure) {
    NotatedMeasure notated;
    const uint16_t key = Host::Instance().Layout().KeyOf(static_cast<int16_t>(measure)).value_or(0);
    // entry is a copy, so converting its pitches for the notation leaves the stored entry
    // unchanged.
    for (QXENTRY entry : Entries(staff, static_cast<int16_t>(measure), layer)) {
      // noteCount is clamped to 0..MaxNotesPerEntry, so a bad count cannot read past the notes
      // array.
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
  // The frames never freed, in the order of their addresses.
  std::vector<const std::pair<const uintptr_t, std::unique_ptr<Frame>>*> live;
  for (const auto& frame : frames_) {
    if (!frame.second->freed) live.push_back(&frame);
  }
  // Sorting by address gives the same order whatever the map's own iteration order.
  std::sort(live.begin(), live.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  for (const auto* frame : live) {
    problems.push_back(FrameProblem{FrameProblem::Kind::NeverFreed, "", frame->first,
                                    frame->second->Describe() + " was never freed"});
  }
  return problems;
}

void FrameStore::Problem(FrameProblem::Kind kind, const char* function, const void* frame, std::string text) {
  problems_.push_back(FrameProblem{kind, function, reinterpret_cast<uintptr_t>(frame), std::move(text)});
}

FrameRequest& FrameStore::Log(const char* function, const void* frame, std::initializer_list<int64_t> arguments) {
  const auto address = reinterpret_cast<uintptr_t>(frame);
  // With history, every request is appended. Without it, only the first request is appended, and
  // later ones reuse it.
  if (Host::Instance().KeepsHistory() || requests_.empty()) {
    requests_.push_back(FrameRequest{function, address, arguments, {}, 0});
    return requests_.back();
  }
  // Without history the one request kept is overwritten in place, so that
  // its storage serves again.
  requests_.erase(requests_.begin(), requests_.end() - 1);
  FrameRequest& latest = requests_.back();
  // The name is assigned only when it differs, so repeated calls of one function leave the string
  // alone.
  if (latest.function != function) latest.function.assign(function);
  latest.frame = address;
  latest.arguments.assign(arguments.begin(), arguments.end());
  latest.entries.clear();
  latest.result = 0;
  return latest;
}

// The checks run in order: null, not a frame of the store, freed, then header changed. The first
// that fails is reported, and the request gets no frame.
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
  // A frame whose header the plug-in wrote over is refused here. MX_FreeTGF does its own checks
  // and frees such a frame after reporting it.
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
  *found->second = Frame{};  // its memory goes back at once
  // The map node, with its Frame object, is kept for Load to reuse.
  Recycle(frames_, found, spareFrames_);
  // The first-load record goes only when no frame of that load is still lent.
  if (const auto known = firstLoads_.find(id); known != firstLoads_.end() && known->second.liveFrames == 0) {
    Recycle(firstLoads_, known, spareFirstLoads_);
  }
}

// A first of 0 asks for a first load, with second a slot. Any other first is the id of an earlier
// first load, with second a staff, and the cell must match that load's cell.
QXTGF2005a* FrameStore::Load(uint16_t first, int16_t second, int16_t measure, int16_t layer, int16_t mode,
                             uint32_t /*version*/) {
  constexpr const char* function = "MX_LoadTGF";
  FrameRequest& request = Log(function, nullptr, {first, second, measure, layer, mode});
  const Document* document = Host::Instance().CurrentDocument();
  // A refused call, or one with no current document, answers null after the request is logged.
  if (Host::Instance().IsRefused(function) || document == nullptr) return nullptr;
  // StaffOfSlot answers 0 for a missing slot, which CellOf then rejects.
  const int16_t staff = first == 0 ? document->StaffOfSlot(second) : second;
  const auto cell = CellOf(staff, measure, layer);
  if (!cell) return nullptr;
  auto known = firstLoads_.end();
  if (first != 0) {
    known = firstLoads_.find(first);
    // A reload of an unknown id, or of an id loaded for another cell, is answered with null before
    // any count changes.
    if (known == firstLoads_.end() || known->second.cell != *cell) return nullptr;
  }

  // A frame forgotten earlier serves again, its node and all.
  decltype(frames_)::node_type node;
  // A node kept by Forget is reused. Otherwise a new one is made in a throwaway map and extracted,
  // which is how a node_type is obtained.
  if (!spareFrames_.empty()) {
    node = std::move(spareFrames_.back());
    spareFrames_.pop_back();
  } else {
    decltype(frames_) fresh;
    fresh.emplace(0, std::make_unique<Frame>());
    node = fresh.extract(fresh.begin());
  }
  Frame* frame = node.mapped().get();
  frame->cell = *cell;
  frame->firstLoadId = first;
  if (first == 0) {
    // Ids count up and skip 0 after wrapping, since 0 asks for a first load. An id still known
    // from before the wrap has its cell replaced.
    frame->firstLoadId = nextFirstLoadId_++;
    if (nextFirstLoadId_ == 0) nextFirstLoadId_ = 1;
    known = firstLoads_.find(frame->firstLoadId);
    if (known == firstLoads_.end()) {
      known = InsertRecycled(firstLoads_, spareFirstLoads_, frame->firstLoadId, FirstLoad{*cell, 0});
    } else {
      known->second.cell = *cell;
    }
  }
  // Counts the frames of this first load still lent; Free counts it down, and Forget drops the
  // record at 0.
  ++known->second.liveFrames;
  // The stored entries are lent as they are, unless a reload is to see
  // others.
  std::vector<QXENTRY> answered;
  const std::vector<QXENTRY>* entries = &answered;
  // A reload with a pending nextReload_ is answered once with those entries, and the pending set
  // is cleared; the stored cell is not touched.
  if (first != 0 && nextReload_) {
    answered = std::move(*nextReload_);
    nextReload_.reset();
  } else if (const auto stored = cells_.find(*cell); stored != cells_.end()) {
    entries = &stored->second;
  }
  const size_t count = entries->size();
  LentBlock entryBlock = EntryBlock(count, spareEntryRecords_);
  if (count > 0) std::memcpy(entryBlock.data(), entries->data(), sizeof(QXENTRY) * count);

  // A hand-made array stands in for the one the definitions give.
  LentBlock tupletBlock;
  size_t tupletCount = 0;
  if (const auto made = tupletArrays_.find(*cell); made != tupletArrays_.end()) {
    tupletCount = made->second.size();
    tupletBlock = Lend(made->second.data(), tupletCount);
  } else {
    tuplets_.clear();
    // One QXTUPLET is built per definition of each entry, pointing back to the entry's index and
    // to its k as tupletNumber.
    for (size_t index = 0; index < count; ++index) {
      definitions_.clear();
      AppendTuplets((*entries)[index], definitions_);
      for (size_t k = 0; k < definitions_.size(); ++k) {
        QXTUPLET tuplet{};
        tuplet.entryIndex = static_cast<int16_t>(index);
        tuplet.tupletNumber = static_cast<int16_t>(k);
        tuplet.definition = definitions_[k];
        tuplets_.push_back(tuplet);
      }
    }
    tupletCount = tuplets_.size();
    tupletBlock = Lend(tuplets_.data(), tupletCount);
  }
  // Every load gets a new header block. Retired blocks stay allocated, so the new header's address
  // cannot be that of a freed frame still kept.
  frame->header = LentBlock(sizeof(QXTGF2005a));
  // keep is false because a fresh frame has no earlier arrays to retire.
  frame->Lend(std::move(entryBlock), count, std::move(tupletBlock), tupletCount, spareEntryRecords_, false);

  QXTGF2005a* header = frame->Header();
  request.frame = reinterpret_cast<uintptr_t>(header);
  request.entries.assign(entries->begin(), entries->end());
  request.result = static_cast<int64_t>(reinterpret_cast<uintptr_t>(header));
  node.key() = reinterpret_cast<uintptr_t>(header);
  // Inserting a node does nothing when its key is already present, so any frame recorded at this
  // address is erased first.
  frames_.erase(node.key());
  frames_.insert(std::move(node));
  // peakLiveFrames_ keeps the most frames lent at once.
  peakLiveFrames_ = std::max(peakLiveFrames_, ++liveFrameCount_);
  return header;
}

namespace {

// The frame's entries as a request received them.
void Received(FrameRequest& request, const QXENTRY* entries, size_t count) {
  request.entries.assign(entries, entries + count);
}

}  // namespace

int16_t FrameStore::Save(QXTGF2005a* header, uint32_t /*version*/) {
  constexpr const char* function = "MX_SaveTGF";
  FrameRequest& request = Log(function, header, {});
  Frame* frame = LiveFrame(function, header);
  if (frame == nullptr) return 0;
  // The request records the entries as the plug-in left them, even when the save is then refused.
  Received(request, frame->Entries(), frame->EntryCount());
  if (Host::Instance().IsRefused(function)) return 0;
  // Store renumbers, times and checks a copy in cells_. The frame's own arrays are not changed, so
  // its numbers and positions stay as loaded.
  Store(frame->cell, frame->Entries(), frame->EntryCount(), function);
  const Cell& cell = frame->cell;
  savedCells_.insert(SavedCell{cell.document, cell.staff, cell.measure, cell.layer});
  request.result = 1;
  return 1;
}

int16_t FrameStore::Move(Frame& frame, int16_t index, int16_t removed, int16_t inserted) {
  // The new arrays are built in their new blocks: the entries before index,
  // the blank ones, then those after the removed ones.
  const size_t at = static_cast<size_t>(index);
  const size_t gone = static_cast<size_t>(removed);
  const size_t added = static_cast<size_t>(inserted);
  // Insert and Delete have checked the range, so after cannot underflow. For example, 5 entries
  // with index 1 and 2 removed leave 2 after.
  const size_t after = frame.EntryCount() - at - gone;
  const size_t count = at + added + after;
  LentBlock entries = EntryBlock(count, spareEntryRecords_);
  auto* records = reinterpret_cast<QXENTRY*>(entries.data());
  const QXENTRY* old = frame.Entries();
  if (at > 0) std::memcpy(records, old, sizeof(QXENTRY) * at);
  // The inserted entries are zeroed, so their number is 0 and Store gives them new numbers on
  // save.
  if (added > 0) std::memset(static_cast<void*>(records + at), 0, sizeof(QXENTRY) * added);
  if (after > 0) std::memcpy(records + at + added, old + at + gone, sizeof(QXENTRY) * after);

  tuplets_.clear();
  const QXTUPLET* tuplets = frame.Tuplets();
  for (size_t i = 0; i < frame.TupletCount(); ++i) {
    QXTUPLET tuplet = tuplets[i];
    // Tuplets of removed entries are dropped, and those after the gap shift by inserted - removed.
    // Inserting 2 at index 1 moves a tuplet of entry 3 to entry 5.
    if (tuplet.entryIndex >= index && tuplet.entryIndex < index + removed) continue;
    if (tuplet.entryIndex >= index + removed)
      tuplet.entryIndex = static_cast<int16_t>(tuplet.entryIndex + inserted - removed);
    tuplets_.push_back(tuplet);
  }
  // Without history the arrays moved away from are released at once.
  const bool keep = Host::Instance().KeepsHistory();
  frame.Lend(std::move(entries), count, Lend(tuplets_.data(), tuplets_.size()), tuplets_.size(), spareEntryRecords_,
             keep);
  // Without history, any blocks retired by earlier moves made with history are let go as well.
  if (!keep) frame.retired.clear();
  return 1;
}

int16_t FrameStore::Insert(QXTGF2005a* header, int16_t index, int16_t count, uint32_t /*version*/) {
  constexpr const char* function = "MX_InsertQXENTRY";
  FrameRequest& request = Log(function, header, {index, count});
  Frame* frame = LiveFrame(function, header);
  if (frame == nullptr) return 0;
  Received(request, frame->Entries(), frame->EntryCount());
  // index may equal the entry count, which appends, and the new total must fit in int16_t.
  if (Host::Instance().IsRefused(function) || index < 0 || index > frame->entryCount || count < 0 ||
      frame->entryCount + count > std::numeric_limits<int16_t>::max()) {
    return 0;
  }
  return static_cast<int16_t>(request.result = Move(*frame, index, 0, count));
}

int16_t FrameStore::Delete(QXTGF2005a* header, int16_t index, int16_t count, uint32_t /*version*/) {
  constexpr const char* function = "MX_DeleteQXENTRY";
  FrameRequest& request = Log(function, header, {index, count});
  Frame* frame = LiveFrame(function, header);
  if (frame == nullptr) return 0;
  Received(request, frame->Entries(), frame->EntryCount());
  // The deleted range must lie within the frame's entries.
  if (Host::Instance().IsRefused(function) || index < 0 || count < 0 || index + count > frame->entryCount) return 0;
  return static_cast<int16_t>(request.result = Move(*frame, index, count, 0));
}

int32_t FrameStore::Duration(QXTGF2005a* header, uint32_t /*version*/) {
  constexpr const char* function = "MX_GetTGFDuration";
  FrameRequest& request = Log(function, header, {});
  Frame* frame = LiveFrame(function, header);
  if (frame == nullptr) return 0;
  Received(request, frame->Entries(), frame->EntryCount());
  if (Host::Instance().IsRefused(function)) return 0;
  int32_t duration = 0;
  // The duration is timed from the entries as the frame holds them now, not from the stored cell.
  TimeEntries(frame->Entries(), frame->EntryCount(), nullptr, &duration);
  request.result = duration;
  return duration;
}

int32_t FrameStore::Reduce(QXTGF2005a* header, uint32_t /*version*/) {
  constexpr const char* function = "MX_ReduceEntries";
  FrameRequest& request = Log(function, header, {});
  Frame* frame = LiveFrame(function, header);
  if (frame == nullptr) return 0;
  Received(request, frame->Entries(), frame->EntryCount());
  if (Host::Instance().IsRefused(function)) return 0;
  // The request is logged and answered 1; the entries are not changed.
  return static_cast<int32_t>(request.result = 1);
}

int32_t FrameStore::Free(QXTGF2005a* header, uint32_t /*version*/) {
  constexpr const char* function = "MX_FreeTGF";
  FrameRequest& request = Log(function, header, {});
  // These checks run here instead of in LiveFrame, so that a changed header is reported without
  // stopping the free and a freed frame is reported as freed twice.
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
  Received(request, frame.Entries(), frame.EntryCount());
  // The counts go down before the refusal check, so a refused free still ends the frame.
  --liveFrameCount_;
  if (const auto known = firstLoads_.find(frame.firstLoadId); known != firstLoads_.end()) --known->second.liveFrames;
  // A host without history forgets the frame, its memory going back as it
  // is; else the memory is kept, stale, to catch a late use.
  if (Host::Instance().KeepsHistory()) {
    frame.Release();
  } else {
    Forget(header);
  }
  // A refused free has still released or forgotten the frame; only the answer is 0.
  if (Host::Instance().IsRefused(function)) return 0;
  request.result = 1;
  return 1;
}

}  // namespace melvio_emu
