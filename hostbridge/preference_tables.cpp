// The preference mapping: its tables, the lookups that select them, and the
// word conversions the rows name. The rows are the host's layout of each
// preference structure over its option records; they are kept writable
// because every request marks its rows done.
#include <cstddef>
#include <cstdint>

#include "hostbridge/preferences.h"

namespace {

// Short names for the conversion column of the rows below. Long is the high-low order: in
// makePrefsFourbyte and makePrefsTwobytes it puts the row's word in the high half and the next
// word in the low half.
constexpr MAP_ARRAY_CONVERSION Word = MAP_CONVERSION_NONE;
constexpr MAP_ARRAY_CONVERSION Long = MAP_CONVERSION_HIGH_LOW;
constexpr MAP_ARRAY_CONVERSION Not = MAP_CONVERSION_NOT;
constexpr MAP_ARRAY_CONVERSION Byte = MAP_CONVERSION_LOW_BYTE;

// One row, written as: the option record's two tag characters, its first
// number (0 for -2) and second number, the field's offset in the structure,
// the word, the field's size and the conversion.
constexpr PREFERENCE_LOCATION_MAPRECORD Row(const char (&characters)[3], int16_t firstNumber, int16_t secondNumber,
                                            int16_t offset, int16_t word, int16_t size,
                                            MAP_ARRAY_CONVERSION conversion) {
  // The braces zero every field of the record, so any field not set below stays zero.
  PREFERENCE_LOCATION_MAPRECORD row{};
  // The parameter is a reference to a three-character array, so only a two-character string
  // literal compiles. Only its two characters are copied; the terminator is dropped.
  row.tagCharacters[0] = static_cast<uint8_t>(characters[0]);
  row.tagCharacters[1] = static_cast<uint8_t>(characters[1]);
  row.firstNumber = firstNumber;
  row.secondNumber = secondNumber;
  // The offset is where the field lies in the preference structure. The word is which word of the
  // option record feeds it.
  row.offset = offset;
  row.word = word;
  // Size 4 appears only on Long rows in the tables below. Every other row is 2 bytes wide.
  row.size = size;
  row.conversion = conversion;
  return row;
}

}  // namespace

// Aligned by hand so that each row can be read against the record layout.
// clang-format off
PREFERENCE_LOCATION_MAPRECORD QDTPageFormatPrefsScore_MAP_ARRAY[] = {
    Row("14",  0, 0,   0, 0, 4, Long),
    Row("15",  0, 0,   4, 2, 4, Long),
    Row("39",  0, 0,   8, 2, 2, Word),
    Row("16",  0, 0,  10, 0, 2, Word),
    Row("16",  0, 0,  12, 1, 2, Word),
    Row("16",  0, 0,  14, 2, 2, Word),
    Row("16",  0, 0,  16, 3, 2, Word),
    Row("02",  0, 0,  18, 0, 2, Word),
    Row("02",  0, 0,  20, 1, 2, Word),
    Row("02",  0, 0,  22, 2, 2, Word),
    Row("02",  0, 0,  24, 3, 2, Word),
    Row("17",  0, 0,  26, 0, 2, Word),
    Row("17",  0, 0,  28, 1, 2, Word),
    Row("17",  0, 0,  30, 3, 2, Word),
    Row("17",  0, 0,  32, 2, 2, Word),
    Row("01",  0, 0,  34, 4, 2, Word),
    Row("02",  0, 0,  36, 4, 2, Word),
    Row("13",  0, 0,  38, 5, 2, Word),
    Row("13",  0, 0,  40, 4, 2, Word),
    Row("02",  0, 0,  42, 5, 2, Word),
    Row("03",  0, 0,  44, 0, 2, Word),
    Row("03",  0, 0,  46, 1, 2, Word),
};

