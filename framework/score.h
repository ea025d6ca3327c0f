// Score structure: selections and cells, the user-interface services, and the
// records of the score's layout: measures, staves, systems, pages, key
// signatures, expressions and their definitions, staff lists, clefs.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/base.h"
#include "framework/collections.h"
#include "hostbridge/host_binding.h"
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
  // The same for an entry's measure, staff and measure position; false for
  // null.
  bool IsEntryPosWithin(const MCNoteEntry* entry) const;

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

// The key signature of a measure: the measure's 16-bit key value, kept as a
// 2-byte record of tag 0. It is never loaded by tag; the measure that owns it
// gives it its value.
class MCKeySignature : public FixedSizeRecord<MCKeySignature, __MCBaseData, 0, 2> {
 public:
  explicit MCKeySignature(uint32_t version) : FixedSizeRecord(version) {}
  const char* ClassName() const override { return "MCKeySignature"; }
  bool LoadFirst() override { return false; }
};

// The record of one measure, by measure number.
class MCMeasure : public FixedSizeRecord<MCMeasure, __MCNoInciOther, 0x534F4D53, 26> {
 public:
  explicit MCMeasure(uint32_t version) : FixedSizeRecord(version) {}
  const char* ClassName() const override { return "MCMeasure"; }

 private:
  // Made on first use from the measure's key value, destroyed with the
  // measure; null until then. A clone makes its own.
  std::unique_ptr<MCKeySignature> keySignature_;
};

// Browses the measures of the document. Note-entry layers count the
// document's measures with its GetCount.
class MCBrowserMeasures : public __MCBrowserNoInciOther {
 public:
  const char* ClassName() const override { return "MCBrowserMeasures"; }
  // The caller owns the result.
  MCMeasure* CreateAnObject() override { return new MCMeasure(TargetMelvioVersion); }
};

// A measure-numbering region. Its host record has two layouts, chosen by the
// host's version at every use: 196 bytes from RunningMelvioVersion 0x0F000000
// on, 88 bytes before; each layout has a buffer of its own, and every load
// fills the buffer of the layout in use then. A region loaded under the other
// layout is not saved until it is loaded again.
class MCMeasureNumberRegion : public __MCNoInciOther {
 public:
  static constexpr uint32_t DefaultTag = 0x534F4D4E;
  static constexpr uint32_t FirstCurrentLayoutVersion = 0x0F000000;
  static constexpr int32_t CurrentLayoutSize = 196;
  static constexpr int32_t OlderLayoutSize = 88;

  explicit MCMeasureNumberRegion(uint32_t version) : __MCNoInciOther(version) {}

  const char* ClassName() const override { return "MCMeasureNumberRegion"; }
  uint32_t Tag() const override { return DefaultTag; }
  int32_t DataSize() override { return UsesCurrentLayout() ? CurrentLayoutSize : OlderLayoutSize; }
  uint8_t* Allocate() override { return UseEmbeddedBuffer(LayoutBuffer(), DataSize()); }
  // The caller owns the result.
  __MCBaseData* CreateObject(uint32_t version) const override { return new MCMeasureNumberRegion(version); }
  // The source's buffer of the current layout, loaded or not.
  void CloneMemoryFrom(const __MCBaseData* source) override;
  // Both load into the buffer of the layout in use, whichever a load before
  // filled. A failed step leaves the object as it was.
  bool Load(uint16_t item) override;
  bool LoadNext() override;
  bool Save() override { return HoldsCurrentLayout() && __MCNoInciOther::Save(); }
  bool SaveNew() override { return HoldsCurrentLayout() && __MCNoInciOther::SaveNew(); }

 private:
  static bool UsesCurrentLayout();
  uint8_t* LayoutBuffer() { return UsesCurrentLayout() ? current_ : older_; }
  const uint8_t* LayoutBuffer() const { return UsesCurrentLayout() ? current_ : older_; }
  bool HoldsCurrentLayout() const { return GetDataBlock() == LayoutBuffer(); }

  uint8_t current_[CurrentLayoutSize] = {};
  uint8_t older_[OlderLayoutSize] = {};
};

// The record of one staff, by staff number.
class MCStaff : public FixedSizeRecord<MCStaff, __MCNoInciOther, 0x534F4953, 114> {
 public:
  explicit MCStaff(uint32_t version) : FixedSizeRecord(version) {}
  const char* ClassName() const override { return "MCStaff"; }
};

// The staff record in effect at a note entry, named by the entry's staff,
// measure and measure position instead of an item number. Creating and
// cloning are MCStaff's: a clone is an MCStaff.
class MCCurrentStaffSpec : public MCStaff {
 public:
  static constexpr uint32_t DefaultTag = 0x534F5343;

  explicit MCCurrentStaffSpec(uint32_t version) : MCStaff(version) {}

  const char* ClassName() const override { return "MCCurrentStaffSpec"; }
  uint32_t Tag() const override { return DefaultTag; }
  // Key bytes 0-1 the entry's staff, 2-3 its measure, 4-7 its measure
  // position. False, without asking the host, for a null entry.
  bool Load(const MCNoteEntry* entry);

