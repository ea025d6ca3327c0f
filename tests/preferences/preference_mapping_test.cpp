// The preference mapping on its own: the tables' shapes, the selection of a
// table or an array mapping by tag, and the word conversions. No host is
// involved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <tuple>
#include <vector>

#include "hostbridge/preferences.h"

namespace {

struct TableShape {
  uint32_t tag;
  int16_t rows;
  int32_t structureSize;
};

// Every structure tag, with the page-format tag's structure first number 0.
constexpr TableShape TableShapes[] = {
    {0x70665046, 22, 48}, {0x70664558, 25, 50},  {0x7066504C, 7, 14},  {0x70665353, 43, 96}, {0x70665042, 11, 44},
    {0x70665250, 20, 40}, {0x70664D53, 49, 104}, {0x70665349, 23, 54}, {0x70664450, 36, 76},
};

std::vector<PREFERENCE_LOCATION_MAPRECORD> RowsOf(uint32_t tag) {
  PREFERENCE_LOCATION_MAPRECORD* rows = nullptr;
  int16_t count = 0;
  if (!mapPrefStruct(tag, 0, &rows, &count)) return {};
  return {rows, rows + count};
}

TEST(PreferenceTables, RowCountsAndStructureSizes) {
  std::set<const PREFERENCE_LOCATION_MAPRECORD*> tables;
  for (const TableShape& shape : TableShapes) {
    SCOPED_TRACE(testing::Message() << std::hex << "tag 0x" << shape.tag);
    PREFERENCE_LOCATION_MAPRECORD* rows = nullptr;
    int16_t count = 0;
    ASSERT_TRUE(mapPrefStruct(shape.tag, 0, &rows, &count));
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(count, shape.rows);
    int32_t size = 0;
    for (int16_t i = 0; i < count; ++i) size += rows[i].size;
    EXPECT_EQ(size, shape.structureSize);
    EXPECT_TRUE(tables.insert(rows).second) << "shares its table with another tag";
  }
}

// Laid side by side in offset order, the fields must fill the structure
// without gap or overlap.
TEST(PreferenceTables, FieldsTileTheStructure) {
  for (const TableShape& shape : TableShapes) {
    SCOPED_TRACE(testing::Message() << std::hex << "tag 0x" << shape.tag);
    std::vector<PREFERENCE_LOCATION_MAPRECORD> rows = RowsOf(shape.tag);
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
    int32_t next = 0;
    for (const PREFERENCE_LOCATION_MAPRECORD& row : rows) {
      EXPECT_EQ(row.offset, next) << "gap or overlap";
      next = row.offset + row.size;
    }
    EXPECT_EQ(next, shape.structureSize);
  }
}

// A four-byte field is a pair of words with a four-byte conversion, a
// two-byte field a single word; both stay inside the 12-byte record, and no
// word of a record holds two fields, or saving one would undo the other.
TEST(PreferenceTables, FieldsFitTheirOptionRecordsWithoutSharingWords) {
  for (const TableShape& shape : TableShapes) {
    SCOPED_TRACE(testing::Message() << std::hex << "tag 0x" << shape.tag);
    std::set<std::tuple<uint8_t, uint8_t, int16_t, int16_t, int16_t>> usedWords;
    for (const PREFERENCE_LOCATION_MAPRECORD& row : RowsOf(shape.tag)) {
      SCOPED_TRACE(testing::Message() << std::dec << "offset " << row.offset);
      const MAP_ARRAY_CONVERSION conversion = row.conversion;  // a copy: the packed field is not aligned
      const bool fourBytes = conversion == MAP_CONVERSION_HIGH_LOW || conversion == MAP_CONVERSION_LOW_HIGH;
      EXPECT_EQ(row.size, fourBytes ? 4 : 2);
      EXPECT_LE(conversion, MAP_CONVERSION_LOW_BYTE);
      EXPECT_GE(row.word, 0);
      EXPECT_LE(row.word + row.size / 2, 6);
      for (int16_t word = row.word; word < row.word + row.size / 2; ++word) {
        EXPECT_TRUE(
            usedWords.insert({row.tagCharacters[0], row.tagCharacters[1], row.firstNumber, row.secondNumber, word})
                .second)
            << "word " << word << " already holds another field";
      }
    }
  }
}

TEST(PreferenceTables, StructureMappingIsChosenByTag) {
  PREFERENCE_LOCATION_MAPRECORD unset{};
  PREFERENCE_LOCATION_MAPRECORD* rows = &unset;
  int16_t count = -7;

  // The page-format tag maps a structure for first number 0 only, and leaves
  // the caller's outputs alone otherwise.
  for (int16_t firstNumber : {int16_t{1}, int16_t{-1}, int16_t{2}}) {
    EXPECT_FALSE(mapPrefStruct(0x70665046, firstNumber, &rows, &count)) << firstNumber;
    EXPECT_EQ(rows, &unset);
    EXPECT_EQ(count, -7);
  }

  // Other structure tags ignore the first number.
  PREFERENCE_LOCATION_MAPRECORD* curvix = nullptr;
  int16_t curvixCount = 0;
  ASSERT_TRUE(mapPrefStruct(0x70665353, 0, &curvix, &curvixCount));
  EXPECT_TRUE(mapPrefStruct(0x70665353, 5, &rows, &count));
  EXPECT_EQ(rows, curvix);
  EXPECT_EQ(count, curvixCount);

  // Array tags, option-record tags and unknown tags map no structure.
  for (uint32_t tag : {0x70664D4Du, 0x7066534Eu, 0x6F743737u, 0u, 0x70665047u}) {
    rows = &unset;
    count = -7;
    EXPECT_FALSE(mapPrefStruct(tag, 0, &rows, &count)) << std::hex << tag;
    EXPECT_EQ(rows, nullptr);
    EXPECT_EQ(count, 0);
  }
}

struct ArrayCase {
  uint32_t tag;
  int16_t firstNumber;
  uint32_t redirectTag;  // 0: no array mapping
  int16_t count;
  int16_t start;
};

constexpr int16_t Lowest = std::numeric_limits<int16_t>::min();

const ArrayCase ArrayCases[] = {
    // Ranges on the first number; n - 1 compared unsigned rejects 0 and below.
    {0x7066534E, 0, 0, 0, 0},
    {0x7066534E, 1, 0x6F743430, 1, 0},
    {0x7066534E, 128, 0x6F743430, 1, 127},
    {0x7066534E, 129, 0, 0, 0},
    {0x7066534E, -1, 0, 0, 0},
    {0x7066534E, Lowest, 0, 0, 0},
    {0x70664762, 1, 0x6F743938, 1, 0},
    {0x70664762, 2, 0x6F743938, 1, 1},
    {0x70664762, 3, 0x6F743938, 1, 2},
    {0x70664762, 4, 0x6F743938, 1, 3},
    {0x70664762, 5, 0, 0, 0},
    {0x7066536C, 15, 0x6F743236, 1, 14},
    {0x7066536C, 16, 0, 0, 0},
    {0x70665473, 9, 0x6F743930, 1, 8},
    {0x70665473, 10, 0, 0, 0},
    // First number 1 only, starting at 0.
    {0x70665046, 1, 0x6F743737, 4, 0},
    {0x70665046, 0, 0, 0, 0},
    {0x70665046, 2, 0, 0, 0},
    {0x70664773, 1, 0x6F743931, 1, 0},
    {0x70664773, 2, 0, 0, 0},
    // Any first number.
    {0x70664764, 0, 0x6F743830, 1, 0},
    {0x70664747, -7, 0x6F743838, 11, 0},
    {0x70664744, 3, 0x6F743739, 1, 0},
    {0x70664D4D, 0, 0x6F743235, 2, 0},
    {0x70664E44, 0, 0x6F743034, 1, 0},
    {0x70664E64, 0, 0x6F743636, 1, 0},
    {0x70665443, 0, 0x6F743836, 5, 0},
    {0x70665343, 0, 0x6F743532, 2, 0},
    {0x70665350, 0, 0x6F743934, 3, 0},
    {0x70665458, 200, 0x6F743738, 8, 0},
    {0x70665449, 0, 0x6F743834, 4, 0},
    {0x70665470, 0, 0x6F743835, 4, 0},
    // Structure tags and unknown tags have none.
    {0x70665353, 1, 0, 0, 0},
    {0x6F743430, 1, 0, 0, 0},
};

TEST(PreferenceTables, ArrayMappingIsChosenByTagAndFirstNumber) {
  for (const ArrayCase& c : ArrayCases) {
    SCOPED_TRACE(testing::Message() << std::hex << "tag 0x" << c.tag << std::dec << ", first number " << c.firstNumber);
    uint32_t redirectTag = 0xDEADBEEF;
    int16_t count = -9;
    int16_t start = -9;
    mapPrefTag(c.tag, c.firstNumber, &redirectTag, &count, &start);
    EXPECT_EQ(redirectTag, c.redirectTag);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(start, c.start);
  }
}

struct FourByteCase {
  int16_t word;
  int16_t nextWord;
  MAP_ARRAY_CONVERSION conversion;
  int32_t value;
};

const FourByteCase FourByteCases[] = {
    {0x1234, 0x5678, MAP_CONVERSION_HIGH_LOW, 0x12345678},
    {0x5678, 0x1234, MAP_CONVERSION_LOW_HIGH, 0x12345678},
    {0, -1, MAP_CONVERSION_HIGH_LOW, 0x0000FFFF},  // the low half is taken unsigned
    {-1, 0, MAP_CONVERSION_LOW_HIGH, 0x0000FFFF},
    {-1, -1, MAP_CONVERSION_HIGH_LOW, -1},
    {-2, 5, MAP_CONVERSION_HIGH_LOW, -131067},  // 0xFFFE0005
    {5, -2, MAP_CONVERSION_LOW_HIGH, -131067},
    {Lowest, 0, MAP_CONVERSION_HIGH_LOW, std::numeric_limits<int32_t>::min()},
    {-1, 0x7FFF, MAP_CONVERSION_LOW_HIGH, std::numeric_limits<int32_t>::max()},
};

TEST(PreferenceConversions, FourByteFieldsRoundTripThroughTwoWords) {
  for (const FourByteCase& c : FourByteCases) {
    SCOPED_TRACE(testing::Message() << c.word << ", " << c.nextWord << ", conversion " << c.conversion);
    EXPECT_EQ(makePrefsFourbyte(c.word, c.nextWord, c.conversion), c.value);
    int16_t word = 0;
    int16_t nextWord = 0;
    makePrefsTwobytes(c.value, &word, &nextWord, c.conversion);
    EXPECT_EQ(word, c.word);
    EXPECT_EQ(nextWord, c.nextWord);
  }
}

TEST(PreferenceConversions, OtherConversionsMakeNoFourByteValue) {
  for (MAP_ARRAY_CONVERSION conversion :
       {MAP_CONVERSION_NONE, MAP_CONVERSION_NOT, MAP_CONVERSION_LOW_BYTE, static_cast<MAP_ARRAY_CONVERSION>(9)}) {
    SCOPED_TRACE(testing::Message() << "conversion " << conversion);
    EXPECT_EQ(makePrefsFourbyte(0x1234, 0x5678, conversion), 0);
    int16_t word = 111;
    int16_t nextWord = 222;
    makePrefsTwobytes(0x12345678, &word, &nextWord, conversion);
    EXPECT_EQ(word, 111);
    EXPECT_EQ(nextWord, 222);
  }
}

}  // namespace