// The rows follow the option records, not the offsets. The two rows with second number 8 fill
// offsets 42 and 44, which lie between the rows for offsets 40 and 46.
PREFERENCE_LOCATION_MAPRECORD QDTExtractPrefs_MAP_ARRAY[] = {
    Row("77",  0, 4,   0, 1, 2, Word),
    Row("77",  0, 4,   2, 2, 2, Word),
    Row("77",  0, 4,   4, 3, 2, Word),
    Row("77",  0, 4,   6, 4, 2, Word),
    Row("77",  0, 4,   8, 5, 2, Word),
    Row("77",  0, 5,  10, 0, 2, Word),
    Row("77",  0, 5,  12, 1, 2, Word),
    Row("77",  0, 5,  14, 2, 2, Word),
    Row("77",  0, 5,  16, 3, 2, Word),
    Row("77",  0, 5,  18, 4, 2, Word),
    Row("77",  0, 5,  20, 5, 2, Word),
    Row("77",  0, 6,  22, 0, 2, Word),
    Row("77",  0, 6,  24, 1, 2, Word),
    Row("77",  0, 6,  26, 2, 2, Word),
    Row("77",  0, 6,  28, 3, 2, Word),
    Row("77",  0, 6,  30, 4, 2, Word),
    Row("77",  0, 6,  32, 5, 2, Word),
    Row("77",  0, 7,  34, 0, 2, Word),
    Row("77",  0, 7,  36, 1, 2, Word),
    Row("77",  0, 7,  38, 2, 2, Word),
    Row("77",  0, 7,  40, 3, 2, Word),
    Row("77",  0, 7,  46, 4, 2, Word),
    Row("77",  0, 7,  48, 5, 2, Word),
    Row("77",  0, 8,  42, 0, 2, Word),
    Row("77",  0, 8,  44, 1, 2, Word),
};

// Seven word-sized rows at offsets 0 through 12, drawn from four option records.
PREFERENCE_LOCATION_MAPRECORD QDTPlaybackPrefs_MAP_ARRAY[] = {
    Row("13",  0, 0,   0, 1, 2, Word),
    Row("39",  0, 0,   2, 3, 2, Word),
    Row("36",  0, 0,   4, 0, 2, Word),
    Row("36",  0, 0,   6, 5, 2, Word),
    Row("37",  0, 0,   8, 0, 2, Word),
    Row("37",  0, 0,  10, 1, 2, Word),
    Row("37",  0, 0,  12, 2, 2, Word),
};

// Mixes numbered tags with "FI" records of first numbers 11 and 12. The two Long rows of FI 12, at
// offsets 16 and 20, name words 0 and 2. The word-sized row at offset 12 takes word 4 of the same
// record.
PREFERENCE_LOCATION_MAPRECORD QDTCurvixPrefs_MAP_ARRAY[] = {
    Row("92",  0, 0,   0, 0, 2, Word),
    Row("92",  0, 0,   2, 1, 2, Word),
    Row("92",  0, 0,   4, 2, 2, Word),
    Row("92",  0, 0,   6, 3, 2, Word),
    Row("FI", 11, 0,   8, 0, 2, Word),
    Row("FI", 11, 0,  10, 1, 2, Word),
    Row("FI", 12, 0,  12, 4, 2, Word),
    Row("FI", 11, 0,  14, 4, 2, Word),
    Row("FI", 12, 0,  16, 0, 4, Long),
    Row("FI", 12, 0,  20, 2, 4, Long),
    Row("FI", 11, 0,  24, 2, 2, Word),
    Row("FI", 11, 0,  26, 5, 2, Word),
    Row("12",  0, 0,  28, 5, 2, Byte),
    Row("11",  0, 0,  30, 5, 2, Byte),
    Row("69",  0, 0,  32, 4, 2, Byte),
    Row("69",  0, 0,  34, 5, 2, Byte),
    Row("69",  0, 0,  36, 2, 2, Byte),
    Row("69",  0, 0,  38, 3, 2, Byte),
    Row("51",  0, 0,  40, 5, 2, Word),
    Row("53",  0, 0,  42, 5, 2, Word),
    Row("51",  0, 0,  44, 4, 2, Word),
    Row("53",  0, 0,  46, 4, 2, Word),
    Row("50",  0, 0,  48, 4, 2, Word),
    Row("53",  0, 1,  50, 0, 2, Word),
    Row("53",  0, 1,  52, 1, 2, Word),
    Row("53",  0, 1,  54, 2, 2, Word),
    Row("53",  0, 1,  56, 3, 2, Word),
    Row("51",  0, 0,  58, 0, 4, Long),
    Row("51",  0, 0,  62, 2, 4, Long),
    Row("53",  0, 0,  66, 2, 2, Word),
    Row("53",  0, 0,  68, 0, 2, Word),
    Row("53",  0, 0,  70, 1, 2, Word),
    Row("93",  0, 0,  72, 0, 4, Long),
    Row("53",  0, 0,  76, 3, 2, Word),
    Row("50",  0, 0,  78, 5, 2, Word),
    Row("50",  0, 0,  80, 0, 2, Word),
    Row("50",  0, 0,  82, 1, 2, Word),
    Row("50",  0, 0,  84, 2, 2, Word),
    Row("50",  0, 0,  86, 3, 2, Word),
    Row("97",  0, 1,  88, 0, 2, Word),
    Row("97",  0, 1,  90, 1, 2, Word),
    Row("97",  0, 1,  92, 2, 2, Word),
    Row("97",  0, 1,  94, 3, 2, Word),
};

