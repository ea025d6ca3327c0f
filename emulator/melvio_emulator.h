// The emulated Melvio host.
//
// A shared object with the soname MELVIO.EXE that exports the host's MX_
// functions over an in-memory model of open documents, so that the plug-in
// loads, binds and runs as it would inside the real application. On POSIX it
// also stands for the host process's window system: it exports MessageBoxA,
// MessageBeep, GetDlgItem and ShowWindow, which take precedence over the
// plug-in's own stand-ins, and records every alert.
//
// This header is its C++ interface for host programs, tools and tests: build
// documents and write their note entries in a compact notation, select
// regions, script the answers to alerts, make chosen host functions fail, and
// inspect what the plug-in asked for and the frames it borrowed. There is one
// emulated application per process, Host::Instance().
//
// A host that lacks some functions altogether (so that the plug-in's
// fallbacks meet a real missing export) is a build of this module with those
// exports left out: add_emulated_host() in emulator/CMakeLists.txt.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hostbridge/entry_frames.h"
#include "hostbridge/host_records.h"
#include "platform/win32.h"

#if defined(_WIN32)
// On Windows the emulated host is linked into the host program itself.
#define MELVIO_EMU_API
#else
#define MELVIO_EMU_API __attribute__((visibility("default")))
#endif

namespace melvio_emu {

// Durations are in the host's units, a quarter note being 1024.
inline constexpr int32_t QuarterNote = 1024;

// What a new document looks like.
struct DocumentLayout {
  // The staff number shown in each slot, slot 1 first. Staff numbers need not
  // follow the slots, which is how a mix-up of the two shows.
  std::vector<int16_t> staves;
  int16_t measureCount = 16;
  int32_t measureDuration = 4 * QuarterNote;
  // Linked parts besides the score (part 0): they are parts 1..partCount.
  int16_t partCount = 0;
  // Where the document was opened from, as MX_GetDocumentPath gives it.
  std::string path = {};
};

// Whole measures firstMeasure..lastMeasure of the slots firstSlot..lastSlot.
MELVIO_EMU_API QREGION WholeMeasures(int16_t firstSlot, int16_t lastSlot, int16_t firstMeasure, int16_t lastMeasure);

class MELVIO_EMU_API Document {
 public:
  Document(int16_t number, const DocumentLayout& layout);

  int16_t Number() const { return number_; }

  int16_t SlotCount() const { return static_cast<int16_t>(staves_.size()); }
  // 0 when there is no such slot or staff.
  int16_t StaffOfSlot(int16_t slot) const;
  int16_t SlotOfStaff(int16_t staff) const;

  int16_t MeasureCount() const { return static_cast<int16_t>(measureDurations_.size()); }
  // 0 when there is no such measure.
  int32_t MeasureDuration(int16_t measure) const;
  void SetMeasureDuration(int16_t measure, int32_t duration);

  const QREGION& Selection() const { return selection_; }
  void Select(const QREGION& region) { selection_ = region; }
  QREGION WholeDocument() const;

  const std::string& Path() const { return path_; }
  // Parts: 0 is the score, 1..PartCount() the linked parts. Setting a part
  // the document lacks does nothing.
  int16_t PartCount() const { return partCount_; }
  int16_t CurrentPart() const { return currentPart_; }
  void SetCurrentPart(int16_t part);
  // -1 after the last part and for a part the document lacks.
  int16_t NextPartAfter(int16_t part) const;

