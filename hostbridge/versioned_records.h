// The record-layout version of data-record requests. A record's byte layout
// has changed between host releases, and the version a request carries tells
// the host which layout the caller's buffer uses. For the records whose size
// betrays their layout, the record thunks (MX_LoadQData, MX_SaveQData,
// MX_CreateQData, MX_PreviousQData, MX_NextQData) send the host the version of
// that layout rather than the caller's.
#pragma once

#include <cstdint>

// Corrects version for a request of the given tag and byte count; tag is only
// read. A newer-layout record sent with an older version is not refused: the
// plug-in's developer is warned through the host's alert, every time, and the
// request goes on with the version corrected.
void HandleQuorinVersion(uint32_t& tag, int32_t size, uint32_t& version);
