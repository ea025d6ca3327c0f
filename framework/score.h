// Score structure: selections and cells, and the user-interface services.
#pragma once

#include <cstdint>

#include "framework/base.h"
#include "hostbridge/host_records.h"
#include "platform/win32.h"

// Asks the host for its current selection and the region of the whole
// document; false, with both left as they were, when it cannot give them.
bool LoadHostRegions(QREGION& selection, QREGION& wholeDocument);

// One measure of one staff: the unit in which regions are walked.
class MCCell : public __MCBase {
 public:
  MCCell(int32_t measure, int32_t staff) : measure_(measure), staff_(staff) {}
  const char* ClassName() const override { return "MCCell"; }

  int32_t GetMeasure() const { return measure_; }
  int32_t GetStaff() const { return staff_; }

 private:
  int32_t measure_;
  int32_t staff_;
};

// A selection of the score, tied to the document it was taken from. It owns
// nothing and may be copied freely.
class MCMusicRegion : public __MCBase {
 public:
  // An empty region: every field 0, which also makes it partial.
  MCMusicRegion();
  // A copy of the host's record, taken in the current document. A null record
  // gives the empty region.
  explicit MCMusicRegion(const QREGION* record);

  const char* ClassName() const override { return "MCMusicRegion"; }

  // Copies the record (or, for null, empties the region) and records the
  // current document.
  void SetQuorinRegion(const QREGION* record);
  // Take the host's whole-document or current-selection region; false, with
  // nothing changed, when the host cannot give it.
  bool SetFullDocument();
  bool SetCurrentSelection();
  // Make this region the host's selection, if it belongs to the current
  // document.
  void SetInDocument();

  bool IsEmpty() const { return region_.startMeasure == 0 && region_.endMeasure == 0; }
  bool IsPartial() const;
  bool IsCurrentDocument() const;
  bool IsMeasureIncluded(int16_t measure) const;
  // Compares staff numbers, not slots: the staff lies between the staves of
  // the first and the last slot.
  bool IsStaffIncluded(int16_t staff) const;
  // Both ends of the region are inclusive.
  bool IsCellPosWithin(const MCCell* cell, int32_t position) const;

  // The duration the region covers on its first staff, partial first and
  // last measures counted inclusively.
  int32_t CalcDuration() const;

  const QREGION& GetQuorinRegion() const { return region_; }
  int16_t GetDocument() const { return document_; }

 private:
  enum class HostRegion { CurrentSelection, WholeDocument };
  bool TakeHostRegion(HostRegion which);
  bool IsPosWithin(int32_t measure, int32_t staff, int32_t position) const;

  QREGION region_;
  int16_t document_;
};

// Message boxes, the beep, and a few questions and commands for the host's
// document window. Every message box is owned by the window given at
// construction.
class MCUI : public __MCBase {
 public:
  // Fixed to int: every int is then a valid command value, so an unknown
  // command reaches MenuCommand and is refused instead of being undefined.
  enum MENU_COMMANDS : int {
    MENUCMD_HOST_ITEM_12106 = 0,
  };

  explicit MCUI(HWND ownerWindow) : ownerWindow_(ownerWindow) {}

  // A null title selects each box's default title.
  int AlertError(const char* text, const char* title = nullptr) const;
  // 0 for Yes, 1 for No, 2 for anything else (a failed box included).
  int AlertYesNo(const char* text, const char* title = nullptr) const;
  int AlertNeutral(const char* text, const char* title = nullptr) const;
  int AlertInfo(const char* text, const char* title = nullptr) const;
  BOOL Beep() const;

  bool MenuCommand(MENU_COMMANDS command) const;
  // Redraws the whole document; 0 without asking for a redraw when the host
  // cannot give the document's region.
  int32_t RedrawDocument() const;
  bool IsPageView() const;
  int32_t GetCurrentPage() const;
  HWND GetDocumentWindow() const;

  HWND GetOwnerWindow() const { return ownerWindow_; }

 private:
  int ShowMessageBox(const char* text, const char* title, const char* defaultTitle, UINT style) const;

  HWND ownerWindow_;
};