 private:
  int16_t number_;
  std::vector<int16_t> staves_;
  // The first slot of each staff: looked up for every cell, in scores of
  // thousands of staves.
  std::unordered_map<int16_t, int16_t> slotOfStaff_;
  std::vector<int32_t> measureDurations_;
  std::string path_;
  int16_t partCount_ = 0;
  int16_t currentPart_ = 0;
  QREGION selection_{};
};

// One call of a host function, as the host received it. Pointers are
// recorded as addresses.
struct HostCall {
  std::string function;
  std::vector<int64_t> arguments;  // without the version
  uint32_t version = 0;
};

// A named edit the host was asked to open (MX_StartMelvioEdit): its name
// (empty for none), the document current when it opened, how deep it was
// nested (1 for an outermost edit), and whether it was closed since, by an
// end or a cancel.
struct EditRecord {
  std::string name = {};
  int16_t document = 0;
  int32_t depth = 0;
  bool ended = false;
  bool cancelled = false;
};

struct Alert {
  enum class Kind { MessageBox, Beep, HostAlert };
  Kind kind = Kind::MessageBox;
  uintptr_t owner = 0;
  std::string caption;
  std::string text;
  uint32_t style = 0;  // the message-box or beep type
  int reply = 0;       // what the box or beep answered
};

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

// The frame store.
//
// The note entries of each document, kept per staff, measure and layer (a
// layer of a cell), and the entry frames through which the plug-in reads and
// writes them. Layers are 0-based; the store has LayerCount() of them (4
// unless set), and any of them can be hidden. Hidden layers keep their
// entries and still load: whether to skip them is the plug-in's decision, on
// MX_GetShowLayer's answer.
//
// Entries. An entry record is kept byte for byte as it was last saved or put,
// except for two things the host maintains itself: the entry number and the
// measure position. An entry saved with entry number 0 gets a new number,
// never handed out before since the store was last cleared; the first is
// FirstEntryNumber, so that numbers pass 65535 within the first few entries
// of a test and a number squeezed into 16 bits shows. A store that reuses
// numbers (SetReusesEntryNumbers) gives it instead the lowest number from
// FirstEntryNumber on that no other cell holds and no other entry of the
// save has: the numbers of the entries the save replaces are handed out
// again, in the same save. Measure positions are
// recomputed from the durations whenever entries are saved or put.
//
// Durations. Each entry's written duration is kept in its own record, as a
// 32-bit number at bytes 140-143 (WrittenDuration), which the plug-in copies
// with the record and never reads; so durations travel with copied records.
// An entry's real duration is its written duration scaled by the tuplets it
// lies in. The tuplets of an entry are the QDTTuplet2005 definitions of the
// record store under TupletTag with the key RecordKey::Entry(entry number, k)
// for k = 0, 1, ..., and only for an entry that carries TupletStartFlag; the
// tuplet k = 0 is the outermost of those starting at the entry. A tuplet
// takes in the entries from its own on until their durations (inner tuplets
// at their real length) reach count x unit, and gives them together the time
// of referenceCount x referenceUnit; one that the measure ends inside ends
// there. A definition with a count or a duration of 0 or less, or of a size
// other than 30 bytes, is ignored. Positions and durations are exact
// fractions while they are computed, and rounded down where they are
// answered (a triplet eighth after the first starts at 341).
//
// Frames, as the exported functions answer them:
//   MX_LoadTGF(first, second, measure, layer, mode, ver): a fresh copy of the
//     entries of one layer of a cell of the current document, in memory the
//     host allocates: the header, the entry array and the tuplet array
//     (QXTUPLET: the tuplets of the frame's entries, in entry order, then by
//     k) are three allocations. The header holds a non-zero first-load id,
//     the STAFF (not the slot), the measure and the layer. A first load
//     passes 0 and a slot, which the document's slot map turns into a staff;
//     a reload passes back the frame's first-load id and its staff, so a
//     non-zero first argument means that the second is a staff. The reloaded
//     frame keeps the id. Null for a staff, measure or layer the document
//     lacks, for an id the store did not hand out for that place, and
//     without a document. mode is logged, never interpreted.
//   MX_SaveTGF(frame, ver): the frame's entries become the store's entries of
//     its cell (numbered and positioned as above); 1. The frame itself is
//     not changed: the new numbers and positions are seen by loading again.
//   MX_InsertQXENTRY(frame, index, count, ver): count blank (all-zero)
//     entries before index, for 0 <= index <= entry count and count >= 0;
//     MX_DeleteQXENTRY(frame, index, count, ver): removes count entries from
//     index on, for index >= 0, count >= 0 and index + count <= entry count.
//     Both answer 1 and ALWAYS move the entry array (and the tuplet array,
//     its entry indices following the entries) to new allocations, the old
//     ones being filled with StalePattern and kept until the store is
//     cleared; under AddressSanitizer they are poisoned as well, so that
//     reading through a stale pointer is a hard error. 0 and nothing moved
//     for an index or count out of range.
//   MX_GetTGFDuration(frame, ver): the sum of the real durations of the
//     frame's entries as they are in memory.
//   MX_ReduceEntries(frame, ver): not modelled (the plug-in never asks for
//     it): 1 for a live frame, which is left as it is.
//   MX_FreeTGF(frame, ver): releases the frame; 1. Its memory is filled with
//     StalePattern (and poisoned) and kept, so that no later frame takes its
//     address and a second free or a late use is recognised. A refused
//     MX_FreeTGF answers 0 but releases the frame all the same, since the
//     plug-in cannot retry.
// The store tracks every frame it handed out (a host without history forgets
// freed ones, see Host::SetKeepHistory). A frame function given a null
// frame, a pointer the store never handed out, a frame already freed or one
// whose header the plug-in changed answers 0, does nothing (but for
// MX_FreeTGF, which still releases a frame whose header changed) and records
// a FrameProblem; an entry number saved while another cell of the document
// holds it is recorded as well (the save goes on). Problems() adds one for
// every frame still live, so a test asserts it empty at its end.
//
// Host::Refuse(function) makes a frame request answer 0 (a load null) and do
// nothing, after the checks above. Each frame request is logged in Requests()
// with the entries as the host received them (before acting on them; for a
// load, the entries handed out), besides Host::Calls().

// Tag of the tuplet definitions (QDTTuplet2005), keyed by entry number and k.
inline constexpr uint32_t TupletTag = 0x45035450;
// Tag of the articulations attached to entries, keyed by entry number and
// inci: 10 bytes, the definition ID in bytes 0-1 (little-endian), the rest
// the host's own.
inline constexpr uint32_t ArticulationTag = 0x6564494D;
inline constexpr size_t ArticulationSize = 10;
// The entry flag of an entry with articulations.
inline constexpr uint32_t ArticulationsFlag = 0x00200000;
inline constexpr int32_t FirstEntryNumber = 65530;
// What freed frames and moved entry arrays are filled with.
inline constexpr uint8_t StalePattern = 0xDB;
inline constexpr int16_t DefaultLayerCount = 4;
// The record-layout version a host reports unless a test sets another.
inline constexpr uint32_t DefaultVersion = 0x0F000200;
// The fonts of a fresh host, numbers from 0.
inline constexpr std::array<std::string_view, 4> DefaultFonts = {"Times", "Helvetica", "Courier", "Symbol"};

// The written duration kept in bytes 140-143 of an entry record.
MELVIO_EMU_API int32_t WrittenDuration(const QXENTRY& entry);
MELVIO_EMU_API void SetWrittenDuration(QXENTRY& entry, int32_t duration);

// The score notation: one layer of one staff, measure after measure.
//
//   C4 q D4 e. Eb4 s | [C4 E4 G4] h r h | 3:2{C4 e D4 e E4 e} F#4 q~ F#4 h
//
// Measures are separated by "|" (an empty measure is an empty stretch), and
// entries by white space:
//   - a note: a pitch and a duration, "C4 q"; a rest: "r q"; a chord: the
//     pitches in brackets, "[C4 E4 G4] q".
//   - a pitch: a letter A-G, accidentals ("#" each a semitone up, "b" each a
//     semitone down), an octave ("C4" is middle C, "B3" the step below).
//     ParseLayer and FormatLayer read and write note records in C major:
//     displacement counts diatonic steps from C4 and raiseLower the
//     accidentals. PutLayer and Notate store and read them under the key of
//     their measure (see StoredInKey).
//   - a duration: w h q e s t x (whole to 64th), each "." adding half of the
//     last value ("q." 1536, "q.." 1792), or a number of units ("700").
//   - a tie: "~" after the duration ties every note of the entry, "~" after a
//     pitch in a chord ties that note.
//   - a tuplet: "n:m{entries}", n notes in the time of m; the unit is the
//     entries' total duration (inner tuplets at their real length) divided
//     by n, and must divide evenly. "n:m*d{...}" gives the reference notes
//     their own duration d in units ("3:2*1024{...}": three in the time of
//     two quarters). Tuplets nest.
//   - articulations: "@id" after the duration (and its tie) attaches the
//     articulation of that definition (an item number, 1 to 32767), as many
//     as wanted, in order and without spaces: "C4 q@5", "[C4 E4] h~@5@12",
//     "r q@3".
// Notes get IDs 1, 2, 3... in the order written, with the ID's low bits in
// their flags; notes carry NoteEntryFlag, tied notes TieStartFlag, an entry
// where tuplets start TupletStartFlag, one with articulations
// ArticulationsFlag.
struct NotatedEntry {
  QXENTRY record{};                    // entry number 0; position and written duration set
  std::vector<QDTTuplet2005> tuplets;  // the tuplets starting here, outermost (k = 0) first
  std::vector<int16_t> articulations;  // the definition IDs, inci 0 first
};
using NotatedMeasure = std::vector<NotatedEntry>;

struct NotatedLayer {
  std::vector<NotatedMeasure> measures;
  std::string error;  // why the text was refused ("column 7: ..."); empty when it was read

