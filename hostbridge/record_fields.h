// Host records are byte strings: a field is copied out of them and into them,
// never read or written through a cast of the buffer (the host's records are
// packed, and a buffer may hold fewer bytes than our struct).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The field at offset; 0 for a record without bytes.
template <typename Field>
Field ReadField(const void* record, size_t offset) {
  Field value{};
  if (record != nullptr) std::memcpy(&value, static_cast<const uint8_t*>(record) + offset, sizeof value);
  return value;
}

// The same, and 0 as well when the bytes loaded do not reach the field (a
// reused buffer may still hold an earlier record's bytes past them).
template <typename Field>
Field ReadLoadedField(const void* record, int32_t loaded, size_t offset) {
  if (loaded < 0 || offset + sizeof(Field) > static_cast<size_t>(loaded)) return Field{};
  return ReadField<Field>(record, offset);
}

template <typename Field>
void WriteField(void* record, size_t offset, Field value) {
  std::memcpy(static_cast<uint8_t*>(record) + offset, &value, sizeof value);
}
