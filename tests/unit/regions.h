// Building and comparing QREGION records in tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <ostream>

#include "emulator/melvio_emulator.h"
#include "hostbridge/host_records.h"

// Whole measures firstMeasure..lastMeasure of slots firstSlot..lastSlot.
inline QREGION Measures(int16_t firstSlot, int16_t lastSlot, int16_t firstMeasure, int16_t lastMeasure) {
  return melvio_emu::WholeMeasures(firstSlot, lastSlot, firstMeasure, lastMeasure);
}

// The same region, starting and ending inside its first and last measures.
inline QREGION WithPositions(QREGION region, int32_t startPosition, int32_t endPosition) {
  region.startPosition = startPosition;
  region.endPosition = endPosition;
  return region;
}

// Records are compared byte for byte: the host sees the bytes, not the fields.
inline bool operator==(const QREGION& a, const QREGION& b) { return std::memcmp(&a, &b, sizeof(QREGION)) == 0; }

inline void PrintTo(const QREGION& r, std::ostream* os) {
  *os << "{slots " << r.startSlot << "(scope " << r.startSlotScope << ").." << r.endSlot << "(scope " << r.endSlotScope
      << "), measure " << r.startMeasure << " @" << r.startPosition << " .. measure " << r.endMeasure << " @"
      << r.endPosition << "}";
}
