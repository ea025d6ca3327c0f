// Preference records built from, and written back to, the host's option
// records. Every option record goes through the record thunks themselves, so
// it is version-corrected like any other request.
#include "hostbridge/preferences.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "hostbridge/host_functions.h"
#include "hostbridge/record_fields.h"

namespace {

constexpr int32_t OptionRecordSize = 12;

// The number block of an option record: two numbers, the rest zero.
struct OptionRecordKey {
  int16_t first = 0;
  int16_t second = 0;
  int32_t unused = 0;
};
static_assert(sizeof(OptionRecordKey) == 8);

// One 12-byte option record, as loaded from and saved to the host.
class OptionRecord {
 public:
  OptionRecord(uint32_t tag, int16_t first, int16_t second) : tag_(tag), key_{first, second} {}

  explicit OptionRecord(const PREFERENCE_LOCATION_MAPRECORD& row)
      : OptionRecord(0x6F740000u | static_cast<uint32_t>(row.tagCharacters[0]) << 8 | row.tagCharacters[1],
                     row.firstNumber == 0 ? int16_t{-2} : row.firstNumber, row.secondNumber) {}

  // A record that does not load reads as zeros, whatever the host left in
  // the buffer, so that no undefined word reaches a caller.
  bool Load() {
    std::memset(words_, 0, sizeof words_);
    int32_t size = OptionRecordSize;
    const bool loaded = MX_LoadQData(tag_, &key_, words_, &size, TargetMelvioVersion) != 0;
    if (!loaded) std::memset(words_, 0, sizeof words_);
    return loaded;
  }

  void Save() { MX_SaveQData(tag_, &key_, words_, OptionRecordSize, TargetMelvioVersion); }

  int16_t* Words() { return words_; }

 private:
  uint32_t tag_;
  OptionRecordKey key_;
  int16_t words_[OptionRecordSize / 2] = {};
};

bool SameOptionRecord(const PREFERENCE_LOCATION_MAPRECORD& a, const PREFERENCE_LOCATION_MAPRECORD& b) {
  return a.tagCharacters[0] == b.tagCharacters[0] && a.tagCharacters[1] == b.tagCharacters[1] &&
         a.firstNumber == b.firstNumber && a.secondNumber == b.secondNumber;
}

void ClearDoneMarks(PREFERENCE_LOCATION_MAPRECORD* rows, int16_t count) {
  for (int16_t i = 0; i < count; ++i) rows[i].done = 0;
}

// Visits rows[first] and every later row not yet done that lives in the same
// option record, marking each done: one load and at most one save serve them
// all.
template <typename Visit>
void ForRowsOfRecord(PREFERENCE_LOCATION_MAPRECORD* rows, int16_t count, int16_t first, Visit visit) {
  const PREFERENCE_LOCATION_MAPRECORD& leader = rows[first];
  for (int16_t i = first; i < count; ++i) {
    PREFERENCE_LOCATION_MAPRECORD& row = rows[i];
    if (row.done != 0 || !SameOptionRecord(row, leader)) continue;
    visit(row);
    row.done = 1;
  }
}

int16_t FieldFromWord(int16_t word, MAP_ARRAY_CONVERSION conversion) {
  switch (conversion) {
    case MAP_CONVERSION_NOT:
      return word == 0 ? int16_t{1} : int16_t{0};
    case MAP_CONVERSION_LOW_BYTE:
      return static_cast<int16_t>(word & 0xFF);
    default:
      return word;
  }
}

int16_t WordFromField(int16_t field, MAP_ARRAY_CONVERSION conversion) {
  switch (conversion) {
    case MAP_CONVERSION_NOT:
      return field == 0 ? int16_t{1} : int16_t{0};
    case MAP_CONVERSION_LOW_BYTE:
      return static_cast<int8_t>(field & 0xFF);
    default:
      return field;
  }
}

// Only rows whose field fits the caller's buffer are read or written, so
// their offsets are not negative.
size_t FieldOffset(const PREFERENCE_LOCATION_MAPRECORD& row) { return static_cast<size_t>(row.offset); }

void LoadField(const PREFERENCE_LOCATION_MAPRECORD& row, const int16_t* words, void* buffer) {
  if (row.size == 4) {
    WriteField(buffer, FieldOffset(row), makePrefsFourbyte(words[row.word], words[row.word + 1], row.conversion));
  } else {
    WriteField(buffer, FieldOffset(row), FieldFromWord(words[row.word], row.conversion));
  }
}

// True when the field changed the record's words.
bool MergeField(const PREFERENCE_LOCATION_MAPRECORD& row, const void* buffer, int16_t* words) {
  if (row.size == 4) {
    const auto field = ReadField<int32_t>(buffer, FieldOffset(row));
    if (field == makePrefsFourbyte(words[row.word], words[row.word + 1], row.conversion)) return false;
    makePrefsTwobytes(field, &words[row.word], &words[row.word + 1], row.conversion);
    return true;
  }
  const int16_t word = WordFromField(ReadField<int16_t>(buffer, FieldOffset(row)), row.conversion);
  if (words[row.word] == word) return false;
  words[row.word] = word;
  return true;
}

int32_t ArraySize(int16_t count) { return OptionRecordSize * count; }

}  // namespace

