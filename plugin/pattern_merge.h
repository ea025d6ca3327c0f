// CREATE: laying the source's rhythm over the destination.
#pragma once

#include <cstdint>

#include "framework/entries.h"
#include "framework/score.h"

// True when the merge pass ran (whether or not any stretch changed); false,
// with the reason in the message buffer (MessageBufferSize bytes), when the
// command was refused before any change.
bool CopyPattern(const MCMusicRegion& source, const MCMusicRegion& destination, char* messageBuffer);
// Loads one destination stretch and merges the source into it when their
// rhythms fit.
void Try2Copy(MCNoteEntryLayer* source, int16_t layer, int16_t staff, int16_t firstMeasure, int16_t lastMeasure);

// Whether the destination stretch can take the source's rhythm: each of its
// measures at least as long as the source's, and each of its onsets one of
// the source's.
bool IsRhythmicalMatch(MCNoteEntryLayer* source, MCNoteEntryLayer* destination);
// Rewrites a matching destination stretch with copies of the source's
// entries carrying the destination's harmony, and saves it.
void DoCopy(MCNoteEntryLayer* source, MCNoteEntryLayer* destination);
// Every entry of the layer caches its articulations.
void CacheArticulations(MCNoteEntryLayer* layer);
// Each copied entry takes the pitches of the destination entry sounding at
// its onset.
void ChangePitches(MCNoteEntryLayer* destination, MCNoteEntryLayer* copy);
// Each copied entry starting exactly with a destination entry takes that
// entry's articulations.
void CopyPitchLayerArticulations(MCNoteEntryLayer* destination, MCNoteEntryLayer* copy);
// Each copied entry takes the articulations of the source entry it copies.
void CopyArticulations(MCNoteEntryLayer* source, MCNoteEntryLayer* copy);
