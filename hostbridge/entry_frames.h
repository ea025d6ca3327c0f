// The host's entry records: one note entry of an entry frame, with its notes.
// Their byte layouts are the host's: two-byte packing, fixed-width fields,
// offsets checked below.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int16_t MaxNotesPerEntry = 12;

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
  uint8_t unread2[4];
  int16_t clef;  // the clef in effect at the entry
};

#pragma pack(pop)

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
static_assert(offsetof(QXENTRY, clef) == 144);
