// Score structure: selections and cells, the user-interface services, and the
// records of the score's layout: measures, staves, systems, pages, key
// signatures, expressions and their definitions, staff lists, clefs.
#pragma once

#include <cstddef>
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
//
// Key value: bits 0-7 the number of accidentals as a signed 8-bit number
// (sharps positive, flats negative), bits 8-15 the mode (0 major, 1 minor).
// A value from 512 on is a key of the host's own: the calculations answer -1
// for it.
class MCKeySignature : public FixedSizeRecord<MCKeySignature, __MCBaseData, 0, 2> {
 public:
  static constexpr uint16_t FirstNonStandardKey = 512;

  explicit MCKeySignature(uint32_t version) : FixedSizeRecord(version) {}
  const char* ClassName() const override { return "MCKeySignature"; }
  bool LoadFirst() override { return false; }

  // 0 (C major) until set.
  uint16_t GetKeyValue() const;
  void SetKeyValue(uint16_t value);

  // The number of sharps (0 for a flat key), flats (0 for a sharp key), and
  // the tonic's letter counted from A = 0 to G = 6.
  int16_t CalcSharps() const;
  int16_t CalcFlats() const;
  int16_t CalcScaleRootIndex() const;

 private:
  bool IsStandard() const { return GetKeyValue() < FirstNonStandardKey; }
};

// The record of one measure, by measure number: its key, how its key and time
// signatures are displayed, its barlines, the staff names shown and how its
// notes are positioned. Every setter changes the record in memory only; Save
// writes it back, with every byte not named here as it was loaded.
class MCMeasure : public FixedSizeRecord<MCMeasure, __MCNoInciOther, 0x534F4D53, 26> {
 public:
  // The enumerations are fixed to int so that any int is a value of them:
  // a value outside the list reaches the setter, which changes nothing.

  // Numbered from 0; stored as two flag bits each.
  enum DISPLAY_STATES : int {
    DISPLAY_STATE_0 = 0,
    DISPLAY_STATE_1 = 1,
    DISPLAY_STATE_2 = 2,
  };
  // Stored as the same number in a 4-bit field.
  enum BARLINE_STYLES : int {
    BARLINE_STYLE_0 = 0,
    BARLINE_STYLE_1 = 1,
    BARLINE_STYLE_2 = 2,
    BARLINE_STYLE_3 = 3,
    BARLINE_STYLE_4 = 4,
    BARLINE_STYLE_5 = 5,
    BARLINE_STYLE_6 = 6,
  };
  // Stored as a 3-bit code: 0 as 4, 1 as 0, 2 as 6.
  enum POSITIONING_MODES : int {
    POSITIONING_MODE_0 = 0,
    POSITIONING_MODE_1 = 1,
    POSITIONING_MODE_2 = 2,
  };

  explicit MCMeasure(uint32_t version) : FixedSizeRecord(version) {}
  const char* ClassName() const override { return "MCMeasure"; }

  // A successful load or step (LoadFirst included) also gives an existing
  // key signature the key just loaded, discarding a change to it that was
  // not saved.
  bool Load(uint16_t item) override;
  bool LoadNext() override;
  // Both write the key signature's value, when there is one, into the
  // record first, so that a changed key is saved with the measure. SaveAs
  // goes through Save.
  bool Save() override;
  bool SaveNew() override;
  // The clone holds this measure's key, its key signature's value included,
  // and makes a key signature of its own on first use.
  void CloneMemoryFrom(const __MCBaseData* source) override;

  // The measure's key, made on first use from the loaded record; null while
  // nothing is loaded (also after a failed load). Owned by the measure and
  // valid as long as it: loading the measure again keeps the same object and
  // gives it the new key. A value set on it is the measure's key from then
  // on: the record's key field takes it when the measure is saved (Save,
  // SaveAs, SaveNew) or cloned, not before.
  MCKeySignature* GetKeySignature();

  // Set (true) or clear (false) the bits of mask in the flag word.
  void _SetAuxFlag(uint16_t mask, bool set) { SetFlag(AuxFlagOffset, mask, set); }
  void _SetMeFlag(uint16_t mask, bool set) { SetFlag(MeFlagOffset, mask, set); }
  void _SetNewFlag(uint16_t mask, bool set) { SetFlag(NewFlagOffset, mask, set); }