// Every row is Long and 4 bytes wide, at offsets 0 to 40 in steps of 4. That gives eleven fields
// and 44 bytes mapped.
PREFERENCE_LOCATION_MAPRECORD QDTPianoBracePrefs_MAP_ARRAY[] = {
    Row("65",  0, 0,   0, 2, 4, Long),
    Row("60",  0, 0,   4, 2, 4, Long),
    Row("65",  0, 0,   8, 4, 4, Long),
    Row("60",  0, 0,  12, 4, 4, Long),
    Row("61",  0, 0,  16, 0, 4, Long),
    Row("61",  0, 0,  20, 2, 4, Long),
    Row("61",  0, 0,  24, 4, 4, Long),
    Row("60",  0, 0,  28, 0, 4, Long),
    Row("64",  0, 0,  32, 2, 4, Long),
    Row("45",  0, 0,  36, 2, 4, Long),
    Row("45",  0, 0,  40, 4, 4, Long),
};

// The "72" rows are not contiguous. The row at offset 28 comes from record "76", between the "72"
// rows at 26 and 30. The row at offset 24 comes from "05".
PREFERENCE_LOCATION_MAPRECORD QDTRepeatPrefs_MAP_ARRAY[] = {
    Row("70",  0, 0,   0, 0, 2, Word),
    Row("70",  0, 0,   2, 1, 2, Word),
    Row("70",  0, 0,   4, 2, 2, Word),
    Row("70",  0, 0,   6, 3, 2, Word),
    Row("70",  0, 0,   8, 4, 2, Word),
    Row("70",  0, 0,  10, 5, 2, Word),
    Row("71",  0, 0,  12, 0, 2, Word),
    Row("71",  0, 0,  14, 1, 2, Word),
    Row("71",  0, 0,  16, 2, 2, Word),
    Row("71",  0, 0,  18, 3, 2, Word),
    Row("71",  0, 0,  20, 4, 2, Word),
    Row("71",  0, 0,  22, 5, 2, Word),
    Row("05",  0, 0,  24, 3, 2, Word),
    Row("72",  0, 0,  26, 0, 2, Word),
    Row("76",  0, 0,  28, 2, 2, Word),
    Row("72",  0, 0,  30, 1, 2, Word),
    Row("72",  0, 0,  32, 2, 2, Word),
    Row("72",  0, 0,  34, 3, 2, Word),
    Row("72",  0, 0,  36, 4, 2, Word),
    Row("72",  0, 0,  38, 5, 2, Word),
};

