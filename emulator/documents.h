// The emulated host's open documents, and what it logs of a plug-in's
// visits: the host calls it received, the named edits it was asked to open,
// and the alerts it raised.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "emulator/emulator_api.h"
#include "hostbridge/host_records.h"
// On Windows <windows.h> makes MessageBox a macro: Alert::Kind is declared
// under the name that every user of it, having the system header, sees.
#include "platform/win32.h"

namespace melvio_emu {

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

}  // namespace melvio_emu