  bool ok() const { return error.empty(); }
};

// Never throws; text it cannot read is refused through the result.
MELVIO_EMU_API NotatedLayer ParseLayer(std::string_view text);

// Pitches under a key. The host stores a note relative to the key of its
// measure: displacement counts diatonic steps from the key's tonic in the
// octave from C4 up to B4 (D4 in D major, Bb4 in B-flat major, A4 in A
// minor; C4 in C major, so that C major is the notation's own), and
// raiseLower is the alteration against the key signature (F# in D major 0,
// F natural -1). A key value from 512 on is a key of the host's own, taken as
// C major. StoredInKey turns a C-major note record (as ParseLayer gives it)
// into the stored one; false, with the note unchanged, when the result does
// not fit 16 bits. WrittenInCMajor turns it back (wrapping in 16 bits what
// does not fit).
MELVIO_EMU_API bool StoredInKey(QXNOTE& note, uint16_t key);
MELVIO_EMU_API void WrittenInCMajor(QXNOTE& note, uint16_t key);
// The measures in the notation, as ParseLayer reads it back. Only what the
// notation has is shown (other flags are not); a tuplet that its entries do
// not fill exactly is closed where the walk of durations closes it.
MELVIO_EMU_API std::string FormatLayer(const std::vector<NotatedMeasure>& measures);

// Empty when a request was carried out, else why it was refused.
struct Outcome {
  std::string refusal;

  bool ok() const { return refusal.empty(); }
};

struct FrameProblem {
  enum class Kind {
    NeverFreed,
    FreedTwice,
    UsedAfterFree,
    UnknownFrame,
    NullFrame,
    HeaderChanged,
    DuplicateEntryNumber
  };
  Kind kind = Kind::NeverFreed;
  std::string function;  // the request that met it; empty for NeverFreed
  uintptr_t frame = 0;
  std::string text;  // the whole problem in words
};

// One frame request as the host received it.
struct FrameRequest {
  std::string function;
  uintptr_t frame = 0;             // the frame given, or the frame a load answered
  std::vector<int64_t> arguments;  // the other arguments, without the version
  std::vector<QXENTRY> entries;    // the frame's entries on arrival; empty unless the frame was live
  int64_t result = 0;              // a load's answer as an address
};

class MELVIO_EMU_API FrameStore {
 public:
  FrameStore();
  ~FrameStore();
  FrameStore(const FrameStore&) = delete;
  FrameStore& operator=(const FrameStore&) = delete;

  // Building and reading the score of the current document.
  //
  // Puts the measures of the notation into measures firstMeasure, +1, ... of
  // the layer of the staff, replacing their entries, and stores their
  // tuplets and articulations. Refused, with nothing changed, for text
  // ParseLayer refuses and for a staff, measure or layer the document lacks.
  Outcome PutLayer(int16_t staff, int16_t firstMeasure, int16_t layer, std::string_view notation);
  // The records as given, for hand-made (or damaged) entries: only entry
  // numbers 0 and positions are filled in.
  Outcome PutEntries(int16_t staff, int16_t measure, int16_t layer, std::vector<QXENTRY> entries);
  // Empty for a cell without entries or one the document lacks.
  std::vector<QXENTRY> Entries(int16_t staff, int16_t measure, int16_t layer) const;
  // The tuplets of an entry, k = 0 first (see Durations above).
  std::vector<QDTTuplet2005> TupletsOf(const QXENTRY& entry) const;
  // The definition IDs of an entry's articulations, for an entry with
  // ArticulationsFlag: those of its ArticulationTag records from inci 0 up to
  // the first inci that is missing or not of ArticulationSize bytes.
  std::vector<int16_t> ArticulationsOf(const QXENTRY& entry) const;
  // Measures firstMeasure..lastMeasure of the layer in the score notation.
  std::string Notate(int16_t staff, int16_t firstMeasure, int16_t lastMeasure, int16_t layer) const;