namespace {

// Whether the field lies within the first size bytes of the caller's buffer.
bool FieldFits(const PREFERENCE_LOCATION_MAPRECORD& row, int32_t size) {
  return row.offset >= 0 && row.offset + row.size <= size;
}

}  // namespace

int16_t LoadPrefStruct(PREFERENCE_LOCATION_MAPRECORD* rows, int16_t count, void* buffer, int32_t* size) {
  // The caller's count is the room its buffer has: a field past it is left
  // out rather than written beyond the buffer.
  const int32_t capacity = *size;
  *size = 0;
  for (int16_t i = 0; i < count; ++i) *size += rows[i].size;
  if (buffer == nullptr) return 1;
  ClearDoneMarks(rows, count);
  for (int16_t i = 0; i < count; ++i) {
    if (rows[i].done != 0) continue;
    // The fields of a record that does not load all read 0 (a negated field
    // too), rather than whatever a converted zero word would give.
    OptionRecord record(rows[i]);
    const bool loaded = record.Load();
    ForRowsOfRecord(rows, count, i, [&](const PREFERENCE_LOCATION_MAPRECORD& row) {
      if (!FieldFits(row, capacity)) return;
      if (loaded) {
        LoadField(row, record.Words(), buffer);
      } else if (row.size == 4) {
        WriteField(buffer, FieldOffset(row), int32_t{0});
      } else {
        WriteField(buffer, FieldOffset(row), int16_t{0});
      }
    });
  }
  return 1;
}

int16_t SavePrefStruct(PREFERENCE_LOCATION_MAPRECORD* rows, int16_t count, const void* buffer, int32_t size) {
  if (buffer == nullptr || 2 * static_cast<int32_t>(count) > size) return 0;
  ClearDoneMarks(rows, count);
  int16_t result = 1;
  for (int16_t i = 0; i < count; ++i) {
    if (rows[i].done != 0) continue;
    OptionRecord record(rows[i]);
    const bool loaded = record.Load();
    bool changed = false;
    ForRowsOfRecord(rows, count, i, [&](const PREFERENCE_LOCATION_MAPRECORD& row) {
      // A field past the caller's count is not in its buffer: the record
      // keeps its word.
      if (loaded && FieldFits(row, size)) changed = MergeField(row, buffer, record.Words()) || changed;
    });
    // A record that did not load is never written: its other words are not
    // known, and saving would overwrite them. The caller learns from the
    // result that these fields were not stored.
    if (!loaded) {
      result = 0;
    } else if (changed) {
      record.Save();
    }
  }
  return result;
}

int16_t LoadPrefArray(uint32_t redirectTag, int16_t count, int16_t start, void* buffer, int32_t* size) {
  if (buffer == nullptr) {
    *size = ArraySize(count);
    return 1;
  }
  if (*size < ArraySize(count)) return 0;
  for (int16_t i = 0; i < count; ++i) {
    OptionRecord record(redirectTag, -2, static_cast<int16_t>(start + i));
    record.Load();  // a record that does not load gives 12 zero bytes
    std::memcpy(static_cast<unsigned char*>(buffer) + ArraySize(i), record.Words(), OptionRecordSize);
  }
  *size = ArraySize(count);
  return 1;
}

int16_t SavePrefArray(uint32_t redirectTag, int16_t count, int16_t start, const void* buffer, int32_t size) {
  if (buffer == nullptr || size < ArraySize(count)) return 0;
  // Whole records come from the caller, so no stored word is guessed at.
  for (int16_t i = 0; i < count; ++i) {
    OptionRecord record(redirectTag, -2, static_cast<int16_t>(start + i));
    std::memcpy(record.Words(), static_cast<const unsigned char*>(buffer) + ArraySize(i), OptionRecordSize);
    record.Save();
  }
  return 1;
}
