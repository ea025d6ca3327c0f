// Records the host and the plug-in exchange. Their byte layouts are the
// host's: two-byte packing, fixed-width fields, offsets checked below.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 2)

// A selection: a range of staff slots crossed with a range of measures,
// optionally starting and ending inside a measure.
struct QREGION {
  uint16_t startSlotScope;  // passed along with startSlot to every slot conversion
  int16_t startSlot;
  int16_t startMeasure;
  int32_t startPosition;  // 0 = from the start of the measure
  uint16_t endSlotScope;
  int16_t endSlot;
  int16_t endMeasure;
  int32_t endPosition;  // inclusive; RegionToEndOfMeasure = to the end of the measure
};

// What MX_GetCurrentWindowInfo fills. Only three fields are read; the record
// is kept larger than the part we read so that a host writing a longer
// record than we know of does not write past it.
struct HostWindowInfo {
  uint8_t unread[260];
  uint32_t documentWindow;
  uint8_t unread2[4];
  int16_t pageView;  // not 0 when the window shows the page view
  uint8_t unread3[2];
  int16_t currentPage;
  uint8_t reserve[238];
};

// A measure's record. The fields named are the ones read here; the host's
// other bytes travel unchanged.
struct QMEASURE {
  uint8_t host0[2];
  uint16_t keysig;  // the key signature value of the measure
  uint8_t host4[4];
  uint16_t auxflag;  // bits 0-2 note positioning; display and full-name bits
  uint16_t meflag;   // bits 4-7 the barline at the end; display bits
  uint8_t host12[4];
  uint16_t newflag;  // bits 4-7 the left barline
  uint8_t host18[8];
};

// A text block. Its characters are in the raw text it names.
struct QTEXTBLOCK {
  int16_t rawText;
  uint8_t host2[24];
};

// A staff's record. The transposition word has two encodings, chosen by its
// bit 0x2000.
struct QSTAFF {
  uint8_t host0[20];
  uint16_t transposition;
  uint8_t host22[8];
  uint16_t fullNameBlock;  // the text block holding the staff's full name
  uint8_t host32[82];
};

// A staff system's record.
struct QSTAFFSYSTEM {
  int16_t systemTop;  // the height of the system counts it negated
  uint8_t host2[4];
  int16_t systemBottom;         // the staves' span counts it negated
  uint16_t systemFirstMeasure;  // its flags tell whether the system begins a page
  uint8_t systemFlags;          // 0x02: the system is scaled
  uint8_t host11[7];
  int16_t scaleFirst;  // the two factors of a scaled system
  uint8_t host20[2];
  int16_t scaleSecond;
  uint8_t host24[4];
};

// A page's record.
struct QPAGE {
  int32_t pageHeight;
  uint8_t host4[4];
  int16_t firstSystem;  // 0 and -1 are not system numbers
  uint8_t pageFlags;    // 0x02: the page is scaled
  uint8_t host11[1];
  int16_t topMargin;  // kept negated
  uint8_t host14[2];
  int16_t bottomMargin;
  uint8_t host18[2];
  int16_t pagePercent;
};

// A clef's definition.
struct QCLEFDEF {
  int16_t stepOffset;  // added to a note's displacement on a staff of this clef
  uint8_t host2[16];
};

// One staff-list inci of a staff system: the system's staves span this far
// down, negated.
struct QSYSTEMSTAFFINCI {
  uint8_t host0[8];
  int32_t staffSpan;
  uint8_t host12[12];
};

// An expression placed in a measure on a staff. Its position in the measure
// is positionHigh * 65536 + positionLow, both parts signed.
struct QEXPRESSION {
  uint16_t textExpressionDef;  // the text expression definition
  int16_t positionLow;
  uint8_t host4[4];
  int16_t staff;  // the staff it is attached to
  uint8_t host10;
  uint8_t flags;  // ExpressionNoDefinitionBit
  uint8_t host12[2];
  uint16_t staffList;  // the staff list it is also shown on; 0 = none
  int16_t positionHigh;
  uint8_t host18[6];
};

// The start of a text expression definition; the host's record runs on.
struct QTEXTEXPRESSIONDEF {
  uint16_t textBlock;  // the text block holding the text
};

// The definition of an articulation's symbols.
struct QARTICULATIONDEF {
  uint8_t host0[2];
  uint8_t mainSymbolFont;  // the host's font number of the main symbol
  uint8_t host3[7];
  uint16_t autoPosition;  // AutoPositionEnabledBit and AutoPositionModeMask
  uint8_t host12[10];
  uint8_t fontFlags;  // ArticulationDefNoFontBit
  uint8_t host23[25];
};

// One staff of a staff list.
struct QSTAFFLISTELEMENT {
  int16_t staff;
};

// Playback data attached to a cell.
struct QMIDIEXPRESSION {
  int32_t position;  // in the measure
  uint8_t host4[6];
};

#pragma pack(pop)

// Where the fields of a measure-numbering region lie. The host keeps two
// layouts, one before and one from version 0x0F000000 on; the suffix runs to
// the end of the record.
struct MeasureNumberRegionLayout {
  uint32_t firstVersion;  // the first host version that keeps this layout
  int32_t size;
  size_t startMeasure;  // 16-bit signed: the first measure
  size_t endMeasure;    // 16-bit: the last measure plus 1
  size_t startNumber;   // 16-bit: the number shown in the first measure, minus 1
  size_t prefix;        // zero-terminated text of up to PrefixSize bytes
  size_t suffix;        // zero-terminated text, to the end of the record
};

inline constexpr size_t MeasureNumberPrefixSize = 24;

