// Preference records: assembled from, and spread back over, the host's
// 12-byte option records. Only the record thunks MX_LoadQData and
// MX_SaveQData use this.
#pragma once

#include <cstddef>
#include <cstdint>

// How a preference field is kept in its option record's words.
enum MAP_ARRAY_CONVERSION : uint32_t {
  MAP_CONVERSION_NONE = 0,      // the word, unchanged
  MAP_CONVERSION_HIGH_LOW = 1,  // four bytes: high half in the word, low half in the next
  MAP_CONVERSION_LOW_HIGH = 2,  // four bytes: low half in the word, high half in the next
  MAP_CONVERSION_NOT = 3,       // 1 when the word is 0, else 0
  MAP_CONVERSION_LOW_BYTE = 4,  // the word's low byte, 0 to 255
};

#pragma pack(push, 2)
// One field of a preference structure and where the host keeps it.
struct PREFERENCE_LOCATION_MAPRECORD {
  int16_t done;              // scratch mark of a request: the row has been handled
  uint8_t tagCharacters[2];  // the option record's tag is 0x6F740000 + [0] * 256 + [1]
  int16_t firstNumber;       // 0 stands for -2
  int16_t secondNumber;
  int16_t offset;  // of the field in the preference structure
  int16_t word;    // 0 to 5; a four-byte field also uses the next word
  int16_t size;    // 2 or 4
  MAP_ARRAY_CONVERSION conversion;
};
#pragma pack(pop)

static_assert(sizeof(PREFERENCE_LOCATION_MAPRECORD) == 18);
static_assert(offsetof(PREFERENCE_LOCATION_MAPRECORD, conversion) == 14);

// The structure mapping of a preference tag: true, with its rows and their
// count, when one applies.
bool mapPrefStruct(uint32_t tag, int16_t firstNumber, PREFERENCE_LOCATION_MAPRECORD** rows, int16_t* count);

// The array mapping of a preference tag: the option-record tag (0 when none
// applies), how many consecutive records, and the second number of the first.
void mapPrefTag(uint32_t tag, int16_t firstNumber, uint32_t* redirectTag, int16_t* count, int16_t* start);

int32_t makePrefsFourbyte(int16_t word, int16_t nextWord, MAP_ARRAY_CONVERSION conversion);
void makePrefsTwobytes(int32_t value, int16_t* word, int16_t* nextWord, MAP_ARRAY_CONVERSION conversion);

// Loading and saving a preference record through its mapping. size is the
// caller's size count (a load sets it); the result is the record thunk's
// answer, 1 for success and 0 for failure.
int16_t LoadPrefStruct(PREFERENCE_LOCATION_MAPRECORD* rows, int16_t count, void* buffer, int32_t* size);
int16_t SavePrefStruct(PREFERENCE_LOCATION_MAPRECORD* rows, int16_t count, const void* buffer, int32_t size);
int16_t LoadPrefArray(uint32_t redirectTag, int16_t count, int16_t start, void* buffer, int32_t* size);
int16_t SavePrefArray(uint32_t redirectTag, int16_t count, int16_t start, const void* buffer, int32_t size);
