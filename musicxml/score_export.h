// Writing the host's changes back into the parsed MusicXML document.
//
// Only the voices of the cells named are rewritten, each from the host's
// entries: its notes in that measure are taken out (a forward keeps the time
// they took, so that every other element stays at its time) and the voice's
// new notes are appended with a backup to the measure's start. Durations,
// types and dots, chords, rests, pitches (spelled as the host keeps them,
// written pitch for a transposing part), ties (tie and tied), tuplets (time
// modification and bracket) and articulations are written; beams, stems and
// accidentals are left to the reader program. A measure whose divisions
// cannot express a new duration, or that changes them, is counted in the
// smallest multiple of its first divisions that holds all it holds (or, were
// that too large, the smallest divisions that do).
#pragma once

#include <vector>

#include "musicxml/score_import.h"

namespace musicxml {

// False, with the error, when a rewritten measure cannot be counted in
// whole divisions a file may hold (at most 2147483647, durations too); the
// document is then partly rewritten and must not be written.
bool RewriteCells(ImportedScore& score, const std::vector<CellId>& cells, InputError& error);

}  // namespace musicxml