// Newest first: the first row whose version the host has reached applies.
inline constexpr MeasureNumberRegionLayout MeasureNumberRegionLayouts[] = {
    {0x0F000000, 196, 132, 134, 140, 142, 166},
    {0x00000000, 88, 6, 8, 16, 22, 46},
};

inline constexpr const MeasureNumberRegionLayout& MeasureNumberRegionLayoutFor(uint32_t hostVersion) {
  return hostVersion >= MeasureNumberRegionLayouts[0].firstVersion ? MeasureNumberRegionLayouts[0]
                                                                    : MeasureNumberRegionLayouts[1];
}

inline constexpr int32_t RegionToEndOfMeasure = 0x7FFFFFFF;

// Flag bits of the expression and articulation definition records.
inline constexpr uint8_t ExpressionNoDefinitionBit = 0x20;  // a shape, not a text expression
inline constexpr uint8_t ArticulationDefNoFontBit = 0x02;   // the main symbol has no font of its own
inline constexpr uint16_t AutoPositionEnabledBit = 0x0008;
inline constexpr uint16_t AutoPositionModeMask = 0x0007;

static_assert(sizeof(QREGION) == 20);
static_assert(offsetof(QREGION, startSlotScope) == 0);
static_assert(offsetof(QREGION, startSlot) == 2);
static_assert(offsetof(QREGION, startMeasure) == 4);
static_assert(offsetof(QREGION, startPosition) == 6);
static_assert(offsetof(QREGION, endSlotScope) == 10);
static_assert(offsetof(QREGION, endSlot) == 12);
static_assert(offsetof(QREGION, endMeasure) == 14);
static_assert(offsetof(QREGION, endPosition) == 16);

static_assert(sizeof(HostWindowInfo) >= 274);
static_assert(offsetof(HostWindowInfo, documentWindow) == 260);
static_assert(offsetof(HostWindowInfo, pageView) == 268);
static_assert(offsetof(HostWindowInfo, currentPage) == 272);

static_assert(sizeof(QMEASURE) == 26);
static_assert(offsetof(QMEASURE, keysig) == 2);
static_assert(offsetof(QMEASURE, auxflag) == 8);
static_assert(offsetof(QMEASURE, meflag) == 10);
static_assert(offsetof(QMEASURE, newflag) == 16);

static_assert(sizeof(QTEXTBLOCK) == 26);
static_assert(offsetof(QTEXTBLOCK, rawText) == 0);

static_assert(MeasureNumberRegionLayouts[0].prefix + MeasureNumberPrefixSize == MeasureNumberRegionLayouts[0].suffix);
static_assert(MeasureNumberRegionLayouts[1].prefix + MeasureNumberPrefixSize == MeasureNumberRegionLayouts[1].suffix);

static_assert(sizeof(QSTAFF) == 114);
static_assert(offsetof(QSTAFF, transposition) == 20);
static_assert(offsetof(QSTAFF, fullNameBlock) == 30);

static_assert(sizeof(QSTAFFSYSTEM) == 28);
static_assert(offsetof(QSTAFFSYSTEM, systemTop) == 0);
static_assert(offsetof(QSTAFFSYSTEM, systemBottom) == 6);
static_assert(offsetof(QSTAFFSYSTEM, systemFirstMeasure) == 8);
static_assert(offsetof(QSTAFFSYSTEM, systemFlags) == 10);
static_assert(offsetof(QSTAFFSYSTEM, scaleFirst) == 18);
static_assert(offsetof(QSTAFFSYSTEM, scaleSecond) == 22);

static_assert(sizeof(QPAGE) == 22);
static_assert(offsetof(QPAGE, pageHeight) == 0);
static_assert(offsetof(QPAGE, firstSystem) == 8);
static_assert(offsetof(QPAGE, pageFlags) == 10);
static_assert(offsetof(QPAGE, topMargin) == 12);
static_assert(offsetof(QPAGE, bottomMargin) == 16);
static_assert(offsetof(QPAGE, pagePercent) == 20);

static_assert(sizeof(QCLEFDEF) == 18);
static_assert(offsetof(QCLEFDEF, stepOffset) == 0);

static_assert(sizeof(QSYSTEMSTAFFINCI) == 24);
static_assert(offsetof(QSYSTEMSTAFFINCI, staffSpan) == 8);

static_assert(sizeof(QEXPRESSION) == 24);
static_assert(offsetof(QEXPRESSION, textExpressionDef) == 0);
static_assert(offsetof(QEXPRESSION, positionLow) == 2);
static_assert(offsetof(QEXPRESSION, staff) == 8);
static_assert(offsetof(QEXPRESSION, flags) == 11);
static_assert(offsetof(QEXPRESSION, staffList) == 14);
static_assert(offsetof(QEXPRESSION, positionHigh) == 16);

static_assert(sizeof(QTEXTEXPRESSIONDEF) == 2);
static_assert(offsetof(QTEXTEXPRESSIONDEF, textBlock) == 0);

static_assert(sizeof(QARTICULATIONDEF) == 48);
static_assert(offsetof(QARTICULATIONDEF, mainSymbolFont) == 2);
static_assert(offsetof(QARTICULATIONDEF, autoPosition) == 10);
static_assert(offsetof(QARTICULATIONDEF, fontFlags) == 22);

static_assert(sizeof(QSTAFFLISTELEMENT) == 2);
static_assert(offsetof(QSTAFFLISTELEMENT, staff) == 0);

static_assert(sizeof(QMIDIEXPRESSION) == 10);
static_assert(offsetof(QMIDIEXPRESSION, position) == 0);