  // Frames no sound host lends, for the plug-in's guards against them.
  //
  // A hand-made tuplet array: every load of this layer of the cell answers
  // exactly these records (entry indices and all, unchecked) as its tuplet
  // array, in place of the one its entries' definitions give, until the
  // store is cleared. Insertions and deletions move them like any other.
  // Refused for a cell the document lacks.
  Outcome PutTupletArray(int16_t staff, int16_t measure, int16_t layer, std::vector<QXTUPLET> tuplets);
  // Entry arrays with records behind the entries: every entry array lent
  // from now on (by a load, an insertion or a deletion) is followed by this
  // many copies of its last entry, as a host leaves them that keeps the old
  // records when an array shrinks. The frame's entry count does not take
  // them in, nor does anything the store keeps. 0, the default, lends arrays
  // of exactly the entries; Clear sets it back to 0.
  void SetSpareEntryRecords(int16_t count) { spareEntryRecords_ = count; }

  int16_t LayerCount() const { return layerCount_; }
  void SetLayerCount(int16_t count) { layerCount_ = count; }
  // A host that drops the tuplet and articulation records of the entries a
  // save (or PutLayer, PutEntries) removes from the document, as a host may
  // that keeps no details without their entry. Off unless set; Clear turns
  // it off.
  void SetDropsDetailsOfRemovedEntries(bool drops) { dropsDetails_ = drops; }
  // A host that hands the numbers of removed entries out again (see Entries
  // above); their details stay under the number unless the host drops them,
  // which it then does before the number goes to a new entry. Off unless
  // set; Clear turns it off.
  void SetReusesEntryNumbers(bool reuses) { reusesNumbers_ = reuses; }
  // The next reload (a load passing a first-load id), of whichever cell,
  // lends these entries instead of the stored ones, as a host would whose
  // cell changed between a save and the reload; the store is not changed.
  void AnswerNextReloadWith(std::vector<QXENTRY> entries) { nextReload_ = std::move(entries); }
  void ShowLayer(int16_t layer, bool shown);
  // False for a layer the store does not have.
  bool IsLayerShown(int16_t layer) const;

  // Frames handed out and not yet freed.
  size_t LiveFrames() const;
  // The most frames live at once since the store was cleared or the peak
  // was last reset.
  size_t PeakLiveFrames() const { return peakLiveFrames_; }
  // The peak starts again from the frames live now.
  void ResetPeakLiveFrames() { peakLiveFrames_ = liveFrameCount_; }
  // The problems met so far, then one per live frame.
  std::vector<FrameProblem> Problems() const;
  const std::vector<FrameRequest>& Requests() const { return requests_; }
  void ClearRequests() { requests_.clear(); }

  // The cells a frame save (MX_SaveTGF) wrote into, whatever the history
  // kept: what a host program writing the score back to a file must look at.
  struct SavedCell {
    int16_t document;
    int16_t staff;
    int16_t measure;
    int16_t layer;

    friend auto operator<=>(const SavedCell&, const SavedCell&) = default;
  };
  const std::set<SavedCell>& SavedCells() const { return savedCells_; }
  void ClearSavedCells() { savedCells_.clear(); }

  // No entries, frames, problems, saved cells or logged requests; layers back
  // to the default; numbering starts again.
  void Clear();

  // For the exported functions: the requests, answered as described above.
  QXTGF2005a* Load(uint16_t first, int16_t second, int16_t measure, int16_t layer, int16_t mode, uint32_t version);
  int16_t Save(QXTGF2005a* frame, uint32_t version);
  int16_t Insert(QXTGF2005a* frame, int16_t index, int16_t count, uint32_t version);
  int16_t Delete(QXTGF2005a* frame, int16_t index, int16_t count, uint32_t version);
  int32_t Duration(QXTGF2005a* frame, uint32_t version);
  int32_t Reduce(QXTGF2005a* frame, uint32_t version);
  int32_t Free(QXTGF2005a* frame, uint32_t version);

 private:
  struct Frame;
  struct Cell {
    int16_t document;
    int16_t staff;
    int16_t measure;
    int16_t layer;

    friend auto operator<=>(const Cell&, const Cell&) = default;
  };
  struct CellHash {
    size_t operator()(const Cell& cell) const noexcept;
  };
  // A document's entry number as one hashed key.
  static uint64_t HolderKey(int16_t document, int32_t number) {
    return uint64_t{static_cast<uint16_t>(document)} << 32 | static_cast<uint32_t>(number);
  }

