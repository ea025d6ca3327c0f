// The checks that decide whether a selection may serve as the rhythm source,
// and whether a source and a destination fit together. A failing check writes
// its one message into the caller's buffer; a passing check writes nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/score.h"

// Room for the longest message with its terminating zero.
inline constexpr size_t MessageBufferSize = 293;

// Writes a message into a buffer of MessageBufferSize bytes, cut if it must
// be, always terminated.
void WriteMessage(char* messageBuffer, const char* message);

// endMeasure - startMeasure + 1; an empty region counts as one measure.
int32_t CalcMeasureCount(const MCMusicRegion& region);

// Whole measures of one staff slot.
bool SetPatternSource(const MCMusicRegion& region, char* messageBuffer);

// The destination is whole measures, its measure count a whole multiple of
// the source's, and the source belongs to the current document.
bool CheckRegionConsistency(const MCMusicRegion& source, const MCMusicRegion& destination, char* messageBuffer);
