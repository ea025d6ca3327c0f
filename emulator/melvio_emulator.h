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
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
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

// The host's current document window.
struct WindowState {
  uint32_t documentWindow = 0x00C0FFEE;
  bool pageView = false;
  int16_t currentPage = 1;
};

class MELVIO_EMU_API Host {
 public:
  static Host& Instance();

  // Back to a fresh application: no documents, empty logs, default answers.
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
};

}  // namespace melvio_emu