  std::optional<Cell> CellOf(int16_t staff, int16_t measure, int16_t layer) const;
  // The entries become the cell's, numbered and positioned.
  void Store(const Cell& cell, const QXENTRY* entries, size_t count, const char* function);
  // The tuplets of an entry, appended (see TupletsOf).
  void AppendTuplets(const QXENTRY& entry, std::vector<QDTTuplet2005>& tuplets) const;
  // When the entries start and (through end) end, tuplets at their real
  // length.
  void TimeEntries(const QXENTRY* entries, size_t count, int32_t* starts, int32_t* end);
  // The live frame, else null after recording the problem.
  Frame* LiveFrame(const char* function, const QXTGF2005a* frame);
  // The request logged, overwritten in place when no history is kept.
  FrameRequest& Log(const char* function, const void* frame, std::initializer_list<int64_t> arguments);
  void Problem(FrameProblem::Kind kind, const char* function, const void* frame, std::string text);
  int16_t Move(Frame& frame, int16_t index, int16_t removed, int16_t inserted);
  // Whether a cell of the document other than this one holds the number.
  bool HeldElsewhere(const Cell& cell, int32_t number) const;
  // The cell holds these entries' numbers now, and no longer those of the
  // entries it held before.
  void ChangeHolders(const Cell& cell, const std::vector<int32_t>& before, const std::vector<QXENTRY>& after);
  // Forgets a freed frame at once, when the host keeps no history, and its
  // first-load id once no frame of it is live.
  void Forget(const QXTGF2005a* header);
  // Erases the details of the removed entries whose numbers neither another
  // cell of the document nor an entry saved holds.
  void DropDetailsOfRemoved(const Cell& cell, const std::vector<QXENTRY>& removed, const std::vector<QXENTRY>& saved);
  // The number an entry saved without one gets (see Entries above).
  int32_t NewEntryNumber(const Cell& cell, const std::vector<QXENTRY>& saved);
  // Whether no cell but this one, and no entry saved, holds the number.
  bool IsFree(const Cell& cell, int32_t number, const std::vector<QXENTRY>& saved) const;
  static bool IsSavedWith(const std::vector<QXENTRY>& saved, int32_t number);

  // Hashed: nothing asks for the cells or frames in order.
  std::unordered_map<Cell, std::vector<QXENTRY>, CellHash> cells_;
  std::unordered_map<Cell, std::vector<QXTUPLET>, CellHash> tupletArrays_;
  int16_t spareEntryRecords_ = 0;
  // The cells holding each entry number of each document (HolderKey), one
  // element per entry: a save checks its numbers without walking the whole
  // score.
  std::unordered_multimap<uint64_t, Cell> holders_;
  std::unordered_map<uintptr_t, std::unique_ptr<Frame>> frames_;
  // The cell of each first-load id handed out, and how many frames of the
  // id are live.
  struct FirstLoad {
    Cell cell;
    size_t liveFrames = 0;
  };
  std::unordered_map<uint16_t, FirstLoad> firstLoads_;
  std::vector<FrameProblem> problems_;
  std::vector<FrameRequest> requests_;
  int32_t nextEntryNumber_ = FirstEntryNumber;
  uint16_t nextFirstLoadId_;
  int16_t layerCount_ = DefaultLayerCount;
  std::vector<int16_t> hiddenLayers_;
  bool dropsDetails_ = false;
  bool reusesNumbers_ = false;
  std::optional<std::vector<QXENTRY>> nextReload_;
  // Nodes of the hashed containers above, kept when their element goes so
  // that one that comes again (a frame lent, a number saved) takes no
  // allocation; a few of each.
  std::vector<decltype(holders_)::node_type> spareHolders_;
  std::vector<decltype(frames_)::node_type> spareFrames_;
  std::vector<decltype(firstLoads_)::node_type> spareFirstLoads_;
  // Working storage reused from request to request.
  std::vector<QDTTuplet2005> definitions_;
  std::vector<QXTUPLET> tuplets_;
  std::vector<int32_t> starts_;
  std::vector<int32_t> numbers_;
  size_t liveFrameCount_ = 0;
  size_t peakLiveFrames_ = 0;
  std::set<SavedCell> savedCells_;
};

// The score's layout records: measures, their keys and numbering, and texts.
//
// Measure records. Opening a document gives each of its measures a record
// of MeasureTag under RecordKey::Item(measure): a QMEASURE, all zero (C major,
// no flags). Key signature values, as the host stores them in keysig: the
// low byte the number of accidentals, signed (sharps positive, flats
// negative), the high byte the mode (0 major, 1 minor); any other value is a
// key of the host's own, kept as it is.
//
// Measure-numbering regions, under MeasureNumberRegionTag and
// RecordKey::Item(region), are written in the layout of the host's Version()
// at the time, as a host of that version keeps them.
//
// Texts. A text block (TextBlockTag, RecordKey::Item(block), a QTEXTBLOCK)
// names the raw text (RawTextTag, RecordKey::Numbers(number)) that holds
// its characters: a zero-terminated 8-bit text of any length.
inline constexpr uint32_t MeasureTag = 0x534F4D53;
inline constexpr uint32_t MeasureNumberRegionTag = 0x534F4D4E;
inline constexpr uint32_t TextBlockTag = 0x534F5458;
inline constexpr uint32_t RawTextTag = 0x7478626C;

// The key value of a key name: a tonic letter A-G, an optional "#" or "b",
// and "m" for minor ("D", "Bb", "C#m", "ebm" - the letter's case is free), or
// a number for a value of the host's own ("0x4000", "513"). Empty for a name
// that names no key with at most seven accidentals.
MELVIO_EMU_API std::optional<uint16_t> KeyValue(std::string_view name);
// The name of a standard key value ("Bb", "C#m"), else its number in hex
// ("0x4000").
MELVIO_EMU_API std::string KeyName(uint16_t value);

// A measure-numbering region as a musician states it.
struct MeasureNumbering {
  int16_t firstMeasure = 1;
  int16_t lastMeasure = 1;
  int16_t startNumber = 1;  // measure m of the region is shown as startNumber + m - 1
  std::string prefix;
  std::string suffix;

