// The emulated host's data records: storage, key order, numbering of new
// records, and the answers to the record requests.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "emulator/host.h"
#include "emulator/record_store.h"
#include "emulator/staff_layout.h"

namespace melvio_emu {

namespace {

// A key word that asks the host for a new number.
constexpr uint16_t NewNumber = 0xFFFF;
// Word 0 holds the item number. Create treats 0xFFFF there as a request for the next free item
// number.
constexpr size_t ItemWord = 0;
// Word 2, bytes 4-5, holds the inci of entry and cell keys. 0xFFFF there asks Create for the
// lowest free inci.
constexpr size_t InciWordOfEntry = 2;
// Create tries incis 0 to 0x7FFF, the non-negative int16 range, and answers 0 when all of them are
// taken.
constexpr uint16_t HighestInci = 0x7FFF;

// Keeps the bits, so -1 becomes word 0xFFFF and sorts after every positive number in key order.
uint16_t Unsigned(int16_t value) { return static_cast<uint16_t>(value); }

// At most count bytes of the record, and never more than it has.
size_t BytesToCopy(int32_t count, const RecordBytes& record) {
  // A negative count copies nothing. A count of 10 with a 4-byte record copies 4.
  return std::min(static_cast<size_t>(std::max<int32_t>(count, 0)), record.size());
}

// A size of 0 or less gives an empty record. Callers have already refused a negative size through
// BytesMissing.
RecordBytes BytesOf(const void* buffer, int32_t size) {
  if (size <= 0) return {};
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  return RecordBytes(bytes, bytes + size);
}

// A null buffer passes only with size 0, which stores or leaves an empty record.
bool BytesMissing(const void* buffer, int32_t size) { return size < 0 || (buffer == nullptr && size > 0); }

}  // namespace

RecordKey RecordKey::Item(uint16_t item, int16_t inci) {
  return RecordKey{}.WithWord(0, item).WithWord(1, Unsigned(inci));
}

// The low half of the entry goes to word 0 and the high half to word 1. Entry 65537 gives words
// (1, 1), which sorts between entry 1 (1, 0) and entry 2 (2, 0). Entry -1 gives (0xFFFF, 0xFFFF),
// so it sorts after every positive entry.
RecordKey RecordKey::Entry(int32_t entry, int16_t inci) {
  const auto bits = static_cast<uint32_t>(entry);
  return RecordKey{}
      .WithWord(0, static_cast<uint16_t>(bits & 0xFFFFu))
      .WithWord(1, static_cast<uint16_t>(bits >> 16))
      .WithWord(2, Unsigned(inci));
}

RecordKey RecordKey::Cell(int16_t staff, int16_t measure, int16_t inci) {
  return RecordKey{}.WithWord(0, Unsigned(staff)).WithWord(1, Unsigned(measure)).WithWord(2, Unsigned(inci));
}

// Splits the 32-bit third number the same way as an entry: the low half goes to word 2 and the
// high half to word 3.
RecordKey RecordKey::Numbers(int16_t first, int16_t second, int32_t third) {
  const auto bits = static_cast<uint32_t>(third);
  return RecordKey{}
      .WithWord(0, Unsigned(first))
      .WithWord(1, Unsigned(second))
      .WithWord(2, static_cast<uint16_t>(bits & 0xFFFFu))
      .WithWord(3, static_cast<uint16_t>(bits >> 16));
}

// Reads exactly 8 bytes, so the caller's block must hold at least that many.
RecordKey RecordKey::FromBytes(const void* block) {
  RecordKey key;
  std::memcpy(key.bytes_.data(), block, key.bytes_.size());
  return key;
}

// Create and Step use this to write the key they chose back into the caller's block.
void RecordKey::CopyTo(void* block) const { std::memcpy(block, bytes_.data(), bytes_.size()); }

size_t RecordStore::NameHash::operator()(const RecordName& name) const noexcept {
  // The key's words with its first (the item, or an entry number's low half)
  // lowest, so that the records a merge reads one after another, of
  // neighbouring entries, lie in neighbouring buckets that the last lookup
  // brought into the cache: on a long score scattered buckets make every
  // lookup wait for memory. The table takes the hash modulo a prime, so
  // every bit counts; the high half is folded into the low one, which is
  // all a 32-bit build keeps.
  const RecordKey& key = name.key;
  // Puts word 0 in the low bits, the reverse of OrderOf, which puts word 0 in the high bits.
  const uint64_t words =
      uint64_t{key.Word(0)} | uint64_t{key.Word(1)} << 16 | uint64_t{key.Word(2)} << 32 | uint64_t{key.Word(3)} << 48;
  // Multiplying the tag by an odd 64-bit constant makes equal keys under different tags hash
  // apart.
  const uint64_t hash = words ^ uint64_t{name.tag} * 0x9E3779B97F4A7C15u;
  return static_cast<size_t>(hash ^ hash >> 32);
}

// Replaces any bytes already stored. A name not stored before is also entered in key order and in
// the presence bits, through Stored.
void RecordStore::PutRecord(uint32_t tag, const RecordKey& key, RecordBytes bytes) {
  Stored(tag, key) = std::move(bytes);
}

namespace {

constexpr size_t PresenceWordBits = 64;
constexpr size_t MinPresenceBits = size_t{1} << 16;
constexpr size_t PresenceBitsPerRecord = 8;

// A record's place among the presence bits: its key in key order and its tag
// mixed (a multiply-xorshift), so that the incis of one entry, which differ
// only in high bits, spread over the bits.
size_t Spread(uint64_t order, uint32_t tag) {
  // order comes from OrderOf, so the incis of one entry differ only in bits 16-31. The multiply
  // and the xor-shifts carry those bits down into the low bits that the callers mask.
  uint64_t hash = order ^ (uint64_t{tag} * 0x9E3779B97F4A7C15u);
  hash ^= hash >> 32;
  hash *= 0xD6E8FEB86659FD93u;
  hash ^= hash >> 32;
  return static_cast<size_t>(hash);
}

}  // namespace

// A clear bit proves the name has not been stored since the bits were last built. A set bit may
// belong to another name, so FindRecord still searches the table. The mask works because the bit
// count is always a power of two, starting at 65536 and doubling.
bool RecordStore::MayHold(const RecordName& name) const {
  if (presence_.empty()) return false;
  const size_t bit = Spread(OrderOf(name.key), name.tag) & (presence_.size() * PresenceWordBits - 1);
  return (presence_[bit / PresenceWordBits] >> (bit % PresenceWordBits) & 1u) != 0;
}

void RecordStore::MarkPresent(const RecordName& name) {
  // records_ already counts the name being marked. For 10000 records, wanted is 80000 bits, and
  // the loop below grows the bits to 262144, the first doubling of 65536 that reaches 160000.
  const size_t wanted = std::max(MinPresenceBits, records_.size() * PresenceBitsPerRecord);
  if (presence_.size() * PresenceWordBits < wanted) {
    // Grown to twice the records' share, the bits are set anew from the
    // records there are (a removed record's bit goes with it).
    size_t bits = MinPresenceBits;
    while (bits < 2 * wanted) bits *= 2;
    presence_.assign(bits / PresenceWordBits, 0);
    // The recursive calls see enough bits and never grow again. This rebuild is also the only
    // place where the bits of erased records are dropped.
    for (const auto& [stored, bytes] : records_) MarkPresent(stored);
  }
  const size_t bit = Spread(OrderOf(name.key), name.tag) & (presence_.size() * PresenceWordBits - 1);
  presence_[bit / PresenceWordBits] |= uint64_t{1} << (bit % PresenceWordBits);
}

// try_emplace leaves an existing record as it is. Only a new name is entered in order_ and the
// presence bits. The pointer order_ keeps stays valid across rehashes, because the map's nodes do
// not move.
RecordBytes& RecordStore::Stored(uint32_t tag, const RecordKey& key) {
  const auto [record, added] = records_.try_emplace(RecordName{tag, key});
  if (added) {
    order_[tag].emplace(OrderOf(key), &record->second);
    MarkPresent(record->first);
  }
  return record->second;
}

const RecordBytes* RecordStore::FindRecord(uint32_t tag, const RecordKey& key) const {
  const RecordName name{tag, key};
  // A name never stored is answered here, without a hash lookup.
  if (!MayHold(name)) return nullptr;
  const auto found = records_.find(name);
  return found != records_.end() ? &found->second : nullptr;
}

// The erased name's presence bit stays set until the next rebuild, and FindRecord's table lookup
// then settles it. The tag's order map must exist because Stored enters every new name there. An
// empty map is dropped, so Step and VisitRecords no longer find the tag.
bool RecordStore::EraseRecord(uint32_t tag, const RecordKey& key) {
  if (records_.erase(RecordName{tag, key}) == 0) return false;
  const auto tagged = order_.find(tag);
  tagged->second.erase(OrderOf(key));
  if (tagged->second.empty()) order_.erase(tagged);
  return true;
}

std::vector<RecordKey> RecordStore::Keys(uint32_t tag) const {
  RecordKey last;
  // The last possible key, all words 0xFFFF, so the range from the all-zero key covers the whole
  // tag.
  for (size_t word = 0; word < 4; ++word) last = last.WithWord(word, 0xFFFF);
  return Keys(tag, RecordKey{}, last);
}

std::vector<RecordKey> RecordStore::Keys(uint32_t tag, const RecordKey& first, const RecordKey& last) const {
  std::vector<RecordKey> keys;
  VisitRecords(tag, first, last, [&](const RecordKey& key, const RecordBytes&) { keys.push_back(key); });
  return keys;
}

RecordSnapshot RecordStore::Snapshot() const { return RecordSnapshot(records_.begin(), records_.end()); }

// A second call for the same function and tag overwrites the mode and the spared count, so each
// pair keeps a single entry.
void RecordStore::Refuse(std::string_view function, uint32_t tag, RecordRefusal how, int32_t spared) {
  for (Refusal& refusal : refusals_) {
    if (refusal.function == function && refusal.tag == tag) {
      refusal.how = how;
      refusal.spared = spared;
      return;
    }
  }
  refusals_.push_back(Refusal{std::string(function), tag, how, spared});
}

// Changes only the size that Load reports through count. The bytes copied still come from the
// record.
void RecordStore::ClaimSize(uint32_t tag, const RecordKey& key, int32_t size) {
  claimedSizes_[RecordName{tag, key}] = size;
}

const RecordBytes* RecordStore::FindForLoad(uint32_t tag, const RecordKey& key) const {
  if (const RecordBytes* own = FindRecord(tag, key)) return own;
  // When the record itself is missing, Load falls back to the name DerivedRecordSource gives, if
  // it gives one.
  const std::optional<RecordName> source = DerivedRecordSource(tag, key);
  return source ? FindRecord(source->tag, source->key) : nullptr;
}

void RecordStore::Clear() {
  records_.clear();
  // With the presence bits empty, MayHold answers false until the next record is stored.
  presence_.clear();
  order_.clear();
  claimedSizes_.clear();
  refusals_.clear();
  requests_.clear();
}

std::optional<RecordRefusal> RecordStore::RefusalOf(std::string_view function, uint32_t tag) {
  // A refusal of the function set through the host wins over any per-tag rule, and nothing is
  // done.
  if (Host::Instance().IsRefused(function)) return RecordRefusal::NothingDone;
  for (Refusal& refusal : refusals_) {
    if (refusal.function != function || refusal.tag != tag) continue;
    if (refusal.spared <= 0) return refusal.how;
    // With spared 2, the first two requests go through and every later one is refused in the
    // rule's mode.
    --refusal.spared;
    return std::nullopt;
  }
  return std::nullopt;
}

// Returns the index that Answer fills in. A null key is logged as the all-zero key.
size_t RecordStore::Log(std::string_view function, uint32_t tag, const void* key, bool withBuffer, int32_t size,
                        uint32_t version) {
  const RecordKey carried = key != nullptr ? RecordKey::FromBytes(key) : RecordKey{};
  // Without history the one request kept is overwritten in place, so that
  // its storage serves again.
  if (!Host::Instance().KeepsHistory() && !requests_.empty()) {
    // When history was kept before, this trims the log to its last request, which is then reused
    // at index 0.
    requests_.erase(requests_.begin(), requests_.end() - 1);
    RecordRequest& latest = requests_.back();
    if (latest.function != function) latest.function.assign(function);
    latest.tag = tag;
    latest.key = carried;
    latest.withBuffer = withBuffer;
    latest.size = size;
    latest.version = version;
    latest.result = 0;
    return 0;
  }
  requests_.push_back(RecordRequest{std::string(function), tag, carried, withBuffer, size, version, 0});
  return requests_.size() - 1;
}

int16_t RecordStore::Answer(size_t request, int16_t result) {
  requests_[request].result = result;
  return result;
}

int16_t RecordStore::Load(uint32_t tag, void* key, void* buffer, int32_t* count, uint32_t version) {
  constexpr std::string_view function = "MX_LoadQData";
  const size_t request = Log(function, tag, key, buffer != nullptr, count != nullptr ? *count : 0, version);
  const auto refusal = RefusalOf(function, tag);
  // With DoneButFailed, the copy and the count update below still happen, and only the answer
  // turns to 0.
  if (refusal == RecordRefusal::NothingDone || key == nullptr || count == nullptr) return Answer(request, 0);
  const RecordKey asked = RecordKey::FromBytes(key);
  const RecordBytes* record = FindForLoad(tag, asked);
  if (record == nullptr) return Answer(request, 0);
  // A 40-byte record and count 16 copy 16 bytes, then count becomes 40. A load without a buffer
  // only reports the size.
  if (buffer != nullptr) std::copy_n(record->begin(), BytesToCopy(*count, *record), static_cast<uint8_t*>(buffer));
  // Skips the hash lookup in the common case where no size is claimed.
  const auto claimed = claimedSizes_.empty() ? claimedSizes_.end() : claimedSizes_.find(RecordName{tag, asked});
  *count = claimed != claimedSizes_.end() ? claimed->second : static_cast<int32_t>(record->size());
  return Answer(request, refusal ? 0 : 1);
}

int16_t RecordStore::Save(uint32_t tag, void* key, const void* buffer, int32_t size, uint32_t version) {
  constexpr std::string_view function = "MX_SaveQData";
  const size_t request = Log(function, tag, key, buffer != nullptr, size, version);
  const auto refusal = RefusalOf(function, tag);
  if (refusal == RecordRefusal::NothingDone || key == nullptr || BytesMissing(buffer, size)) return Answer(request, 0);
  // Over the record's own bytes, whose storage serves again.
  RecordBytes& record = Stored(tag, RecordKey::FromBytes(key));
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  // size is non-negative here. Size 0 with a null buffer empties the record.
  record.assign(bytes, bytes + std::max<int32_t>(size, 0));
  return Answer(request, refusal ? 0 : 1);
}

int16_t RecordStore::Create(uint32_t tag, void* key, const void* buffer, int32_t size, uint32_t version) {
  constexpr std::string_view function = "MX_CreateQData";
  const size_t request = Log(function, tag, key, buffer != nullptr, size, version);
  const auto refusal = RefusalOf(function, tag);
  if (refusal == RecordRefusal::NothingDone || key == nullptr || BytesMissing(buffer, size)) return Answer(request, 0);

  const RecordKey asked = RecordKey::FromBytes(key);
  std::optional<RecordKey> created;
  // The inci word is checked first, so a key with 0xFFFF in both words 0 and 2 gets a new inci,
  // not a new item.
  if (asked.Word(InciWordOfEntry) == NewNumber) {
    // A linear search from 0. With incis 0, 1 and 3 stored, the new record gets inci 2.
    for (uint16_t inci = 0; inci <= HighestInci && !created; ++inci) {
      const RecordKey candidate = asked.WithWord(InciWordOfEntry, inci);
      if (FindRecord(tag, candidate) == nullptr) created = candidate;
    }
  } else if (asked.Word(ItemWord) == NewNumber) {
    // The tag's last key below item 0xFFFF, in key order, has the highest
    // item number.
    uint16_t highest = 0;
    if (const auto tagged = order_.find(tag); tagged != order_.end()) {
      // The first key whose item is 0xFFFF. The key before it has the highest lower item, whatever
      // its inci. With items 1, 2 and 5, the new item is 6. A tag with no records gets item 1.
      const auto above = tagged->second.lower_bound(uint64_t{NewNumber} << 48);
      if (above != tagged->second.begin()) highest = KeyOf(std::prev(above)->first).Word(ItemWord);
    }
    // The sum is computed as an int. A highest item of 0xFFFE gives 0xFFFF, which is not below
    // NewNumber, so no number is given and the answer is 0.
    if (highest + 1 < NewNumber) created = asked.WithWord(ItemWord, static_cast<uint16_t>(highest + 1));
  } else if (FindRecord(tag, asked) == nullptr) {
    created = asked;
  }
  if (!created) return Answer(request, 0);

  // The record is stored and the key rewritten even under DoneButFailed.
  PutRecord(tag, *created, BytesOf(buffer, size));
  created->CopyTo(key);
  return Answer(request, refusal ? 0 : 1);
}

int16_t RecordStore::Delete(uint32_t tag, const void* key, uint32_t version) {
  constexpr std::string_view function = "MX_DeleteQData";
  const size_t request = Log(function, tag, key, false, 0, version);
  const auto refusal = RefusalOf(function, tag);
  if (refusal == RecordRefusal::NothingDone || key == nullptr) return Answer(request, 0);
  // A missing record answers 0, whatever the refusal mode.
  if (!EraseRecord(tag, RecordKey::FromBytes(key))) return Answer(request, 0);
  return Answer(request, refusal ? 0 : 1);
}

int16_t RecordStore::Next(uint32_t tag, void* key, void* buffer, int32_t size, uint32_t version) {
  return Step("MX_NextQData", true, tag, key, buffer, size, version);
}

int16_t RecordStore::Previous(uint32_t tag, void* key, void* buffer, int32_t size, uint32_t version) {
  return Step("MX_PreviousQData", false, tag, key, buffer, size, version);
}

// Forward uses upper_bound, so a record at the given key itself is skipped. Backward takes the
// entry before lower_bound, the last key strictly below. With items 1 and 3, Next from item 2
// gives 3, Previous from 2 gives 1, and Previous from 1 gives nothing.
int16_t RecordStore::Step(std::string_view function, bool forward, uint32_t tag, void* key, void* buffer, int32_t size,
                          uint32_t version) {
  const size_t request = Log(function, tag, key, buffer != nullptr, size, version);
  const auto refusal = RefusalOf(function, tag);
  if (refusal == RecordRefusal::NothingDone || key == nullptr) return Answer(request, 0);

  const auto tagged = order_.find(tag);
  if (tagged == order_.end()) return Answer(request, 0);
  const std::map<uint64_t, RecordBytes*>& keys = tagged->second;
  const uint64_t from = OrderOf(RecordKey::FromBytes(key));
  auto found = keys.end();
  if (forward) {
    found = keys.upper_bound(from);
  } else if (const auto after = keys.lower_bound(from); after != keys.begin()) {
    found = std::prev(after);
  }
  // No neighbour: the answer is 0 and the caller's key is left unchanged.
  if (found == keys.end()) return Answer(request, 0);

  // The key is rewritten before the copy, and the copy is capped at size bytes and at the record's
  // length.
  KeyOf(found->first).CopyTo(key);
  const RecordBytes& record = *found->second;
  if (buffer != nullptr) std::copy_n(record.begin(), BytesToCopy(size, record), static_cast<uint8_t*>(buffer));
  return Answer(request, refusal ? 0 : 1);
}

}  // namespace melvio_emu