  // A state other than 0, 1, 2 changes nothing. Reading, the flag bit for
  // state 2 wins over that for state 1.
  void SetKeySignatureDisplay(DISPLAY_STATES state);
  DISPLAY_STATES GetKeySignatureDisplay() const;
  void SetTimeSignatureDisplay(DISPLAY_STATES state);
  DISPLAY_STATES GetTimeSignatureDisplay() const;

  // The barline at the end of the measure and the one at its start. A style
  // other than 0 to 6 changes nothing; a stored field above 6 reads as 0.
  void SetBarline(BARLINE_STYLES style);
  void SetLeftBarline(BARLINE_STYLES style);
  BARLINE_STYLES GetBarline() const;
  BARLINE_STYLES GetLeftBarline() const;
  // The field value of a style 0 to 6 (the style's own number) and true; 0
  // and false for any other value.
  static bool _GetBarlineMask(BARLINE_STYLES style, uint16_t* mask);

  // Only hosts above version 0x0FFFFFFF keep this flag: before them the
  // setter changes nothing and the getter answers false.
  void SetShowFullNames(bool show);
  bool GetShowFullNames() const;

  // A mode other than 0, 1, 2 changes nothing; the other bits of the flag
  // word stay. A stored code other than 4 and 0 reads as mode 2.
  void SetPositioningNotesMode(POSITIONING_MODES mode);
  POSITIONING_MODES GetPositioningNotesMode() const;

  // The framework makes no beat charts: always null.
  __MCBaseData* CreateBeatChart(bool) { return nullptr; }

 private:
  static constexpr size_t KeySigOffset = offsetof(QMEASURE, keysig);
  static constexpr size_t AuxFlagOffset = offsetof(QMEASURE, auxflag);
  static constexpr size_t MeFlagOffset = offsetof(QMEASURE, meflag);
  static constexpr size_t NewFlagOffset = offsetof(QMEASURE, newflag);

  // The 16-bit word of the record at offset; 0 while the measure has no
  // data block.
  uint16_t Word(size_t offset) const;
  void SetWord(size_t offset, uint16_t value);
  void SetFlag(size_t offset, uint16_t mask, bool set);
  bool TakeLoadedKey(bool loaded);
  void StoreKeyInRecord();

  // Made on first use from the measure's key value, destroyed with the
  // measure; null until then. A clone makes its own.
  std::unique_ptr<MCKeySignature> keySignature_;
};

// The measures of a region, by measure number.
class MCMeasures : public __MCCollectionData {
 public:
  const char* ClassName() const override { return "MCMeasures"; }
  // The caller owns the result.
  MCMeasure* CreateElement(uint32_t version) override { return new MCMeasure(version); }
  // Replaces the content by a clone of every measure from the region's
  // start measure to its end measure that loads; those that do not are left
  // out, without a gap. Staves and positions play no part. A null region
  // leaves the collection empty.
  void LoadRegion(const MCMusicRegion* region, uint32_t version);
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
//
// The accessors read and write the buffer of the layout in use at the call.
// The host's texts need not end within their fields: each buffer is followed
// by a zero byte that no load writes, so that no text read from the record
// runs past the object.
class MCMeasureNumberRegion : public __MCNoInciOther {
 public:
  static constexpr uint32_t DefaultTag = 0x534F4D4E;
  static constexpr uint32_t FirstCurrentLayoutVersion = MeasureNumberRegionLayouts[0].firstVersion;
  static constexpr int32_t CurrentLayoutSize = MeasureNumberRegionLayouts[0].size;
  static constexpr int32_t OlderLayoutSize = MeasureNumberRegionLayouts[1].size;

  explicit MCMeasureNumberRegion(uint32_t version) : __MCNoInciOther(version) {}

  const char* ClassName() const override { return "MCMeasureNumberRegion"; }
  uint32_t Tag() const override { return DefaultTag; }
  int32_t DataSize() override { return Layout().size; }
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