  friend bool operator==(const MeasureNumbering&, const MeasureNumbering&) = default;
};

class Host;

// Staves, staff systems, pages and clefs.
//
// Staff records: StaffTag, RecordKey::Item(staff), a QSTAFF. The staff in
// effect at a note entry (StaffSpecTag, keyed by RecordKey::Numbers(staff,
// measure, measure position)) is computed by the host: a load of it answers
// the staff record of the key's staff, unless a record was put under that
// very key (a staff changed from that point on). Only loads derive it;
// stepping and the other requests see the stored records alone.
//
// Clef definitions: ClefTag, RecordKey::Numbers(clef), a QCLEFDEF. Every new
// document has DefaultClefs, numbered from 0. A clef's step offset, added to
// a note's displacement in C major, gives the note's place on the staff in
// steps above the middle line (treble -6: B4 on the middle line).
//
// Staff systems (StaffSystemTag, RecordKey::Item(system), a QSTAFFSYSTEM),
// pages (PageTag, RecordKey::Item(page), a QPAGE) and the staff-list incis of
// a system (StaffListInciTag, RecordKey::Item(system, inci), a
// QSYSTEMSTAFFINCI) are stored as put. MX_UpdateLayout is recorded and
// answers 1; the layout does not change.
inline constexpr uint32_t StaffTag = 0x534F4953;
inline constexpr uint32_t StaffSpecTag = 0x534F5343;
inline constexpr uint32_t ClefTag = 0x67626366;
inline constexpr uint32_t StaffSystemTag = 0x534F5353;
inline constexpr uint32_t PageTag = 0x534F5053;
inline constexpr uint32_t StaffListInciTag = 0x534F4975;

struct ClefDefinition {
  const char* name;
  int16_t stepOffset;
};
inline constexpr std::array<ClefDefinition, 4> DefaultClefs = {
    {{"treble", -6}, {"alto", 0}, {"tenor", 2}, {"bass", 6}}};

// The record a load of tag under key answers when the store has none there;
// empty for a record that is not derived.
MELVIO_EMU_API std::optional<RecordName> DerivedRecordSource(uint32_t tag, const RecordKey& key);

// The staff-side records of the score in the host's record store.
class MELVIO_EMU_API StaffLayout {
 public:
  explicit StaffLayout(Host& host) : host_(host) {}

  // A staff with its transposition word and, unless fullName is empty, its
  // full name in text block nameBlock (and its raw text).
  void PutStaff(int16_t staff, uint16_t transposition, std::string_view fullName = {}, int16_t nameBlock = 0);
  void PutStaffRecord(int16_t staff, const QSTAFF& record);
  // The staff as it is in effect from a measure position on, apart from its
  // own record.
  void PutStaffAt(int16_t staff, int16_t measure, int32_t position, const QSTAFF& record);
  void PutClef(int16_t clef, int16_t stepOffset);
  void PutDefaultClefs();
  void PutSystem(uint16_t system, const QSTAFFSYSTEM& record);
  // The system's staff-list incis, inci 0 first, each with its span value.
  void PutSystemStaffSpans(uint16_t system, const std::vector<int32_t>& spans);
  void PutPage(uint16_t page, const QPAGE& record);

 private:
  Host& host_;
};

// The layout records of the score in the host's record store, written and
// read the way the host keeps them. Every operation works on the current
// document's measures.
class MELVIO_EMU_API ScoreLayout {
 public:
  explicit ScoreLayout(Host& host) : host_(host) {}

  // Keys of measures, each from the measure named to the next one named, or
  // to the end of the document: "1 D, 5 Bb, 9 C#m". Refused, with nothing
  // changed, for a key it cannot read, measures out of order or a measure
  // the document lacks.
  Outcome SetKeys(std::string_view keys);
  // The keys again, in the same notation, naming a measure only where the
  // key changes; measure 1 always. Empty without a document.
  std::string Keys() const;
  // Empty when the measure has no record.
  std::optional<uint16_t> KeyOf(int16_t measure) const;
  std::optional<QMEASURE> Measure(int16_t measure) const;
  void PutMeasure(int16_t measure, const QMEASURE& record);

  // Refused for a first measure after the last, or a prefix or suffix that
  // leaves no room for its terminating zero in the layout.
  Outcome PutMeasureNumbering(uint16_t region, const MeasureNumbering& numbering);
  // Read back in the layout of the host's version now; empty without a
  // record of that layout's size.
  std::optional<MeasureNumbering> MeasureNumberingOf(uint16_t region) const;

  // A text block and its raw text, under the same number, the text stored
  // with its terminating zero. The raw text goes under rawTextTag: the text
  // blocks' own, or that of a kind of text the host keeps apart (text
  // expressions).
  void PutTextBlock(int16_t block, std::string_view text, uint32_t rawTextTag = RawTextTag);
  // The raw text's bytes up to its first zero, or all of them when it has
  // none; empty when there is no such raw text.
  std::optional<std::string> TextOf(int16_t rawText) const;

