// What every part of the emulated host's C++ interface shares: the marking
// of what the module exports, the unit of durations, and the answer of a
// request to build part of a score.
#pragma once

#include <cstdint>
#include <string>

#if defined(_WIN32)
// On Windows the emulated host is linked into the host program itself.
#define MELVIO_EMU_API
#else
#define MELVIO_EMU_API __attribute__((visibility("default")))
#endif

namespace melvio_emu {

// Durations are in the host's units, a quarter note being 1024.
inline constexpr int32_t QuarterNote = 1024;

// Empty when a request was carried out, else why it was refused.
struct Outcome {
  std::string refusal;

  bool ok() const { return refusal.empty(); }
};

}  // namespace melvio_emu
