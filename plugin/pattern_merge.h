// CREATE: laying the source's rhythm over the destination.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/entries.h"
#include "framework/score.h"

// Why a destination stretch that was to be merged (or could not be read to
// tell) was left as it was: the host refused a request the merge needed, or
// lacks a function it needs.
enum class StretchRefusal { None, Load, Copy, Save, Reload, Details, MissingFunction };

// What became of one destination stretch.
struct StretchOutcome {
  StretchRefusal refusal = StretchRefusal::None;
  // The host function the host lacks, for MissingFunction.
  const char* missingFunction = nullptr;
  // False when a refused write was not fully undone either: the host
  // refused putting the stretch back too.
  bool putBack = true;
};

// True when the merge pass ran and every stretch it was to merge was merged
// (whether or not any stretch matched); false, with the reason in the message
// buffer (MessageBufferSize bytes), when the command was refused before any
// change, or when the host's refusals left stretches as they were (the
// others are merged all the same).
bool CopyPattern(const MCMusicRegion& source, const MCMusicRegion& destination, char* messageBuffer);
// Loads one destination stretch and merges the source into it when their
// rhythms fit.
StretchOutcome Try2Copy(MCNoteEntryLayer* source, int16_t layer, int16_t staff, int16_t firstMeasure,
                        int16_t lastMeasure);

// Whether the destination stretch can take the source's rhythm: each of its
// measures at least as long as the source's, and each of its onsets one of
// the source's.
bool IsRhythmicalMatch(MCNoteEntryLayer* source, MCNoteEntryLayer* destination);
// Rewrites a matching destination stretch with copies of the source's
// entries carrying the destination's harmony, and saves it. All or nothing:
// when the host refuses any part of the work, the stretch is put back as it
// was read, and the outcome says why.
StretchOutcome DoCopy(MCNoteEntryLayer* source, MCNoteEntryLayer* destination);
// Every entry of the layer caches its articulations; false when some could
// not be read.
bool CacheArticulations(MCNoteEntryLayer* layer);
// Where an entry starts: its measure counted from its layer's first, and its
// position in that measure.
struct EntryOnset {
  int32_t relativeMeasure;
  int32_t position;
};
// The onsets of the layer's entries, in order.
std::vector<EntryOnset> CalcOnsets(MCNoteEntryLayer* layer);
// Each copied entry takes the pitches of the destination entry sounding at
// its onset.
void ChangePitches(MCNoteEntryLayer* destination, MCNoteEntryLayer* copy);
// Each copied entry starting exactly with a destination entry takes that
// entry's articulations; the copies start at the given onsets, one for each
// (those they had before the first save: the host's positions of saved
// copies ignore the tuplets they do not carry yet). False when one could not
// be stored.
bool CopyPitchLayerArticulations(MCNoteEntryLayer* destination, MCNoteEntryLayer* copy,
                                 const std::vector<EntryOnset>& copyOnsets);
// Each copied entry takes the articulations of the source entry it copies.
// False when one could not be stored.
bool CopyArticulations(MCNoteEntryLayer* source, MCNoteEntryLayer* copy);