 private:
  Host& host_;
};

// The score's markings: expressions with their text definitions, staff
// lists, articulation definitions and MIDI expressions.
//
// An expression (ExpressionTag, RecordKey::Item(measure, inci), a
// QEXPRESSION) lies in a measure at a position and is attached to a staff;
// the incis of a measure follow each other from 0. A text expression names
// its definition (TextExpressionDefTag, RecordKey::Item(definition), a record
// of the host's length whose first word is a text block number); that text
// block (TextBlockTag, a QTEXTBLOCK) names a raw text kept under
// ExpressionTextTag, not RawTextTag. A shape expression has no definition:
// ExpressionNoDefinitionBit is set in its flags. An expression's staff list
// number names the staves it is also shown on: one QSTAFFLISTELEMENT per
// staff under RecordKey::Item(list, inci), filed under the tag of the list's
// kind, StaffListTags[kind - 1] for kinds 1 to 4.
//
// Articulation definitions (ArticulationDefTag, RecordKey::Item(definition),
// a QARTICULATIONDEF); MIDI expressions (MidiExpressionTag,
// RecordKey::Cell(staff, measure, inci), a QMIDIEXPRESSION).
inline constexpr uint32_t ExpressionTag = 0x534F4459;
inline constexpr uint32_t TextExpressionDefTag = 0x534F4454;
inline constexpr uint32_t ExpressionTextTag = 0x74787870;
inline constexpr uint32_t ArticulationDefTag = 0x4F044958;
inline constexpr uint32_t MidiExpressionTag = 0x64744D45;
inline constexpr std::array<uint32_t, 4> StaffListTags = {0x6F744443, 0x6F746463, 0x6F74494F, 0x6F74696F};

// An expression as a musician places it. For a shape the text is ignored.
struct ExpressionMark {
  int16_t measure = 1;
  int16_t staff = 1;
  int32_t position = 0;
  std::string text;
  uint16_t staffList = 0;  // 0: none
};

// The numbers an expression was given: its inci within its measure, and for
// a text expression its definition and text block (the raw text has the
// block's number).
struct PlacedExpression {
  int16_t inci = 0;
  uint16_t definition = 0;
  int16_t textBlock = 0;
};

// An articulation definition: the host's font number of its main symbol, or
// none of its own, and its automatic-positioning word.
struct ArticulationDefinition {
  std::optional<uint8_t> font;
  uint16_t autoPosition = 0;
};

class MELVIO_EMU_API ScoreMarkings {
 public:
  explicit ScoreMarkings(Host& host) : host_(host) {}

  // Each at the next free inci of its measure, a text expression with a new
  // definition, text block and raw text under the next free numbers.
  PlacedExpression PutTextExpression(const ExpressionMark& mark);
  PlacedExpression PutShapeExpression(const ExpressionMark& mark);
  // The staves of a staff list of one kind (1 to 4), replacing the list's
  // elements; refused for another kind.
  Outcome PutStaffList(int kind, uint16_t list, const std::vector<int16_t>& staves);
  // Under the next free definition number, which it answers.
  uint16_t PutArticulationDef(const ArticulationDefinition& definition);
  // At the next free inci of the cell, which it answers.
  int16_t PutMidiExpression(int16_t staff, int16_t measure, int32_t position);

 private:
  PlacedExpression PutExpression(const ExpressionMark& mark, bool text);
  // One above the highest item number of the tag; 1 for the first.
  uint16_t NextItem(uint32_t tag) const;

  Host& host_;
};

// The host's current document window.
struct WindowState {
  uint32_t documentWindow = 0x00C0FFEE;
  bool pageView = false;
  int16_t currentPage = 1;
};

class MELVIO_EMU_API Host {
 public:
  static Host& Instance();

  // Back to a fresh application: no documents, no records, empty logs, default
  // answers.
  void Reset();

  // Documents are numbered from 1 in the order they are opened; a new
  // document becomes the current one.
  Document& OpenDocument(const DocumentLayout& layout);
  Document* FindDocument(int16_t number);
  Document* CurrentDocument();
  bool SetCurrentDocument(int16_t number);
  // The document after the given one (0: the first); 0 after the last.
  int16_t NextDocumentAfter(int16_t number) const;
  // The document vanishes: it is no longer found, listed or made current, and
  // the others keep their numbers. Closing the current one leaves none
  // current. False when no such document is open.
  bool CloseDocument(int16_t number);

  // Named edits, oldest first, and what went wrong with the bracket (an end
  // or cancel with no edit open).
  const std::vector<EditRecord>& Edits() const { return edits_; }
  const std::vector<std::string>& EditProblems() const { return editProblems_; }
  // For the exported functions. A null name is recorded as empty; an end or
  // cancel closes the innermost open edit, and without one is a problem
  // (false).
  void StartEdit(const char* name);
  bool EndEdit(std::string_view function, bool cancel);

  WindowState& Window() { return window_; }

  // Every host function call received, oldest first.
  const std::vector<HostCall>& Calls() const;
  size_t CountCalls(std::string_view function) const;
  void ClearCalls();

  // Message boxes, beeps and host alerts, oldest first.
  const std::vector<Alert>& Alerts() const { return alerts_; }
  void ClearAlerts() { alerts_.clear(); }
  // The answers of the next message boxes, in order; IDOK once they run out.
  void QueueMessageBoxReplies(std::vector<int> replies);
  // The results of the next beeps, in order; success once they run out.
  void QueueBeepResults(std::vector<int> results);
  // Also write each alert to standard error, as "caption: text".
  void SetEchoAlerts(bool echo) { echoAlerts_ = echo; }

  // History. The host keeps every call and request it received (Calls(), the
  // stores' Requests()) and every frame it lent, freed ones included, until
  // it is reset. Without history (for measuring the plug-in over long
  // scores, where the history would outgrow the score) each of those logs
  // keeps only its latest element, a frame is forgotten once freed (a later
  // use or a second free of it is an unknown frame), the arrays a frame moves
  // away from are released at once, and a first-load id is forgotten once no
  // frame of it is live. Reset brings the history back.
  void SetKeepHistory(bool keep) { keepHistory_ = keep; }
  bool KeepsHistory() const { return keepHistory_; }

  // A refused host function answers as if it had failed (0, or nothing for a
  // function without a result) and does nothing; the call is still recorded.
  void Refuse(std::string_view function);
  // Whether the call being answered is to fail: its function is refused, or
  // it is the call chosen by FailCall.
  bool IsRefused(std::string_view function) const;

  // Fault injection. Host calls are counted from 0 since the last Reset,
  // whatever the history kept; the call with the given index, whichever
  // function it is, answers as refused (a load null, a save, insert, delete
  // or record request 0 with nothing done, a query 0). One call at a time:
  // a later FailCall replaces an earlier one that has not come yet.
  void FailCall(uint64_t index);
  uint64_t CallsReceived() const { return callsReceived_; }
  // The function of the call FailCall made fail; empty until it came.
  const std::string& FailedCall() const { return failedCall_; }