// Holds the only Not row in these tables, at offset 12. It draws on record "41" with second
// numbers 0, 1 and 2. Its last row, at offset 102, reads an "FI" record with first number 10.
PREFERENCE_LOCATION_MAPRECORD QDTMiscDocPrefs_MAP_ARRAY[] = {
    Row("36",  0, 0,   0, 4, 2, Word),
    Row("03",  0, 0,   2, 4, 2, Word),
    Row("03",  0, 0,   4, 5, 2, Word),
    Row("09",  0, 0,   6, 5, 2, Word),
    Row("36",  0, 0,   8, 2, 2, Word),
    Row("36",  0, 0,  10, 3, 2, Word),
    Row("36",  0, 0,  12, 1, 2, Not),
    Row("41",  0, 0,  14, 0, 2, Word),
    Row("41",  0, 0,  16, 1, 2, Word),
    Row("20",  0, 0,  18, 0, 2, Word),
    Row("27",  0, 0,  20, 1, 2, Word),
    Row("01",  0, 0,  22, 0, 2, Word),
    Row("13",  0, 0,  24, 2, 2, Word),
    Row("15",  0, 0,  26, 4, 2, Word),
    Row("27",  0, 0,  28, 0, 2, Word),
    Row("27",  0, 0,  30, 4, 2, Word),
    Row("44",  0, 0,  32, 4, 2, Word),
    Row("27",  0, 0,  34, 2, 2, Word),
    Row("12",  0, 0,  36, 2, 2, Word),
    Row("12",  0, 0,  38, 3, 2, Word),
    Row("12",  0, 0,  40, 1, 2, Word),
    Row("41",  0, 2,  42, 1, 2, Word),
    Row("23",  0, 0,  44, 1, 2, Word),
    Row("19",  0, 0,  46, 2, 2, Word),
    Row("19",  0, 0,  48, 3, 2, Word),
    Row("31",  0, 0,  50, 5, 2, Word),
    Row("19",  0, 0,  52, 4, 2, Byte),
    Row("19",  0, 0,  54, 5, 2, Byte),
    Row("44",  0, 0,  56, 3, 2, Word),
    Row("05",  0, 0,  58, 4, 2, Word),
    Row("05",  0, 0,  60, 5, 2, Word),
    Row("13",  0, 0,  62, 0, 2, Word),
    Row("41",  0, 0,  64, 5, 2, Word),
    Row("12",  0, 0,  66, 4, 2, Word),
    Row("01",  0, 0,  68, 1, 2, Word),
    Row("93",  0, 0,  70, 4, 2, Word),
    Row("76",  0, 0,  72, 4, 2, Word),
    Row("93",  0, 0,  74, 2, 2, Word),
    Row("76",  0, 0,  76, 3, 2, Word),
    Row("17",  0, 0,  78, 5, 2, Word),
    Row("23",  0, 0,  80, 4, 2, Word),
    Row("16",  0, 0,  82, 5, 2, Word),
    Row("62",  0, 0,  84, 0, 4, Long),
    Row("62",  0, 0,  88, 2, 4, Long),
    Row("41",  0, 2,  92, 0, 2, Word),
    Row("41",  0, 0,  94, 2, 2, Word),
    Row("41",  0, 1,  96, 3, 4, Long),
    Row("76",  0, 0, 100, 5, 2, Word),
    Row("FI", 10, 0, 102, 2, 2, Word),
};

// Two of its Long rows, at offsets 34 and 48, read record "97" with second number 0, at words 0
// and 2.
PREFERENCE_LOCATION_MAPRECORD QDTSizePrefs_MAP_ARRAY[] = {
    Row("67",  0, 0,   0, 2, 2, Word),
    Row("58",  0, 0,   2, 4, 2, Word),
    Row("68",  0, 0,   4, 2, 4, Long),
    Row("62",  0, 0,   8, 4, 4, Long),
    Row("03",  0, 0,  12, 3, 2, Word),
    Row("23",  0, 0,  14, 0, 2, Word),
    Row("14",  0, 0,  16, 2, 2, Word),
    Row("64",  0, 0,  18, 1, 2, Word),
    Row("27",  0, 0,  20, 3, 2, Word),
    Row("58",  0, 0,  22, 5, 2, Word),
    Row("59",  0, 0,  24, 0, 2, Word),
    Row("59",  0, 0,  26, 1, 2, Word),
    Row("01",  0, 0,  28, 2, 2, Word),
    Row("59",  0, 0,  30, 2, 2, Word),
    Row("01",  0, 0,  32, 3, 2, Word),
    Row("97",  0, 0,  34, 0, 4, Long),
    Row("20",  0, 0,  38, 4, 2, Word),
    Row("20",  0, 0,  40, 5, 2, Word),
    Row("03",  0, 0,  42, 2, 2, Word),
    Row("21",  0, 0,  44, 2, 2, Word),
    Row("64",  0, 0,  46, 5, 2, Word),
    Row("97",  0, 0,  48, 2, 4, Long),
    Row("69",  0, 0,  52, 0, 2, Word),
};

