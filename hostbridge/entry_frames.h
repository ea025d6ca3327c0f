// The host's entry frames: the entries of one layer of one staff in one
// measure, lent out by the host (MX_LoadTGF) and given back (MX_FreeTGF), with
// the entry records, their notes and the frame's tuplet records. Their byte
// layouts are the host's: two-byte packing, fixed-width fields, offsets
// checked below. Records that hold pointers have the host's layout only in
// the 32-bit build; their offsets are checked there.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int16_t MaxNotesPerEntry = 12;

// Entry flags.
inline constexpr uint32_t NoteEntryFlag = 0x40000000;        // a note or chord; clear for a rest
inline constexpr uint32_t AddedNoteRecordFlag = 0x01000000;  // CleanTGF gave an entry without notes a note record
inline constexpr uint32_t TupletStartFlag = 0x00080000;      // tuplet definitions are stored for the entry

// Note flags.
inline constexpr uint32_t NewNoteFlag = 0x80000000;
inline constexpr uint32_t TieStartFlag = 0x40000000;
inline constexpr uint32_t NoteIDBitsMask = 0x001F0000;  // the low five bits of the note ID
inline constexpr int NoteIDBitsShift = 16;

#pragma pack(push, 2)

// One note of an entry.
struct QXNOTE {
  int16_t displacement;  // diatonic steps from the tonic of the key in effect
  int16_t raiseLower;    // chromatic alteration against the key signature
  int16_t noteID;        // 1 and up, unique within the entry
  uint32_t noteFlags;
};

// One note entry (a rest, a note or a chord) of a frame.
struct QXENTRY {
  int32_t entryNumber;    // 0 for an entry the host has not numbered yet
  int16_t stemReference;  // compared between neighbouring entries by the stem-direction rules
  uint8_t unread[2];
  uint32_t entryFlags;
  uint16_t entryFlags2;
  int16_t noteCount;  // 0 to MaxNotesPerEntry
  QXNOTE notes[MaxNotesPerEntry];
  int32_t measurePosition;  // elapsed duration from the start of the measure
  uint8_t unread2[4];       // the host's; copied with the record, never read
  int16_t clef;             // the clef in effect at the entry
};

// A tuplet definition as the host stores it (tag 0x45035450, keyed by the
// entry it starts at and its number there): count notes of unit duration
// each take the time of referenceCount notes of referenceUnit duration, so
// "three eighths in the time of two" is {3, 512, 2, 512}. Durations are in
// the host's units, a quarter note being 1024. The reserved bytes belong to
// the host's presentation of the tuplet and are carried unchanged.
struct QDTTuplet2005 {
  int16_t count;
  int32_t unit;
  int16_t referenceCount;
  int32_t referenceUnit;
  uint8_t reserved[18];
};

// The tag under which the host stores the tuplet definitions of entries.
inline constexpr uint32_t TupletDefinitionTag = 0x45035450;

// One tuplet of a frame: a definition and the entry it starts at.
struct QXTUPLET {
  int16_t entryIndex;  // index of the owning entry in the frame's entry array
  uint8_t unread[2];
  int16_t tupletNumber;  // the tuplet's number within its entry, 0 and up
  uint8_t unread2[4];
  QDTTuplet2005 definition;
};

// An entry frame. Host-allocated: the plug-in edits the entry records in
// place and never changes the header. The entry array may move with every
// insertion or deletion; read it from the frame afresh after each.
struct QXTGF2005a {
  uint16_t firstLoadId;  // passed back as MX_LoadTGF's first argument to reload the frame
  int16_t staff;         // the staff of every entry; passed back on a reload
  uint8_t unread[2];
  int16_t measure;
  int16_t layer;  // 0-based
  uint8_t unread2[4];
  QXENTRY* entries;
  int16_t entryCount;
  QXTUPLET* tuplets;
  int16_t tupletCount;
};

#pragma pack(pop)

// Frames loaded minus frames freed, as counted by the MX_LoadTGF and
// MX_FreeTGF thunks, whatever the host answered. Only for inspection.
extern int32_t LoadedTGFCounter;
// While true, CleanTGF gives every entry without notes one note record.
extern bool CanAddNoteRecordToRests;

// Normalises the entries of a frame before the host reads them back: note IDs
// made unique and non-zero, their low five bits copied into the note flags,
// unused note slots cleared, and (see CanAddNoteRecordToRests) a note record
// added to entries without notes. The header is left alone. A null frame, an
// entry count of 0 or less or a missing entry array leave everything as it
// is; a note count outside 0..MaxNotesPerEntry is clamped into it.
void CleanTGF(QXTGF2005a* frame);

static_assert(sizeof(QXNOTE) == 10);
static_assert(offsetof(QXNOTE, displacement) == 0);
static_assert(offsetof(QXNOTE, raiseLower) == 2);
static_assert(offsetof(QXNOTE, noteID) == 4);
static_assert(offsetof(QXNOTE, noteFlags) == 6);

static_assert(sizeof(QXENTRY) == 146);
static_assert(offsetof(QXENTRY, entryNumber) == 0);
static_assert(offsetof(QXENTRY, stemReference) == 4);
static_assert(offsetof(QXENTRY, entryFlags) == 8);
static_assert(offsetof(QXENTRY, entryFlags2) == 12);
static_assert(offsetof(QXENTRY, noteCount) == 14);
static_assert(offsetof(QXENTRY, notes) == 16);
static_assert(offsetof(QXENTRY, measurePosition) == 136);
static_assert(offsetof(QXENTRY, unread2) == 140);
static_assert(offsetof(QXENTRY, clef) == 144);

static_assert(sizeof(QDTTuplet2005) == 30);
static_assert(offsetof(QDTTuplet2005, count) == 0);
static_assert(offsetof(QDTTuplet2005, unit) == 2);
static_assert(offsetof(QDTTuplet2005, referenceCount) == 6);
static_assert(offsetof(QDTTuplet2005, referenceUnit) == 8);
static_assert(offsetof(QDTTuplet2005, reserved) == 12);

static_assert(sizeof(QXTUPLET) == 40);
static_assert(offsetof(QXTUPLET, entryIndex) == 0);
static_assert(offsetof(QXTUPLET, tupletNumber) == 4);
static_assert(offsetof(QXTUPLET, definition) == 10);

static_assert(offsetof(QXTGF2005a, firstLoadId) == 0);
static_assert(offsetof(QXTGF2005a, staff) == 2);
static_assert(offsetof(QXTGF2005a, measure) == 6);
static_assert(offsetof(QXTGF2005a, layer) == 8);
static_assert(offsetof(QXTGF2005a, entries) == 14);
#if defined(__i386__)
static_assert(sizeof(QXTGF2005a) == 26);
static_assert(offsetof(QXTGF2005a, entryCount) == 18);
static_assert(offsetof(QXTGF2005a, tuplets) == 20);
static_assert(offsetof(QXTGF2005a, tupletCount) == 24);
#endif
