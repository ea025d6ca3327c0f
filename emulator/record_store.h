
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "emulator/emulator_api.h"

namespace melvio_emu {

// The record store.
//
// The host keeps its score as data records: strings of bytes, each named by a
// 32-bit tag and an 8-byte key. The store keeps a record's bytes exactly as
// they were last saved; it converts no layouts (the version a request carries
// is logged, never interpreted).
//
// A key is a wire format: four little-endian 16-bit words at bytes 0-1, 2-3,
// 4-5 and 6-7. The record families read them as
//   item number (unsigned) | inci                     (other records)
//   entry number (signed 32-bit, bytes 0-3) | inci    (entry details)
//   staff | measure | inci                            (cell details)
//   first number | second number                      (option records, globals, preferences)
// Key order: the records of one tag are ordered by their keys' words compared
// as unsigned numbers, word 0 first. Items therefore come in item order, each
// followed by its incis; cells by staff, measure, inci; negative numbers after
// all positive ones. Entry numbers below 65536 come in order, but a larger one
// sorts by its low half first (entry 65537 comes between entries 1 and 2).
//
// The requests, as the exported MX_ functions answer them (1 for success):
//   MX_LoadQData(tag, key, buffer, count*, ver): without a buffer, answers the
//     record's size through count. With one, copies at most count bytes (the
//     buffer's capacity) and sets count to the record's whole size. A missing
//     record answers 0 and leaves buffer and count alone.
//   MX_SaveQData(tag, key, buffer, size, ver): the record becomes exactly those
//     size bytes; a missing record is created (a host that never had an
//     option record keeps one once it is saved).
//   MX_CreateQData(tag, key, buffer, size, ver): stores a new record and
//     writes the numbers it got into the caller's key:
//       key bytes 4-5 = 0xFFFF: the lowest free inci, from 0, for the rest of
//         the key (a new detail of an entry);
//       else key bytes 0-1 = 0xFFFF: the item number one above the highest of
//         the tag (1 for the tag's first), the rest of the key kept;
//       else the key as given, and 0 when a record has it already.
//   MX_DeleteQData(tag, key, ver): removes the record; 0 when it is missing.
//   MX_NextQData, MX_PreviousQData(tag, key, buffer, size, ver): the record of
//     the same tag that follows, or precedes, the key in key order (the key
//     need not name a record itself). Rewrites the key and, when a buffer
//     comes with the request, copies at most size bytes of the record into it.
//     0, with the key untouched, when there is none.
// A request without a key, a load without a count, a save or create with a
// negative size or with a positive size and no buffer answer 0 and do nothing.
//
// Each request is logged twice: in Host::Calls() like every host call (the
// tag as a number, pointers as addresses, the version), and in Requests()
// with the key and byte count it carried and the answer it got.
//
// Host::Refuse(function) makes every request of that function answer 0 and do
// nothing. RecordStore::Refuse narrows this to one tag and can also let the
// request be carried out and then answer 0, as a host does that fills the
// caller's buffer and still reports a failure.
class MELVIO_EMU_API RecordKey {
 public:
  constexpr RecordKey() = default;

  static RecordKey Item(uint16_t item, int16_t inci = 0);
  static RecordKey Entry(int32_t entry, int16_t inci = 0);
  static RecordKey Cell(int16_t staff, int16_t measure, int16_t inci = 0);
  // First and second number at bytes 0-1 and 2-3, and a 32-bit number at 4-7.
  static RecordKey Numbers(int16_t first, int16_t second = 0, int32_t third = 0);
  // The 8 bytes a caller's key block holds.
  static RecordKey FromBytes(const void* block);

  void CopyTo(void* block) const;
  // Word 0 to 3, as unsigned 16 bits.
  uint16_t Word(size_t index) const {
    return static_cast<uint16_t>(bytes_[2 * index] | bytes_[2 * index + 1] << 8);
  }
  RecordKey WithWord(size_t index, uint16_t value) const {
    RecordKey key = *this;
    key.bytes_[2 * index] = static_cast<uint8_t>(value & 0xFFu);
    key.bytes_[2 * index + 1] = static_cast<uint8_t>(value >> 8);
    return key;
  }
  const std::array<uint8_t, 8>& Bytes() const { return bytes_; }

  friend bool operator==(const RecordKey& a, const RecordKey& b) = default;
  friend std::strong_ordering operator<=>(const RecordKey& a, const RecordKey& b) {
    for (size_t word = 0; word < 4; ++word) {
      if (const auto order = a.Word(word) <=> b.Word(word); order != 0) return order;
    }
    return std::strong_ordering::equal;
  }

 private:
  std::array<uint8_t, 8> bytes_{};
};

// A record's name, in store order: by tag, then by key.
struct RecordName {
  uint32_t tag = 0;
  RecordKey key;