// The row for offset 72 is listed after the one for 74, and it is the only row here with a second
// number other than 0. Record "77" with second number 4 is also read by the extract table.
PREFERENCE_LOCATION_MAPRECORD QDTDistancePrefs_MAP_ARRAY[] = {
    Row("21",  0, 0,   0, 3, 2, Word),
    Row("21",  0, 0,   2, 5, 2, Word),
    Row("59",  0, 0,   4, 3, 2, Word),
    Row("59",  0, 0,   6, 4, 2, Word),
    Row("22",  0, 0,   8, 1, 2, Word),
    Row("22",  0, 0,  10, 2, 2, Word),
    Row("22",  0, 0,  12, 3, 2, Word),
    Row("67",  0, 0,  14, 3, 2, Word),
    Row("67",  0, 0,  16, 4, 2, Word),
    Row("68",  0, 0,  18, 4, 4, Long),
    Row("20",  0, 0,  22, 1, 2, Word),
    Row("20",  0, 0,  24, 2, 2, Word),
    Row("13",  0, 0,  26, 3, 2, Word),
    Row("19",  0, 0,  28, 0, 2, Word),
    Row("19",  0, 0,  30, 1, 2, Word),
    Row("68",  0, 0,  32, 0, 2, Word),
    Row("21",  0, 0,  34, 1, 2, Word),
    Row("68",  0, 0,  36, 1, 2, Word),
    Row("21",  0, 0,  38, 0, 2, Word),
    Row("27",  0, 0,  40, 5, 2, Word),
    Row("18",  0, 0,  42, 0, 2, Word),
    Row("18",  0, 0,  44, 2, 2, Word),
    Row("18",  0, 0,  46, 1, 2, Word),
    Row("21",  0, 0,  48, 4, 2, Word),
    Row("39",  0, 0,  50, 0, 2, Word),
    Row("39",  0, 0,  52, 1, 2, Word),
    Row("65",  0, 0,  54, 0, 4, Long),
    Row("67",  0, 0,  58, 1, 2, Word),
    Row("18",  0, 0,  60, 5, 2, Word),
    Row("67",  0, 0,  62, 0, 2, Word),
    Row("18",  0, 0,  64, 3, 2, Word),
    Row("18",  0, 0,  66, 4, 2, Word),
    Row("14",  0, 0,  68, 4, 2, Word),
    Row("14",  0, 0,  70, 5, 2, Word),
    Row("01",  0, 0,  74, 5, 2, Word),
    Row("77",  0, 4,  72, 0, 2, Word),
};
// clang-format on