  // The first measure of the region.
  void SetStartMeasure(int16_t measure);
  int16_t GetStartMeasure() const;
  // The last measure of the region (the record keeps the one after it).
  void SetEndMeasure(int16_t measure);
  int16_t GetEndMeasure() const;
  // The number shown for measure 1 of the document: measure m shows
  // GetStartNumber() + m - 1, wherever the region starts.
  void SetStartNumber(int16_t number);
  int16_t GetStartNumber() const;
  // The texts shown before and after the number, in the record itself, valid
  // as long as the object. A prefix filling all its MeasureNumberPrefixSize
  // bytes runs on into the suffix; read at most that many bytes of it. The
  // suffix ends at the end of the record at the latest.
  const char* GetPrefix() const;
  const char* GetSuffix() const;
  // Whether the measure lies from the start measure to the end measure, both
  // included.
  bool ContainsMeasure(int16_t measure) const;

 private:
  static const MeasureNumberRegionLayout& Layout() { return MeasureNumberRegionLayoutFor(RunningMelvioVersion); }
  static bool UsesCurrentLayout() { return Layout().size == CurrentLayoutSize; }
  uint8_t* LayoutBuffer() { return UsesCurrentLayout() ? current_ : older_; }
  const uint8_t* LayoutBuffer() const { return UsesCurrentLayout() ? current_ : older_; }
  bool HoldsCurrentLayout() const { return GetDataBlock() == LayoutBuffer(); }
  uint16_t Word(size_t offset) const;
  void SetWord(size_t offset, uint16_t value);

  // One zero byte past each layout, never loaded into.
  uint8_t current_[CurrentLayoutSize + 1] = {};
  uint8_t older_[OlderLayoutSize + 1] = {};
};

// The measure-numbering regions of the document (LoadAll).
class MCMeasureNumberRegions : public __MCCollectionData {
 public:
  // The most of the suffix a number text takes: callers leave room for two
  // texts of the prefix field's size and the number, while the suffix runs
  // on to the end of the record.
  static constexpr size_t MeasureNumberSuffixSize = MeasureNumberPrefixSize;
  // The buffer CalcMeasureNumber writes into: room for the whole prefix
  // field, the suffix up to MeasureNumberSuffixSize, any int with its sign,
  // and the terminating zero.
  static constexpr size_t MeasureNumberTextSize = MeasureNumberPrefixSize + MeasureNumberSuffixSize + 11 + 1;

  const char* ClassName() const override { return "MCMeasureNumberRegions"; }
  // The caller owns the result.
  MCMeasureNumberRegion* CreateElement(uint32_t version) override { return new MCMeasureNumberRegion(version); }

  // The index of the first region containing the measure, with the number
  // text of the measure written into text (prefix, number, suffix; a
  // buffer of MeasureNumberTextSize bytes); -1, with text untouched, when no
  // region contains it. Nothing is written for a null text. The texts are
  // read within their fields, whether or not they end there, the suffix to
  // MeasureNumberSuffixSize bytes at most.
  int32_t CalcMeasureNumber(int16_t measure, char* text) const;
};

class MCString;

// The record of one staff, by staff number.
class MCStaff : public FixedSizeRecord<MCStaff, __MCNoInciOther, 0x534F4953, 114> {
 public:
  explicit MCStaff(uint32_t version) : FixedSizeRecord(version) {}
  const char* ClassName() const override { return "MCStaff"; }

  // The transposition in diatonic steps and its chromatic alteration. A
  // transposition word with bit 0x2000 holds them as a signed byte (bits
  // 0-7) and a signed nibble (bits 8-11), else as two signed 6-bit fields
  // (bits 6-11 and 0-5). 0 and 0 for an untransposed staff.
  int32_t GetTransposeInterval() const;
  int32_t GetTransposeAlteration() const;
  // The staff's full name, from its text block; empty when that does not
  // load. The caller owns the string.
  MCString* CreateFullNameString() const;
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

