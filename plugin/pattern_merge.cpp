#include "plugin/pattern_merge.h"

#include "plugin/region_checks.h"

namespace {

const char* const CreateUnavailableMessage =
    "CREATE is not available in this build of Rhythmgraft: the regions fit, but nothing was changed.";

}  // namespace

// The merge itself is not part of this build yet. The regions are still
// checked, so the user learns of a selection that does not fit, and the
// command is refused rather than reported as done.
bool CopyPattern(const MCMusicRegion& source, const MCMusicRegion& destination, char* messageBuffer) {
  if (!CheckRegionConsistency(source, destination, messageBuffer)) return false;
  WriteMessage(messageBuffer, CreateUnavailableMessage);
  return false;
}