namespace {

// One preference structure's rows under its tag. The count is int16_t because mapPrefStruct hands
// it out through an int16_t pointer.
struct StructureMapping {
  uint32_t tag;
  PREFERENCE_LOCATION_MAPRECORD* rows;
  int16_t count;
};

// Count is deduced from the array itself, so adding or removing a row keeps the count right
// without editing this table. The largest table has 49 rows, well within int16_t.
template <size_t Count>
constexpr StructureMapping Mapping(uint32_t tag, PREFERENCE_LOCATION_MAPRECORD (&rows)[Count]) {
  return {tag, rows, static_cast<int16_t>(Count)};
}

// The page-format tag is mapped here only for first number 0; its other
// first numbers belong to the array mapping.
constexpr uint32_t PageFormatTag = 0x70665046;

// Each tag appears once, so the first match in mapPrefStruct is the only one. The rows pointers
// refer to the writable arrays above, not to copies.
const StructureMapping StructureMappings[] = {
    Mapping(PageFormatTag, QDTPageFormatPrefsScore_MAP_ARRAY),
    Mapping(0x70664558, QDTExtractPrefs_MAP_ARRAY),
    Mapping(0x7066504C, QDTPlaybackPrefs_MAP_ARRAY),
    Mapping(0x70665353, QDTCurvixPrefs_MAP_ARRAY),
    Mapping(0x70665042, QDTPianoBracePrefs_MAP_ARRAY),
    Mapping(0x70665250, QDTRepeatPrefs_MAP_ARRAY),
    Mapping(0x70664D53, QDTMiscDocPrefs_MAP_ARRAY),
    Mapping(0x70665349, QDTSizePrefs_MAP_ARRAY),
    Mapping(0x70664450, QDTDistancePrefs_MAP_ARRAY),
};

// A mapping that applies to every first number, rather than to 1 up to a
// highest one only.
constexpr uint16_t AnyNumber = 0;

// Where the run of option records starts: at second number 0, or at the
// request's first number less one.
enum class Start { Zero, NumberLessOne };

// One tag mapped onto a run of option records. highestNumber bounds the first numbers accepted,
// with AnyNumber meaning no bound. redirectTag is the tag of those records, count is how many
// records the run holds, and start says where the run begins.
struct ArrayMapping {
  uint32_t tag;
  uint16_t highestNumber;
  uint32_t redirectTag;
  int16_t count;
  Start start;
};

// clang-format off
constexpr ArrayMapping ArrayMappings[] = {
    {0x70665046, 1,         0x6F743737,  4, Start::Zero},
    {0x70664764, AnyNumber, 0x6F743830,  1, Start::Zero},
    {0x70664747, AnyNumber, 0x6F743838, 11, Start::Zero},
    {0x70664744, AnyNumber, 0x6F743739,  1, Start::Zero},
    {0x70664762, 4,         0x6F743938,  1, Start::NumberLessOne},
    {0x70664D4D, AnyNumber, 0x6F743235,  2, Start::Zero},
    {0x70664773, 1,         0x6F743931,  1, Start::Zero},
    {0x70664E44, AnyNumber, 0x6F743034,  1, Start::Zero},
    {0x70664E64, AnyNumber, 0x6F743636,  1, Start::Zero},
    {0x70665443, AnyNumber, 0x6F743836,  5, Start::Zero},
    {0x7066534E, 128,       0x6F743430,  1, Start::NumberLessOne},
    {0x70665343, AnyNumber, 0x6F743532,  2, Start::Zero},
    {0x70665350, AnyNumber, 0x6F743934,  3, Start::Zero},
    {0x7066536C, 15,        0x6F743236,  1, Start::NumberLessOne},
    {0x70665458, AnyNumber, 0x6F743738,  8, Start::Zero},
    {0x70665449, AnyNumber, 0x6F743834,  4, Start::Zero},
    {0x70665470, AnyNumber, 0x6F743835,  4, Start::Zero},
    {0x70665473, 9,         0x6F743930,  1, Start::NumberLessOne},
};
// clang-format on

// n - 1 is compared as an unsigned 16-bit number, so 0 and negative first
// numbers fall outside every range.
bool Accepts(const ArrayMapping& mapping, int16_t firstNumber) {
  // Example: with highestNumber 4, first numbers 1 to 4 give 0 to 3 and are accepted. A first
  // number of 5 gives 4 and is refused. A first number of 0 gives 0xFFFF and is refused.
  return mapping.highestNumber == AnyNumber || static_cast<uint16_t>(firstNumber - 1) < mapping.highestNumber;
}

}  // namespace

