// Building and comparing the records the tests hand to and read from the
// emulated host.
#pragma once

#include <gmock/gmock.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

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

namespace melvio_emu {

inline void PrintTo(const HostCall& call, std::ostream* os) {
  *os << call.function << "(";
  for (size_t i = 0; i < call.arguments.size(); ++i) *os << (i > 0 ? ", " : "") << call.arguments[i];
  *os << "; version 0x" << std::hex << call.version << std::dec << ")";
}

}  // namespace melvio_emu

// A host call of the named function with exactly these arguments.
inline auto IsCall(const std::string& function, const std::vector<int64_t>& arguments) {
  return ::testing::AllOf(::testing::Field("function", &melvio_emu::HostCall::function, function),
                          ::testing::Field("arguments", &melvio_emu::HostCall::arguments, arguments));
}

// The address of an object as the emulated host records a pointer argument.
inline int64_t AddressOf(const void* pointer) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(pointer)); }