  // Not addressed by item number: these answer false, and 0, without asking
  // the host.
  bool Load(uint16_t) override { return false; }
  bool SaveAs(uint16_t) override { return false; }
  bool SaveNew() override { return false; }
  uint16_t GetItemNo() const override { return 0; }
};

// The record of one staff system, by system number.
class MCStaffSystem : public FixedSizeRecord<MCStaffSystem, __MCNoInciOther, 0x534F5353, 28> {
 public:
  explicit MCStaffSystem(uint32_t version) : FixedSizeRecord(version) {}
  const char* ClassName() const override { return "MCStaffSystem"; }
};

// The record of one page, by page number.
class MCPage : public FixedSizeRecord<MCPage, __MCNoInciOther, 0x534F5053, 22> {
 public:
  explicit MCPage(uint32_t version) : FixedSizeRecord(version) {}
  const char* ClassName() const override { return "MCPage"; }
};

// The definition of an articulation's symbols, by definition number.
class MCArticulationDef : public FixedSizeRecord<MCArticulationDef, __MCNoInciOther, 0x4F044958, 48> {
 public:
  explicit MCArticulationDef(uint32_t version) : FixedSizeRecord(version) {}
  const char* ClassName() const override { return "MCArticulationDef"; }
};

// The definition of a text expression, by definition number; its length is
// the host's.
class MCTextExpressionDef : public DynamicSizeRecord<__MCNoInciOther> {
 public:
  static constexpr uint32_t DefaultTag = 0x534F4454;

  explicit MCTextExpressionDef(uint32_t version) : DynamicSizeRecord(version) {}

  const char* ClassName() const override { return "MCTextExpressionDef"; }
  uint32_t Tag() const override { return DefaultTag; }
  // The caller owns the result.
  __MCBaseData* CreateObject(uint32_t version) const override { return new MCTextExpressionDef(version); }
};

// An expression placed in a measure: item number = the measure, inci = its
// index within the measure.
class MCExpression : public FixedSizeRecord<MCExpression, __MCInciOther, 0x534F4459, 24> {
 public:
  explicit MCExpression(uint32_t version) : FixedSizeRecord(version) {}
  const char* ClassName() const override { return "MCExpression"; }
};

// The expressions of a measure (LoadAllForItem with the measure's number).
class MCExpressions : public __MCCollectionInciOther {
 public:
  const char* ClassName() const override { return "MCExpressions"; }
  // The caller owns the result.
  MCExpression* CreateElement(uint32_t version) override { return new MCExpression(version); }
};

// One inci of a staff system's staff list, by system number and inci.
class MCStaffListInci : public FixedSizeRecord<MCStaffListInci, __MCInciOther, 0x534F4975, 24> {
 public:
  explicit MCStaffListInci(uint32_t version) : FixedSizeRecord(version) {}
  const char* ClassName() const override { return "MCStaffListInci"; }
  // Reached only through their system's number.
  bool LoadFirst() override { return false; }
};

// The staff-list incis of a staff system (LoadAllForItem with its number).
class MCStaffListIncis : public __MCCollectionInciOther {
 public:
  const char* ClassName() const override { return "MCStaffListIncis"; }
  // The caller owns the result.
  MCStaffListInci* CreateElement(uint32_t version) override { return new MCStaffListInci(version); }
};

// One staff of a staff list, by list number and inci. The kind of list is
// its tag: the custom tag when one is set.
class MCStaffListElement : public FixedSizeRecord<MCStaffListElement, __MCInciOther, 0x6F744443, 2> {
 public:
  explicit MCStaffListElement(uint32_t version) : FixedSizeRecord(version) {}
  const char* ClassName() const override { return "MCStaffListElement"; }
  uint32_t Tag() const override { return CustomTagOr(DefaultTag); }
};

// The staves of one staff list (LoadAllForItem with the list's number). The
// kind of list is the collection's custom tag, which its elements take.
class MCStaffListElements : public __MCCollectionInciOther {
 public:
  const char* ClassName() const override { return "MCStaffListElements"; }
  // The caller owns the result.
  MCStaffListElement* CreateElement(uint32_t version) override { return new MCStaffListElement(version); }
};

// Playback data attached to a cell, by inci.
class MCMidiExpression : public FixedSizeRecord<MCMidiExpression, __MCCellDetail, 0x64744D45, 10> {
 public:
  // No connected cell; the zeroed buffer is the data block from the start.
  explicit MCMidiExpression(uint32_t version) : FixedSizeRecord(version) { UseBuffer(); }
  const char* ClassName() const override { return "MCMidiExpression"; }
};

// The definition of a clef, by clef number from 0.
class MCClefDef : public FixedSizeRecord<MCClefDef, __MCGlobals, 0x67626366, 18> {
 public:
  explicit MCClefDef(uint32_t version) : FixedSizeRecord(version) {}
  const char* ClassName() const override { return "MCClefDef"; }
};