// Looks up a structure mapping by tag. On success the caller gets a pointer into the shared
// writable table, not a copy, so marks written through it persist for later requests. Paired with
// mapPrefTag: for the page-format tag, first number 0 is handled here, and first number 1 is
// handled there.
bool mapPrefStruct(uint32_t tag, int16_t firstNumber, PREFERENCE_LOCATION_MAPRECORD** rows, int16_t* count) {
  // The page-format tag with another first number is an array request: the
  // caller's outputs are left as they were.
  if (tag == PageFormatTag && firstNumber != 0) return false;
  // A linear search. The page-format check above runs first, so that tag reaches this loop only
  // with first number 0.
  for (const StructureMapping& mapping : StructureMappings) {
    if (mapping.tag == tag) {
      *rows = mapping.rows;
      *count = mapping.count;
      return true;
    }
  }
  *rows = nullptr;
  *count = 0;
  // For an unknown tag both outputs are cleared, so a caller that loops count times over rows does
  // nothing.
  return false;
}

// Maps a tag and first number onto a run of option records. All three outputs are cleared first,
// so an unknown tag or a refused first number yields tag 0 and count 0. Example: a tag with
// highestNumber 4 and Start::NumberLessOne, asked for with first number 3, gives count 1 and start
// 2. The page-format tag with first number 1 gives count 4 and start 0; with first number 2 every
// output stays 0.
void mapPrefTag(uint32_t tag, int16_t firstNumber, uint32_t* redirectTag, int16_t* count, int16_t* start) {
  *count = 0;
  *start = 0;
  *redirectTag = 0;
  for (const ArrayMapping& mapping : ArrayMappings) {
    // Each tag appears once in ArrayMappings, so the loop acts only on the one entry that matches.
    if (mapping.tag != tag) continue;
    // A refused first number ends the search with the cleared outputs, since no other entry
    // carries this tag.
    if (!Accepts(mapping, firstNumber)) return;
    *redirectTag = mapping.redirectTag;
    *count = mapping.count;
    *start = mapping.start == Start::NumberLessOne ? static_cast<int16_t>(firstNumber - 1) : int16_t{0};
    // Only the matching entry sets the outputs. If the loop finishes without a match, the zeros
    // set above remain.
    return;
  }
}

// Joins two words into one 32-bit value in the order the conversion names. Example: word 1 and
// nextWord -2 give 0x0001FFFE (131070) under HIGH_LOW, and 0xFFFE0001 (-131071) under LOW_HIGH.
// Any other conversion gives 0.
int32_t makePrefsFourbyte(int16_t word, int16_t nextWord, MAP_ARRAY_CONVERSION conversion) {
  // Built unsigned: a negative high half is a bit pattern here, not an overflow.
  const auto halves = [](int16_t high, int16_t low) {
    // The low half goes through uint16_t so that it is not sign-extended. Without that cast, a low
    // half of -2 would become 0xFFFFFFFE and its OR would overwrite the high half.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16 | static_cast<uint16_t>(low));
  };
  switch (conversion) {
    case MAP_CONVERSION_HIGH_LOW:
      return halves(word, nextWord);
    case MAP_CONVERSION_LOW_HIGH:
      return halves(nextWord, word);
    default:
      // Word, Not and Byte rows do not combine two words here, so they give 0.
      return 0;
  }
}

// The inverse of makePrefsFourbyte. Example: 131070 under HIGH_LOW gives word 1 and nextWord -2.
// Under LOW_HIGH the two halves trade places.
void makePrefsTwobytes(int32_t value, int16_t* word, int16_t* nextWord, MAP_ARRAY_CONVERSION conversion) {
  // The split works on the unsigned bit pattern, so a negative value divides cleanly. Example:
  // -131071 gives a high half of 0xFFFE (-2) and a low half of 1.
  const auto high = static_cast<int16_t>(static_cast<uint32_t>(value) >> 16);
  const auto low = static_cast<int16_t>(static_cast<uint32_t>(value) & 0xFFFF);
  switch (conversion) {
    case MAP_CONVERSION_HIGH_LOW:
      *word = high;
      *nextWord = low;
      break;
    case MAP_CONVERSION_LOW_HIGH:
      *word = low;
      *nextWord = high;
      break;
    // Any other conversion leaves both outputs as the caller set them.
    default:
      break;
  }
}