  // How far the system's staves reach: the span its last staff-list inci
  // gives; 0 for a system without any.
  int32_t CalcStavesSpan() const;
  // The staves' span with the system's top and bottom distances; scaled by
  // the system's two factors when asked for and the system is scaled.
  int32_t CalcHeight(bool scaled) const;
  // Whether the system's first measure starts a new page; false when that
  // measure does not load.
  bool HasPageBreak() const;

  int16_t GetTop() const;
  int16_t GetBottom() const;
  uint16_t GetFirstMeasure() const;
  bool IsScaled() const;
};

// The staff systems of the document, by system number.
class MCStaffSystems : public __MCCollectionData {
 public:
  const char* ClassName() const override { return "MCStaffSystems"; }
  // The caller owns the result.
  MCStaffSystem* CreateElement(uint32_t version) override { return new MCStaffSystem(version); }
  // Has the host lay out the whole document again; the host's answer.
  int32_t UpdateFullLayout();
};

// The record of one page, by page number.
class MCPage : public FixedSizeRecord<MCPage, __MCNoInciOther, 0x534F5053, 22> {
 public:
  explicit MCPage(uint32_t version) : FixedSizeRecord(version) {}
  const char* ClassName() const override { return "MCPage"; }

  // The page's first staff system; 0 and -1 name none.
  int16_t GetFirstSystem() const;
  // Has the host lay out this page again and reloads it; whether the reload
  // succeeded.
  bool UpdateLayout(bool flag);
  // The page's last staff system: the one before the first system of the
  // next page that has one; on the last page, the last system there is. A
  // first system of 0 or below is answered as it is, as is 0 on a later page.
  int16_t CalcLastSystem() const;
  // The height between the margins; with scaled, and for a scaled page,
  // scaled by the page's percentage (not for a percentage of 0, which the
  // host should not give).
  int32_t CalcInteriorHeight(bool scaled) const;

  int32_t GetHeight() const;
  // The margins as they are meant, the top one no longer negated.
  int16_t GetTopMargin() const;
  int16_t GetBottomMargin() const;
  int16_t GetPercent() const;
  bool IsScaled() const;
};

// The cells of a region, owned: measure by measure, and within a measure in
// slot order.
class MCCells : public __MCCollection {
 public:
  const char* ClassName() const override { return "MCCells"; }
  // Replaces the cells by those of the region, from its start to its end
  // measure and slot; positions play no part, and an empty region gives the
  // cells of measure 0. A null region leaves no cells.
  void ApplyRegion(const MCMusicRegion* region);
  // As ForEach, for the cells of one measure, or one staff, only.
  int32_t ForEachAtMeasure(int32_t measure, MCIteratorHandler* handler);
  int32_t ForEachAtStaff(int32_t staff, MCIteratorHandler* handler);

 private:
  int32_t ForEachMatching(bool (*matches)(const MCCell&, int32_t), int32_t value, MCIteratorHandler* handler);
};

// The definition of an articulation's symbols, by definition number.
class MCArticulationDef : public FixedSizeRecord<MCArticulationDef, __MCNoInciOther, 0x4F044958, 48> {
 public:
  // The room of a font name, its terminating zero included.
  static constexpr size_t FontNameSize = 256;

  explicit MCArticulationDef(uint32_t version) : FixedSizeRecord(version) {}
  const char* ClassName() const override { return "MCArticulationDef"; }

  // The name of the main symbol's font into name (FontNameSize bytes): the
  // empty text when the symbol has no font of its own, else the host's name
  // for its font number. Left untouched when the host cannot name the font
  // or nothing is loaded; nothing is written for a null name.
  void GetMainSymbolFont(char* name) const;
  // Whether the main symbol's font name, as GetMainSymbolFont gives it, is
  // name (compared up to the terminating zero, case counting); false when
  // the host cannot name the font, nothing is loaded or name is null.
  bool IsMainSymbolFont(const char* name) const;
  // The side the host places the articulation on automatically, as its code
  // 1 to 5; 0 when automatic positioning is off, for a mode without a side
  // and while nothing is loaded.
  int32_t GetAutoPosSide() const;

 private:
  // The font name into a zero-terminated buffer; false when it has none.
  bool NameMainSymbolFont(char (&name)[FontNameSize]) const;
};

class MCString;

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