  friend bool operator==(const RecordName& a, const RecordName& b) = default;
  friend std::strong_ordering operator<=>(const RecordName& a, const RecordName& b) = default;
};

using RecordBytes = std::vector<uint8_t>;

// The bytes of a host record struct, as the store keeps them.
template <class Record>
RecordBytes RecordBytesOf(const Record& record) {
  const auto* first = reinterpret_cast<const uint8_t*>(&record);
  return RecordBytes(first, first + sizeof record);
}

// The whole store; two snapshots are equal when every record is byte for byte.
using RecordSnapshot = std::map<RecordName, RecordBytes>;

// One record request as the host received it.
struct RecordRequest {
  std::string function;
  uint32_t tag = 0;
  RecordKey key;  // as it came in; all zero without a key
  bool withBuffer = false;
  int32_t size = 0;  // a load's count on the way in, else the size argument; 0 for a delete
  uint32_t version = 0;
  int16_t result = 0;
};

enum class RecordRefusal {
  NothingDone,    // answers 0 and changes nothing
  DoneButFailed,  // carries the request out, then answers 0
};

class MELVIO_EMU_API RecordStore {
 public:
  void PutRecord(uint32_t tag, const RecordKey& key, RecordBytes bytes);
  // Null when there is no such record.
  const RecordBytes* FindRecord(uint32_t tag, const RecordKey& key) const;
  // What a load of the record answers: the record itself, else, for a
  // record the host derives from another (DerivedRecordSource), that one.
  const RecordBytes* FindForLoad(uint32_t tag, const RecordKey& key) const;
  bool EraseRecord(uint32_t tag, const RecordKey& key);
  // The keys of one tag's records, in key order.
  std::vector<RecordKey> Keys(uint32_t tag) const;
  // Those from first to last, both included.
  std::vector<RecordKey> Keys(uint32_t tag, const RecordKey& first, const RecordKey& last) const;
  // visit(key, bytes) for each of those records in key order, without
  // collecting them first.
  template <class Visit>
  void VisitRecords(uint32_t tag, const RecordKey& first, const RecordKey& last, Visit&& visit) const {
    const auto tagged = order_.find(tag);
    if (tagged == order_.end()) return;
    const uint64_t end = OrderOf(last);
    for (auto it = tagged->second.lower_bound(OrderOf(first)); it != tagged->second.end() && it->first <= end; ++it) {
      visit(KeyOf(it->first), static_cast<const RecordBytes&>(*it->second));
    }
  }
  RecordSnapshot Snapshot() const;

  // A damaged record: every load answers this size as the record's, while
  // copying no more than the bytes the record has.
  void ClaimSize(uint32_t tag, const RecordKey& key, int32_t size);

  // Requests of the function (an MX_ name) for this tag are refused, all but
  // the first spared ones, which are answered as usual.
  void Refuse(std::string_view function, uint32_t tag, RecordRefusal how = RecordRefusal::NothingDone,
              int32_t spared = 0);

  // The record requests received, oldest first. Host::ClearCalls leaves them.
  const std::vector<RecordRequest>& Requests() const { return requests_; }
  void ClearRequests() { requests_.clear(); }

  // Empty: no records, claimed sizes, refusals or logged requests.
  void Clear();

  // For the exported functions: the requests, answered as described above.
  int16_t Load(uint32_t tag, void* key, void* buffer, int32_t* count, uint32_t version);
  int16_t Save(uint32_t tag, void* key, const void* buffer, int32_t size, uint32_t version);
  int16_t Create(uint32_t tag, void* key, const void* buffer, int32_t size, uint32_t version);
  int16_t Delete(uint32_t tag, const void* key, uint32_t version);
  int16_t Next(uint32_t tag, void* key, void* buffer, int32_t size, uint32_t version);
  int16_t Previous(uint32_t tag, void* key, void* buffer, int32_t size, uint32_t version);

 private:
  struct Refusal {
    std::string function;
    uint32_t tag;
    RecordRefusal how;
    int32_t spared;
  };

  // The record under the name, created empty when there is none.
  RecordBytes& Stored(uint32_t tag, const RecordKey& key);
  // Counts a spared request off.
  std::optional<RecordRefusal> RefusalOf(std::string_view function, uint32_t tag);
  size_t Log(std::string_view function, uint32_t tag, const void* key, bool withBuffer, int32_t size, uint32_t version);
  int16_t Answer(size_t request, int16_t result);
  int16_t Step(std::string_view function, bool forward, uint32_t tag, void* key, void* buffer, int32_t size,
               uint32_t version);

  // A key as a number whose order is the key order: word 0 in the high bits.
  static uint64_t OrderOf(const RecordKey& key) {
    return uint64_t{key.Word(0)} << 48 | uint64_t{key.Word(1)} << 32 | uint64_t{key.Word(2)} << 16 | key.Word(3);
  }
  static RecordKey KeyOf(uint64_t order) {
    RecordKey key;
    for (size_t word = 0; word < 4; ++word) {
      key = key.WithWord(word, static_cast<uint16_t>(order >> (48 - 16 * word)));
    }
    return key;
  }
  struct NameHash {
    size_t operator()(const RecordName& name) const noexcept;
  };

  // The records, hashed by name for the requests that name one, and each
  // tag's keys in key order beside them for stepping and listing (the
  // pointers are stable: the hashed records are nodes).
  std::unordered_map<RecordName, RecordBytes, NameHash> records_;
  // Most loads of a merge ask for records that do not exist: a bit per hash
  // (set for every name ever stored since the last Clear, at most an eighth
  // of the bits) answers most of them without touching the table's nodes.
  std::vector<uint64_t> presence_;
  bool MayHold(const RecordName& name) const;
  void MarkPresent(const RecordName& name);
  std::unordered_map<uint32_t, std::map<uint64_t, RecordBytes*>> order_;
  std::unordered_map<RecordName, int32_t, NameHash> claimedSizes_;
  std::vector<Refusal> refusals_;
  std::vector<RecordRequest> requests_;
};

}  // namespace melvio_emu
