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
// documents, select regions, script the answers to alerts, make chosen host
// functions fail, and inspect what the plug-in asked for. There is one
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
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostbridge/host_records.h"

#define MELVIO_EMU_API __attribute__((visibility("default")))

namespace melvio_emu {

// Durations are in the host's units, a quarter note being 1024.
inline constexpr int32_t QuarterNote = 1024;

// What a new document looks like.
struct DocumentLayout {
  // The staff number shown in each slot, slot 1 first. Staff numbers need not
  // follow the slots, which is how a mix-up of the two shows.
  std::vector<int16_t> staves;
  int16_t measureCount = 1;
  int32_t measureDuration = 4 * QuarterNote;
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

 private:
  int16_t number_;
  std::vector<int16_t> staves_;
  std::vector<int32_t> measureDurations_;
  QREGION selection_{};
};

// One call of a host function, as the host received it. Pointers are
// recorded as addresses.
struct HostCall {
  std::string function;
  std::vector<int64_t> arguments;  // without the version
  uint32_t version = 0;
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
  uint16_t Word(size_t index) const;
  RecordKey WithWord(size_t index, uint16_t value) const;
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
  bool EraseRecord(uint32_t tag, const RecordKey& key);
  // The keys of one tag's records, in key order.
  std::vector<RecordKey> Keys(uint32_t tag) const;
  RecordSnapshot Snapshot() const { return records_; }

  // Requests of the function (an MX_ name) for this tag are refused.
  void Refuse(std::string_view function, uint32_t tag, RecordRefusal how = RecordRefusal::NothingDone);

  // The record requests received, oldest first. Host::ClearCalls leaves them.
  const std::vector<RecordRequest>& Requests() const { return requests_; }
  void ClearRequests() { requests_.clear(); }

  // Empty: no records, refusals or logged requests.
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
  };

  std::optional<RecordRefusal> RefusalOf(std::string_view function, uint32_t tag) const;
  size_t Log(std::string_view function, uint32_t tag, const void* key, bool withBuffer, int32_t size, uint32_t version);
  int16_t Answer(size_t request, int16_t result);
  int16_t Step(std::string_view function, bool forward, uint32_t tag, void* key, void* buffer, int32_t size,
               uint32_t version);

  RecordSnapshot records_;
  std::vector<Refusal> refusals_;
  std::vector<RecordRequest> requests_;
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

  WindowState& Window() { return window_; }

  // Every host function call received, oldest first.
  const std::vector<HostCall>& Calls() const { return calls_; }
  size_t CountCalls(std::string_view function) const;
  void ClearCalls() { calls_.clear(); }

  // Message boxes, beeps and host alerts, oldest first.
  const std::vector<Alert>& Alerts() const { return alerts_; }
  void ClearAlerts() { alerts_.clear(); }
  // The answers of the next message boxes, in order; IDOK once they run out.
  void QueueMessageBoxReplies(std::vector<int> replies);
  // The results of the next beeps, in order; success once they run out.
  void QueueBeepResults(std::vector<int> results);
  // Also write each alert to standard error, as "caption: text".
  void SetEchoAlerts(bool echo) { echoAlerts_ = echo; }

  // A refused host function answers as if it had failed (0, or nothing for a
  // function without a result) and does nothing; the call is still recorded.
  void Refuse(std::string_view function);
  bool IsRefused(std::string_view function) const;

  // The score's data records.
  RecordStore& Records() { return records_; }
  const RecordStore& Records() const { return records_; }

  const std::vector<int32_t>& ExecutedMenuItems() const { return executedMenuItems_; }
  const std::vector<QREGION>& Redraws() const { return redraws_; }

  // For the exported functions: log a call, and let the window system raise
  // its alerts.
  void RecordCall(std::string_view function, std::vector<int64_t> arguments, uint32_t version);
  int ShowMessageBox(uintptr_t owner, const char* text, const char* caption, uint32_t style);
  int Beep(uint32_t style);
  void RaiseHostAlert(uintptr_t owner, uint32_t style, const char* caption, const char* text);
  void RecordMenuItem(int32_t item) { executedMenuItems_.push_back(item); }
  void RecordRedraw(const QREGION& region) { redraws_.push_back(region); }

 private:
  Host() = default;
  void Echo(const Alert& alert) const;

  std::vector<std::unique_ptr<Document>> documents_;
  int16_t currentDocument_ = 0;
  WindowState window_;
  std::vector<HostCall> calls_;
  std::vector<Alert> alerts_;
  std::deque<int> messageBoxReplies_;
  std::deque<int> beepResults_;
  bool echoAlerts_ = false;
  std::vector<std::string> refused_;
  std::vector<int32_t> executedMenuItems_;
  std::vector<QREGION> redraws_;
  RecordStore records_;
};

}  // namespace melvio_emu
