/*
 * Decides whether a selection may serve as the rhythm source, and whether a source and a
 * destination fit together, before any merge work starts. SetPatternSource accepts only whole
 * measures of one staff slot. CheckRegionConsistency accepts only a whole-measure destination
 * whose measure count is a positive multiple of the source's, with the source in the current
 * document. Each check stops at its first failure and writes only that failure's fixed message
 * into the caller's buffer.
 */
#include "plugin/region_checks.h"

#include <cstdio>

namespace {

const char* const PartialSourceMessage = "Partial measure selection are not allowed for this plug-in.";
const char* const SeveralStavesMessage = "Only one individual staff is allowed as the selected source region.";
const char* const PartialDestinationMessage = "Partial selections are not allowed for this plug-in.";
const char* const MeasureCountMessage =
    "The destination region must have the same number of measures as the source region. Alternatively, the source "
    "region should fit exactly as multiple regions in the destination.\n\n(Example: if source region is 2 measures "
    "and destination is 6 measures, it will produce a pattern repeated 3 times.)";
const char* const OtherDocumentMessage = "The source region must belong to the current document.";

// A region whose end lies before its start has no measures, and no pattern
// can be laid over it or taken from it.
bool FitsAsRepetitions(int32_t sourceCount, int32_t destinationCount) {
  // Rejects counts below one before the modulo, which also keeps a zero source count from being
  // used as a divisor. For example, source 2 and destination 6 gives 6 % 2 == 0, so the pattern
  // repeats three times; destination 5 fails.
  if (sourceCount < 1 || destinationCount < 1) return false;
  return destinationCount % sourceCount == 0;
}

}  // namespace

void WriteMessage(char* messageBuffer, const char* message) {
  // The message is passed as an argument to "%s" and is never used as the format. It is cut to
  // MessageBufferSize - 1 bytes.
  std::snprintf(messageBuffer, MessageBufferSize, "%s", message);
}

int32_t CalcMeasureCount(const MCMusicRegion& region) {
  const QREGION& record = region.GetQuorinRegion();
  // Both ends are counted, so measures 3 to 5 give 5 - 3 + 1 = 3.
  return int32_t{record.endMeasure} - int32_t{record.startMeasure} + 1;
}

bool SetPatternSource(const MCMusicRegion& region, char* messageBuffer) {
  if (region.IsPartial()) {
    WriteMessage(messageBuffer, PartialSourceMessage);
    return false;
  }
  // A single staff means the start and end slots are equal. The partial test runs first, so a
  // partial selection over several staves gets the partial message.
  if (region.GetQuorinRegion().startSlot == region.GetQuorinRegion().endSlot) return true;
  WriteMessage(messageBuffer, SeveralStavesMessage);
  return false;
}

bool CheckRegionConsistency(const MCMusicRegion& source, const MCMusicRegion& destination, char* messageBuffer) {
  if (destination.IsPartial()) {
    WriteMessage(messageBuffer, PartialDestinationMessage);
    return false;
  }
  // The order of the checks decides which message is written: partial destination first, then
  // measure count, then document.
  if (!FitsAsRepetitions(CalcMeasureCount(source), CalcMeasureCount(destination))) {
    WriteMessage(messageBuffer, MeasureCountMessage);
    return false;
  }
  if (!source.IsCurrentDocument()) {
    WriteMessage(messageBuffer, OtherDocumentMessage);
    return false;
  }
  return true;
}