  // The tag of the raw texts that hold the expressions' characters.
  static constexpr uint32_t TextTag = 0x74787870;

  // The number of the text block holding the text; 0 while no record of at
  // least that field is loaded.
  uint16_t GetTextBlockNumber() const;
  // The definition's text; empty when the definition, its text block or the
  // raw text does not load. The caller owns the string.
  MCString* CreateTextString() const;
 private:
  // The bytes of the record that the last load filled.
  int32_t LoadedBytes() const;
};

// An expression placed in a measure: item number = the measure, inci = its
// index within the measure.
//
// The accessors read the record loaded; a field the host's record does not
// reach, or any field while nothing is loaded, reads as 0.
class MCExpression : public FixedSizeRecord<MCExpression, __MCInciOther, 0x534F4459, 24> {
 public:
  explicit MCExpression(uint32_t version) : FixedSizeRecord(version) {}
  const char* ClassName() const override { return "MCExpression"; }

  // The number of its text expression definition.
  uint16_t GetTextExpressionDefID() const;
  // Its position in the measure.
  int32_t GetMeasurePos() const;
  // The staff it is attached to.
  int16_t GetStaff() const;
  // False for a shape: an expression without a text definition.
  bool IsTextExpression() const;
  // The number of the staff list it is also shown on; 0 for none.
  uint16_t GetStaffListID() const;

  // Null for a shape; otherwise a new definition loaded with the
  // expression's definition number, whether or not that loaded. The caller
  // owns it.
  MCTextExpressionDef* CreateTextExpressionDef() const;
  // Whether the expression shows on staff: its own staff, or a staff its
  // staff list names, the kind of list chosen by mode (none for mode 0).
  // False while nothing is loaded.
  bool IsVisibleOnStaff(int16_t staff, int mode) const;
};

// The expressions of a measure (LoadAllForItem with the measure's number).
class MCExpressions : public __MCCollectionInciOther {
 public:
  const char* ClassName() const override { return "MCExpressions"; }
  // The caller owns the result.
  MCExpression* CreateElement(uint32_t version) override { return new MCExpression(version); }
  // Replaces the content by clones of the expressions of the cell's measure
  // that are visible on the cell's staff (IsVisibleOnStaff with mode), in
  // inci order. Empty for a null cell.
  virtual void LoadAllInCell(const MCCell* cell, int mode, uint32_t version);
};

// Hands the expressions attached to each cell's staff whose position lies
// within the region to the handler, cell by cell in inci order.
class MCBrowserExpressions : public __MCBrowserRegionBase {
 public:
  __MCBase* FindFirst(MCIteratorHandler*) override { return nullptr; }
  // The expression handed over is valid for the call only. False for a null
  // cell, handler or region.
  bool RegionIterateCellHandler(MCCell* cell, MCIteratorHandler* handler, MCMusicRegion* region) override;
};

// Hands the MIDI expressions of each cell whose position lies within the
// region to the handler, cell by cell in inci order.
class MCBrowserMidiExpressions : public __MCBrowserRegionBase {
 public:
  __MCBase* FindFirst(MCIteratorHandler*) override { return nullptr; }
  // The handler receives one working object, valid for the call only. False
  // for a null cell, handler or region.
  bool RegionIterateCellHandler(MCCell* cell, MCIteratorHandler* handler, MCMusicRegion* region) override;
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
  // The kind of staff list to consult; fixed to int so that any int is a
  // value of it. Mode 0 consults none; 1 to 4 each have a tag of their own,
  // any other value the default tag.
  enum STAFFLIST_MODES : int {
    STAFFLIST_MODE_0 = 0,
    STAFFLIST_MODE_1 = 1,
    STAFFLIST_MODE_2 = 2,
    STAFFLIST_MODE_3 = 3,
    STAFFLIST_MODE_4 = 4,
  };

  explicit MCStaffListElement(uint32_t version) : FixedSizeRecord(version) {}
  const char* ClassName() const override { return "MCStaffListElement"; }
  uint32_t Tag() const override { return CustomTagOr(DefaultTag); }

