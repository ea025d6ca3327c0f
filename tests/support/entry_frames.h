// Entry frames as the tests hold and inspect them.
#pragma once

#include <gmock/gmock.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "emulator/melvio_emulator.h"
#include "hostbridge/entry_frames.h"

namespace melvio_emu {

inline void PrintTo(const FrameProblem& problem, std::ostream* os) { *os << problem.text; }

}  // namespace melvio_emu

// A field of a packed host record, by value. The test macros and the
// standard containers take references, which must not be bound to a field
// the packing leaves misaligned.
template <typename Value>
Value ByValue(Value field) {
  return field;
}

// A frame of the test's own, for code that reads frames without a host:
// the entries live in the object.
struct FrameOnHand {
  explicit FrameOnHand(std::vector<QXENTRY> records) : entries(std::move(records)) {
    frame.entries = entries.data();
    frame.entryCount = static_cast<int16_t>(entries.size());
  }
  FrameOnHand(const FrameOnHand&) = delete;
  FrameOnHand& operator=(const FrameOnHand&) = delete;

  std::vector<QXENTRY> entries;
  QXTGF2005a frame{};
};

// The entries a frame holds now.
inline std::vector<QXENTRY> EntriesOf(const QXTGF2005a* frame) {
  if (frame == nullptr || frame->entries == nullptr || frame->entryCount <= 0) return {};
  return std::vector<QXENTRY>(frame->entries, frame->entries + frame->entryCount);
}

// Records compare byte for byte: the host sees the bytes.
inline bool SameBytes(const QXENTRY& a, const QXENTRY& b) { return std::memcmp(&a, &b, sizeof(QXENTRY)) == 0; }

// A problem of the given kind met by the given function.
inline auto IsProblem(melvio_emu::FrameProblem::Kind kind, const std::string& function) {
  return ::testing::AllOf(::testing::Field("kind", &melvio_emu::FrameProblem::kind, kind),
                          ::testing::Field("function", &melvio_emu::FrameProblem::function, function));
}