  // The score's data records.
  RecordStore& Records() { return records_; }
  const RecordStore& Records() const { return records_; }
  // The score's measures, their keys and numbering, and its texts.
  ScoreLayout& Layout() { return layout_; }
  // The score's staves, systems, pages and clefs.
  StaffLayout& Staves() { return staves_; }
  // The score's expressions, staff lists and articulation definitions.
  ScoreMarkings& Markings() { return markings_; }

  // The version the host reports to plug-ins; it also chooses the layout of
  // the measure-numbering regions the host writes. TargetMelvioVersion
  // unless set; Reset sets it back.
  uint32_t Version() const { return version_; }
  void SetVersion(uint32_t version) { version_ = version; }

  // The host's fonts by number, as MX_FontNumToName names them. A fresh
  // host knows DefaultFonts, numbered from 0; Reset brings them back.
  void SetFont(int16_t number, std::string name) { fonts_[number] = std::move(name); }
  // Empty for a number the host has no font under.
  std::optional<std::string> FontName(int16_t number) const;
  // A host that writes a name of 256 bytes or more over the whole 256-byte
  // name buffer, leaving no terminating zero. Off unless set: the name is
  // cut to 255 bytes and ended. Reset turns it off.
  void SetLeavesLongFontNamesUnterminated(bool leaves) { longFontNamesUnterminated_ = leaves; }
  bool LeavesLongFontNamesUnterminated() const { return longFontNamesUnterminated_; }
  // The score's note entries and the frames lent out.
  FrameStore& Frames() { return frames_; }
  const FrameStore& Frames() const { return frames_; }

  const std::vector<int32_t>& ExecutedMenuItems() const { return executedMenuItems_; }
  const std::vector<QREGION>& Redraws() const { return redraws_; }

  // For the exported functions: log a call, and let the window system raise
  // its alerts.
  void RecordCall(std::string_view function, std::vector<int64_t> arguments, uint32_t version);
  // The same without building a vector: without history the call kept is
  // overwritten in place, so that logging a call allocates nothing.
  void RecordCall(std::string_view function, std::initializer_list<int64_t> arguments, uint32_t version);
  int ShowMessageBox(uintptr_t owner, const char* text, const char* caption, uint32_t style);
  int Beep(uint32_t style);
  // GetDlgItem and ShowWindow, recorded as calls. Dialog controls have no
  // real windows here: a control's handle is made from its dialog and item
  // number, so a test can tell which control was meant; showing or hiding
  // one answers 0.
  uintptr_t DialogItem(uintptr_t dialog, int item);
  int ShowControl(uintptr_t window, int command);
  void RaiseHostAlert(uintptr_t owner, uint32_t style, const char* caption, const char* text);
  void RecordMenuItem(int32_t item) { executedMenuItems_.push_back(item); }
  void RecordRedraw(const QREGION& region) { redraws_.push_back(region); }

 private:
  Host() = default;
  static std::map<int16_t, std::string> DefaultFontTable();
  // Counts the call and decides whether it is the one to fail.
  void ReceiveCall(std::string_view function);
  // Without history the latest call is kept as it came, in place, and made
  // a HostCall only when the log is looked at: logging allocates nothing.
  struct LatestCall {
    std::array<char, 40> function{};
    size_t functionLength = 0;
    std::array<int64_t, 8> arguments{};
    size_t argumentCount = 0;
    uint32_t version = 0;
  };
  // Whether the call fits LatestCall; one that does not is logged whole.
  static bool FitsLatest(std::string_view function, size_t arguments) {
    return function.size() <= LatestCall{}.function.size() && arguments <= LatestCall{}.arguments.size();
  }
  void LogCall(std::string_view function, const int64_t* arguments, size_t count, uint32_t version);
  void KeepLatest(std::string_view function, const int64_t* arguments, size_t count, uint32_t version);
  void FlushLatest() const;
  void Echo(const Alert& alert) const;

  // By number - 1; a closed document leaves its slot empty.
  std::vector<std::unique_ptr<Document>> documents_;
  int16_t currentDocument_ = 0;
  std::vector<EditRecord> edits_;
  std::vector<size_t> openEdits_;
  std::vector<std::string> editProblems_;
  WindowState window_;
  // The calls logged; without history at most one, which may still wait in
  // latestCall_.
  mutable std::vector<HostCall> calls_;
  mutable LatestCall latestCall_;
  mutable bool latestPending_ = false;
  std::vector<Alert> alerts_;
  std::deque<int> messageBoxReplies_;
  std::deque<int> beepResults_;
  bool echoAlerts_ = false;
  bool keepHistory_ = true;
  std::vector<std::string> refused_;
  uint64_t callsReceived_ = 0;
  std::optional<uint64_t> failingCall_;
  bool failingNow_ = false;
  std::string failedCall_;
  std::vector<int32_t> executedMenuItems_;
  std::vector<QREGION> redraws_;
  RecordStore records_;
  FrameStore frames_;
  ScoreLayout layout_{*this};
  StaffLayout staves_{*this};
  ScoreMarkings markings_{*this};
  uint32_t version_ = DefaultVersion;
  std::map<int16_t, std::string> fonts_ = DefaultFontTable();
  bool longFontNamesUnterminated_ = false;
};

#if defined(_WIN32)
// On Windows a module calls USER32 through its import table: the host points
// the module's entries for MessageBoxA, MessageBeep, GetDlgItem and
// ShowWindow at its own window system, which records them as on POSIX.
// Answers how many entries it replaced.
int HookWindowSystem(HMODULE module);
#endif

}  // namespace melvio_emu
