
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/emulator_api.h"
#include "hostbridge/entry_frames.h"

namespace melvio_emu {

// The score notation: one layer of one staff, measure after measure.
//
//   C4 q D4 e. Eb4 s | [C4 E4 G4] h r h | 3:2{C4 e D4 e E4 e} F#4 q~ F#4 h
//
// Measures are separated by "|" (an empty measure is an empty stretch), and
// entries by white space:
//   - a note: a pitch and a duration, "C4 q"; a rest: "r q"; a chord: the
//     pitches in brackets, "[C4 E4 G4] q".
//   - a pitch: a letter A-G, accidentals ("#" each a semitone up, "b" each a
//     semitone down), an octave ("C4" is middle C, "B3" the step below).
//     ParseLayer and FormatLayer read and write note records in C major:
//     displacement counts diatonic steps from C4 and raiseLower the
//     accidentals. PutLayer and Notate store and read them under the key of
//     their measure (see StoredInKey).
//   - a duration: w h q e s t x (whole to 64th), each "." adding half of the
//     last value ("q." 1536, "q.." 1792), or a number of units ("700").
//   - a tie: "~" after the duration ties every note of the entry, "~" after a
//     pitch in a chord ties that note.
//   - a tuplet: "n:m{entries}", n notes in the time of m; the unit is the
//     entries' total duration (inner tuplets at their real length) divided
//     by n, and must divide evenly. "n:m*d{...}" gives the reference notes
//     their own duration d in units ("3:2*1024{...}": three in the time of
//     two quarters). Tuplets nest.
//   - articulations: "@id" after the duration (and its tie) attaches the
//     articulation of that definition (an item number, 1 to 32767), as many
//     as wanted, in order and without spaces: "C4 q@5", "[C4 E4] h~@5@12",
//     "r q@3".
// Notes get IDs 1, 2, 3... in the order written, with the ID's low bits in
// their flags; notes carry NoteEntryFlag, tied notes TieStartFlag, an entry
// where tuplets start TupletStartFlag, one with articulations
// ArticulationsFlag.
struct NotatedEntry {
  QXENTRY record{};                    // entry number 0; position and written duration set
  std::vector<QDTTuplet2005> tuplets;  // the tuplets starting here, outermost (k = 0) first
  std::vector<int16_t> articulations;  // the definition IDs, inci 0 first
};
using NotatedMeasure = std::vector<NotatedEntry>;

struct NotatedLayer {
  std::vector<NotatedMeasure> measures;
  std::string error;  // why the text was refused ("column 7: ..."); empty when it was read

  bool ok() const { return error.empty(); }
};

// Never throws; text it cannot read is refused through the result.
MELVIO_EMU_API NotatedLayer ParseLayer(std::string_view text);

// Pitches under a key. The host stores a note relative to the key of its
// measure: displacement counts diatonic steps from the key's tonic in the
// octave from C4 up to B4 (D4 in D major, Bb4 in B-flat major, A4 in A
// minor; C4 in C major, so that C major is the notation's own), and
// raiseLower is the alteration against the key signature (F# in D major 0,
// F natural -1). A key value from 512 on is a key of the host's own, taken as
// C major. StoredInKey turns a C-major note record (as ParseLayer gives it)
// into the stored one; false, with the note unchanged, when the result does
// not fit 16 bits. WrittenInCMajor turns it back (wrapping in 16 bits what
// does not fit).
MELVIO_EMU_API bool StoredInKey(QXNOTE& note, uint16_t key);
MELVIO_EMU_API void WrittenInCMajor(QXNOTE& note, uint16_t key);
// The measures in the notation, as ParseLayer reads it back. Only what the
// notation has is shown (other flags are not); a tuplet that its entries do
// not fill exactly is closed where the walk of durations closes it.
MELVIO_EMU_API std::string FormatLayer(const std::vector<NotatedMeasure>& measures);

}  // namespace melvio_emu
