// CREATE: laying the source's rhythm over the destination.
#pragma once

#include "framework/score.h"

// True when the merge pass ran; false, with the reason in the message buffer
// (MessageBufferSize bytes), when the command was refused before any change.
bool CopyPattern(const MCMusicRegion& source, const MCMusicRegion& destination, char* messageBuffer);
