/*
 * Implements the single emulated application: documents opened from a layout, a log of host calls,
 * queued answers for message boxes and beeps, and injected faults. An exported function logs each
 * call through RecordCall, which counts it in ReceiveCall so that IsRefused can then say whether
 * this call must fail. With history on, calls_ grows. With it off, a call that fits is copied into
 * latestCall_ by KeepLatest and only turned into a HostCall by FlushLatest when Calls or
 * CountCalls reads the log. Reset brings back every default answer and the default font table.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "emulator/host.h"

namespace melvio_emu {

// Covers every slot from firstSlot to lastSlot, from position 0 of the first measure to the end of
// the last; e.g. (1, 3, 2, 5) spans slots 1–3 over measures 2 to 5 in full.
QREGION WholeMeasures(int16_t firstSlot, int16_t lastSlot, int16_t firstMeasure, int16_t lastMeasure) {
  QREGION region{};
  region.startSlot = firstSlot;
  region.startMeasure = firstMeasure;
  region.startPosition = 0;
  region.endSlot = lastSlot;
  region.endMeasure = lastMeasure;
  region.endPosition = RegionToEndOfMeasure;
  return region;
}

// A negative measure or part count is clamped to 0; every measure starts with the layout's one
// duration.
Document::Document(int16_t number, const DocumentLayout& layout)
    : number_(number),
      staves_(layout.staves),
      measureDurations_(static_cast<size_t>(std::max<int16_t>(layout.measureCount, 0)), layout.measureDuration),
      path_(layout.path),
      partCount_(std::max<int16_t>(layout.partCount, 0)) {
  for (size_t slot = 0; slot < staves_.size(); ++slot) {
    // Slots are 1-based positions in staves_; emplace keeps the first slot for a repeated staff,
    // so staves {5, 2, 5} map staff 5 to slot 1.
    slotOfStaff_.emplace(staves_[slot], static_cast<int16_t>(slot + 1));
  }
}

int16_t Document::StaffOfSlot(int16_t slot) const {
  // An out-of-range slot answers 0 rather than indexing past staves_.
  if (slot < 1 || slot > SlotCount()) return 0;
  return staves_[static_cast<size_t>(slot - 1)];
}

int16_t Document::SlotOfStaff(int16_t staff) const {
  const auto found = slotOfStaff_.find(staff);
  // Staff 0 always answers 0, as does any staff not listed.
  return staff == 0 || found == slotOfStaff_.end() ? int16_t{0} : found->second;
}

int32_t Document::MeasureDuration(int16_t measure) const {
  if (measure < 1 || measure > MeasureCount()) return 0;
  return measureDurations_[static_cast<size_t>(measure - 1)];
}

void Document::SetMeasureDuration(int16_t measure, int32_t duration) {
  // A measure outside 1..MeasureCount is ignored without error.
  if (measure >= 1 && measure <= MeasureCount()) measureDurations_[static_cast<size_t>(measure - 1)] = duration;
}

QREGION Document::WholeDocument() const {
  // With no measures the region runs from measure 0 to measure 0.
  return WholeMeasures(1, SlotCount(), MeasureCount() > 0 ? 1 : 0, MeasureCount());
}

Host& Host::Instance() {
  // A function-local static with a private constructor, so every caller shares one host.
  static Host host;
  return host;
}

void Host::Reset() {
  documents_.clear();
  currentDocument_ = 0;
  edits_.clear();
  openEdits_.clear();
  editProblems_.clear();
  window_ = WindowState{};
  ClearCalls();
  alerts_.clear();
  messageBoxReplies_.clear();
  beepResults_.clear();
  echoAlerts_ = false;
  keepHistory_ = true;
  refused_.clear();
  callsReceived_ = 0;
  // Dropping a chosen call that has not come yet keeps a fault from outliving the reset.
  failingCall_.reset();
  failingNow_ = false;
  failedCall_.clear();
  executedMenuItems_.clear();
  redraws_.clear();
  records_.Clear();
  frames_.Clear();
  version_ = DefaultVersion;
  fonts_ = DefaultFontTable();
  longFontNamesUnterminated_ = false;
}

std::map<int16_t, std::string> Host::DefaultFontTable() {
  std::map<int16_t, std::string> fonts;
  for (size_t number = 0; number < DefaultFonts.size(); ++number) {
    fonts.emplace(static_cast<int16_t>(number), DefaultFonts[number]);
  }
  return fonts;
}

std::optional<std::string> Host::FontName(int16_t number) const {
  const auto found = fonts_.find(number);
  if (found == fonts_.end()) return std::nullopt;
  return found->second;
}

Document& Host::OpenDocument(const DocumentLayout& layout) {
  // Numbers are never reused, since closed documents keep their empty slot in documents_.
  const auto number = static_cast<int16_t>(documents_.size() + 1);
  documents_.push_back(std::make_unique<Document>(number, layout));
  currentDocument_ = number;
  // Every measure has its record: C major, no flags set.
  for (int32_t measure = 1; measure <= documents_.back()->MeasureCount(); ++measure) {
    // The measure records live in the shared layout_, so opening a second document writes them
    // again over the first's.
    layout_.PutMeasure(static_cast<int16_t>(measure), QMEASURE{});
  }
  staves_.PutDefaultClefs();
  return *documents_.back();
}

Document* Host::FindDocument(int16_t number) {
  // An empty slot of a closed document also answers null here.
  if (number < 1 || static_cast<size_t>(number) > documents_.size()) return nullptr;
  return documents_[static_cast<size_t>(number - 1)].get();
}

Document* Host::CurrentDocument() { return FindDocument(currentDocument_); }

bool Host::SetCurrentDocument(int16_t number) {
  if (FindDocument(number) == nullptr) return false;
  currentDocument_ = number;
  return true;
}

// Closed documents leave gaps in the numbering, which are stepped over.
int16_t Host::NextDocumentAfter(int16_t number) const {
  if (number < 0) return 0;
  // With documents 1 and 3 open and 2 closed, the document after 1 is 3, and the one after 3 is 0.
  for (auto next = static_cast<size_t>(number) + 1; next <= documents_.size(); ++next) {
    if (documents_[next - 1] != nullptr) return static_cast<int16_t>(next);
  }
  return 0;
}

size_t Host::CountCalls(std::string_view function) const {
  // A call still pending in latestCall_ must be moved into calls_ first, or it would not be
  // counted.
  FlushLatest();
  return static_cast<size_t>(
      std::count_if(calls_.begin(), calls_.end(), [&](const HostCall& call) { return call.function == function; }));
}

void Host::QueueMessageBoxReplies(std::vector<int> replies) {
  messageBoxReplies_.insert(messageBoxReplies_.end(), replies.begin(), replies.end());
}

void Host::QueueBeepResults(std::vector<int> results) {
  beepResults_.insert(beepResults_.end(), results.begin(), results.end());
}

void Host::Refuse(std::string_view function) {
  // Refusing a function twice stores it once.
  if (!IsRefused(function)) refused_.emplace_back(function);
}

bool Host::IsRefused(std::string_view function) const {
  // While the call chosen by FailCall is answered, every function reports refused, whatever its
  // name.
  return failingNow_ || std::find(refused_.begin(), refused_.end(), function) != refused_.end();
}

void Host::FailCall(uint64_t index) { failingCall_ = index; }

void Host::ReceiveCall(std::string_view function) {
  // Every exported function records its call before it asks whether to
  // fail, so the chosen call is the one being answered.
  failingNow_ = failingCall_ == callsReceived_++;
  // An empty failingCall_ never equals a count. With FailCall(2), the third call received (index
  // 2) fails; resetting failingCall_ makes it fire once, and the next call clears failingNow_.
  if (failingNow_) {
    failedCall_ = std::string(function);
    failingCall_.reset();
  }
}

void Host::KeepLatest(std::string_view function, const int64_t* arguments, size_t count, uint32_t version) {
  // No terminating zero is stored; FitsLatest already checked that the name and arguments fit the
  // fixed arrays.
  std::memcpy(latestCall_.function.data(), function.data(), function.size());
  latestCall_.functionLength = function.size();
  if (count > 0) std::memcpy(latestCall_.arguments.data(), arguments, count * sizeof(int64_t));
  latestCall_.argumentCount = count;
  latestCall_.version = version;
  latestPending_ = true;
}

void Host::FlushLatest() const {
  if (!latestPending_) return;
  latestPending_ = false;
  // One HostCall is reused, so its string and vector keep their buffers and the later assigns
  // usually allocate nothing.
  if (calls_.empty()) calls_.emplace_back();
  calls_.erase(calls_.begin(), calls_.end() - 1);
  HostCall& call = calls_.back();
  call.function.assign(latestCall_.function.data(), latestCall_.functionLength);
  call.arguments.assign(latestCall_.arguments.begin(), latestCall_.arguments.begin() + latestCall_.argumentCount);
  call.version = latestCall_.version;
}

const std::vector<HostCall>& Host::Calls() const {
  FlushLatest();
  return calls_;
}

void Host::ClearCalls() {
  // A pending latest call is dropped along with the log.
  latestPending_ = false;
  calls_.clear();
}

void Host::RecordCall(std::string_view function, std::vector<int64_t> arguments, uint32_t version) {
  LogCall(function, arguments.data(), arguments.size(), version);
}

void Host::RecordCall(std::string_view function, std::initializer_list<int64_t> arguments, uint32_t version) {
  LogCall(function, arguments.begin(), arguments.size(), version);
}

void Host::LogCall(std::string_view function, const int64_t* arguments, size_t count, uint32_t version) {
  ReceiveCall(function);
  // Without history, a call that fits overwrites the kept one in place.
  if (!keepHistory_ && FitsLatest(function, count)) {
    KeepLatest(function, arguments, count, version);
    return;
  }
  // One that does not fit clears the log and is appended whole, so the log still holds a single
  // call.
  if (!keepHistory_) ClearCalls();
  // With history on, a call left pending from a stretch without history is moved into calls_
  // first, so the log stays in the order the calls came.
  FlushLatest();
  calls_.push_back(HostCall{std::string(function), std::vector<int64_t>(arguments, arguments + count), version});
}

namespace {

int TakeFirst(std::deque<int>& queue, int otherwise) {
  if (queue.empty()) return otherwise;
  const int first = queue.front();
  queue.pop_front();
  return first;
}

std::string TextOrEmpty(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

}  // namespace

void Host::Echo(const Alert& alert) const {
  if (echoAlerts_) std::fprintf(stderr, "%s: %s\n", alert.caption.c_str(), alert.text.c_str());
}

int Host::ShowMessageBox(uintptr_t owner, const char* text, const char* caption, uint32_t style) {
  constexpr int OK = 1;
  // Each box takes the next queued reply, or OK (1) once the queue is empty.
  Alert alert{Alert::Kind::MessageBox, owner, TextOrEmpty(caption), TextOrEmpty(text), style,
              TakeFirst(messageBoxReplies_, OK)};
  Echo(alert);
  alerts_.push_back(std::move(alert));
  return alerts_.back().reply;
}

int Host::Beep(uint32_t style) {
  // Beeps are logged but not echoed; each takes the next queued result, or 1.
  alerts_.push_back(Alert{Alert::Kind::Beep, 0, {}, {}, style, TakeFirst(beepResults_, 1)});
  return alerts_.back().reply;
}

uintptr_t Host::DialogItem(uintptr_t dialog, int item) {
  RecordCall("GetDlgItem", {static_cast<int64_t>(dialog), item}, 0);
  // The item is cut to 16 bits below the dialog's bits: dialog 0x10 and item 3 give 0x100003.
  return (dialog << 16) | static_cast<uint16_t>(item);
}

int Host::ShowControl(uintptr_t window, int command) {
  RecordCall("ShowWindow", {static_cast<int64_t>(window), command}, 0);
  return 0;
}

void Host::RaiseHostAlert(uintptr_t owner, uint32_t style, const char* caption, const char* text) {
  // Host alerts always reply 1 and take nothing from the queues.
  Alert alert{Alert::Kind::HostAlert, owner, TextOrEmpty(caption), TextOrEmpty(text), style, 1};
  Echo(alert);
  alerts_.push_back(std::move(alert));
}

}  // namespace melvio_emu