  // The tag the elements of a list of that mode are loaded under.
  static uint32_t TagOfMode(int mode);
  // The staff this element names; 0 while nothing is loaded.
  int16_t GetStaff() const;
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

  // Its position in the measure; 0 while nothing is loaded.
  int32_t GetMeasurePos() const;
};

// The definition of a clef, by clef number from 0.
class MCClefDef : public FixedSizeRecord<MCClefDef, __MCGlobals, 0x67626366, 18> {
 public:
  explicit MCClefDef(uint32_t version) : FixedSizeRecord(version) {}
  const char* ClassName() const override { return "MCClefDef"; }

  // The steps a note's displacement moves on a staff of this clef; 0 while
  // nothing is loaded.
  int16_t GetStepOffset() const;
};

// --- Documents and parts ---

// One open document of the host, by the host's number.
class MCDocument : public __MCBase {
 public:
  // The host's path buffer, terminator included.
  static constexpr size_t PathSize = 260;

  MCDocument(int16_t documentID, uint32_t version) : documentID_(documentID), version_(version) {}
  const char* ClassName() const override { return "MCDocument"; }

  int16_t GetDocumentID() const { return documentID_; }
  // The document that was current before this one's visit began; 0 outside
  // a visit.
  int16_t GetSavedDocumentID() const { return savedDocumentID_; }
  uint32_t GetVersion() const { return version_; }
  // The document's path as the host gives it now, owned by the document and
  // valid until the next GetPath. Empty when the host gives none; never more
  // than PathSize - 1 characters, whatever the host wrote.
  const char* GetPath();

 private:
  friend class MCDocuments;

  int16_t documentID_;
  int16_t savedDocumentID_ = 0;
  uint32_t version_;
  char path_[PathSize] = {};
};

// The host's open documents, as listed at the last LoadAll: they are not
// updated when the host opens or closes documents.
class MCDocuments : public __MCCollection {
 public:
  // The edit name used when ForEachWithScope is given none.
  static constexpr const char* DefaultEditName = "Plug-in Edit";

  explicit MCDocuments(uint32_t version) : version_(version) {}
  const char* ClassName() const override { return "MCDocuments"; }

  // Replaces the content by one document per open document, in the host's
  // order. The list ends at a number the host already gave.
  void LoadAll();
  // Visits each document as the current one, inside a named edit (the
  // default name for null), and makes the previously current document current
  // again after each visit, also when the handler stops the walk. A document
  // the host cannot make current, or in which it opens no edit, is skipped:
  // the handler is not run on it and it is not counted. Returns the number of
  // documents for which the handler answered true.
  int32_t ForEachWithScope(MCIteratorHandler* handler, const char* editName);

 private:
  uint32_t version_;
};

// One part of the current document: 0 is the score, the others its linked
// parts.
class MCPart : public __MCBase {
 public:
  MCPart(int16_t partID, uint32_t version) : partID_(partID), version_(version) {}
  const char* ClassName() const override { return "MCPart"; }

  int16_t GetPartID() const { return partID_; }
  // The part that was current before this one's visit began; -1 outside a
  // visit.
  int16_t GetSavedPartID() const { return savedPartID_; }
  uint32_t GetVersion() const { return version_; }

 private:
  friend class MCParts;

  int16_t partID_;
  int16_t savedPartID_ = -1;
  uint32_t version_;
};

// The current document's parts, as listed at the last LoadAll.
class MCParts : public __MCCollection {
 public:
  explicit MCParts(uint32_t version) : version_(version) {}
  const char* ClassName() const override { return "MCParts"; }

  // Replaces the content by part 0 and every part the host lists after it.
  // The list ends at -1, or at a number the host already gave.
  void LoadAll();
  // Visits each part as the current one and makes the previously current part
  // current again after each visit. The host does not say whether a switch
  // worked, so it is asked for its current part afterwards: a part it did not
  // switch to is skipped, neither handed to the handler nor counted. Returns
  // the number of parts for which the handler answered true. No edit is
  // opened.
  int32_t ForEachWithScope(MCIteratorHandler* handler);

 private:
  uint32_t version_;
};
