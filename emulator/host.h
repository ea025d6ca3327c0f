// The emulated application: its documents, its stores and layouts of the
// score, its logs of calls and alerts, and the faults a test makes it show.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/documents.h"
#include "emulator/emulator_api.h"
#include "emulator/frame_store.h"
#include "emulator/record_store.h"
#include "emulator/score_layout.h"
#include "emulator/score_markings.h"
#include "emulator/staff_layout.h"
#include "hostbridge/host_records.h"
#include "platform/win32.h"

namespace melvio_emu {

// The record-layout version a host reports unless a test sets another.
inline constexpr uint32_t DefaultVersion = 0x0F000200;
// The fonts of a fresh host, numbers from 0.
inline constexpr std::array<std::string_view, 4> DefaultFonts = {"Times", "Helvetica", "Courier", "Symbol"};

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
