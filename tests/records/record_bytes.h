// Record bytes and keys for the record tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>

#include "emulator/melvio_emulator.h"
#include "tests/support/host_records_matchers.h"

namespace melvio_emu {

inline void PrintTo(const RecordKey& key, std::ostream* os) {
  *os << std::hex << "key{" << key.Word(0) << ", " << key.Word(1) << ", " << key.Word(2) << ", " << key.Word(3) << "}"
      << std::dec;
}

}  // namespace melvio_emu

// count bytes counting up from first, so that every byte tells where it came from.
inline melvio_emu::RecordBytes Sequence(size_t count, uint8_t first = 1) {
  melvio_emu::RecordBytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

// What a buffer holds before a request, to show which bytes the request wrote.
inline constexpr uint8_t Untouched = 0xEE;

inline melvio_emu::RecordBytes Filled(size_t count, uint8_t byte = Untouched) {
  return melvio_emu::RecordBytes(count, byte);
}

// A key block as a caller holds it: 8 bytes, read and written by the host.
struct KeyBlock {
  explicit KeyBlock(const melvio_emu::RecordKey& key) { key.CopyTo(bytes); }
  melvio_emu::RecordKey Key() const { return melvio_emu::RecordKey::FromBytes(bytes); }
  void* data() { return bytes; }

  uint8_t bytes[8] = {};
};
