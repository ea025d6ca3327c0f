// The string's units and their growth, its 8-bit texts, comparisons and
// number reading, on texts as the host may hand them over.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/text.h"

namespace {

// Reads the raw 16-bit units through GetItemAt, from index 0 to GetLength() - 1. Tests can then
// compare the stored units rather than the low bytes that GetCString gives back; units in the
// array past the length are never collected.
std::vector<uint16_t> Units(const MCString& string) {
  std::vector<uint16_t> units;
  for (int32_t i = 0; i < string.GetLength(); ++i) units.push_back(string.GetItemAt(i));
  return units;
}

// A default-built string has no array, but GetCString still gives an empty text rather than null,
// since EXPECT_STREQ would fail on null.
TEST(MCStringTest, NewStringIsEmptyWithoutArrays) {
  MCString string;
  EXPECT_STREQ(string.ClassName(), "MCString");
  EXPECT_EQ(string.GetLength(), 0);
  EXPECT_EQ(string.GetCapacity(), 0);
  EXPECT_FALSE(string.HasCharacters());
  EXPECT_STREQ(string.GetCString(), "");
}

// The array grows to the largest multiple of ten not above the length, plus
// ten: the capacity always ends above the length.
TEST(MCStringTest, SetCStringGrowsInStepsOfTen) {
  // Worked sizes: 9 units give 0 + 10 = 10, 10 units give 10 + 10 = 20, 19 give 20, 20 give 30.
  // The empty text allocates nothing and keeps capacity 0.
  struct Case {
    std::string text;
    int32_t capacity;
  };
  const Case cases[] = {
      {"", 0}, {"a", 10}, {std::string(9, 'x'), 10}, {std::string(10, 'x'), 20}, {std::string(19, 'x'), 20},
      {std::string(20, 'x'), 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    MCString string;
    string.SetCString(c.text.c_str());
    EXPECT_EQ(string.GetLength(), static_cast<int32_t>(c.text.size()));
    EXPECT_EQ(string.GetCapacity(), c.capacity);
    EXPECT_EQ(string.HasCharacters(), c.capacity > 0);
    EXPECT_EQ(string.GetCString(), c.text);
  }
}

// The empty text, and a null one alike, release the array whatever the
// string held before.
TEST(MCStringTest, EmptyOrNullTextReleasesTheArray) {
  for (const char* empty : {"", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(empty == nullptr ? "null" : "empty");
    MCString string;
    string.SetCString("twelve units");
    // "twelve units" has 12 units, so the array is 20 long; asserting it makes sure there really
    // is an array to release.
    ASSERT_EQ(string.GetCapacity(), 20);
    string.SetCString(empty);
    EXPECT_EQ(string.GetLength(), 0);
    EXPECT_EQ(string.GetCapacity(), 0);
    EXPECT_FALSE(string.HasCharacters());
    EXPECT_STREQ(string.GetCString(), "");
  }
}

TEST(MCStringTest, SetCStringReplacesLongerContent) {
  MCString string;
  string.SetCString("a longer text of many units");
  string.SetCString("ab");
  EXPECT_EQ(string.GetLength(), 2);
  EXPECT_STREQ(string.GetCString(), "ab");
  // Index 2 is at the new length, so GetItemAt answers 0 from its bounds check, whatever unit of
  // the older text the array still holds there.
  EXPECT_EQ(string.GetItemAt(2), 0);
}

TEST(MCStringTest, ExpandStorageGrowsOnlyWhenNeededReachesTheCapacity) {
  struct Case {
    const char* text;
    int32_t needed;
    int32_t capacity;
  };
  // Growth needs the capacity to end strictly above the need: with "abc" at 10, a need of 9 fits,
  // 10 gives 20 and 25 gives 30. An empty string needing 0 still gets a 10-unit array, while a
  // negative need leaves it without one.
  const Case cases[] = {
      {"", -1, 0},   {"", 0, 10},     {"", 1, 10},      {"abc", 9, 10},
      {"abc", 10, 20}, {"abc", 11, 20}, {"abc", 25, 30},  {"abc", -5, 10},
      // Beyond the longest string nothing changes: the step to the next ten
      // would leave the 32-bit range.
      {"abc", MCString::MaxLength + 1, 10}, {"abc", INT32_MAX, 10}, {"", INT32_MAX, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << '"' << c.text << "\" needing " << c.needed);
    MCString string;
    string.SetCString(c.text);
    // The content must survive the growth, so the text is compared again after the call.
    string._ExpandStorageIfNecessary(c.needed);
    EXPECT_EQ(string.GetCapacity(), c.capacity);
    // With "" and a need of 0, the length stays 0 but an array exists, so HasCharacters follows
    // the capacity, not the length.
    EXPECT_EQ(string.HasCharacters(), c.capacity > 0);
    EXPECT_STREQ(string.GetCString(), c.text);
  }
}

TEST(MCStringTest, AppendKeepsTheContentAcrossGrowth) {
  MCString string;
  std::vector<uint16_t> expected;
  for (uint16_t unit = 1; unit <= 25; ++unit) {
    string.Append(unit);
    expected.push_back(unit);
    SCOPED_TRACE(unit);
    // After unit 9 the length is 9 and the capacity 10; unit 10 makes the length 10, which forces
    // growth to 20, and unit 20 forces 30. The unit-by-unit comparison shows each reallocation
    // copies the earlier units.
    EXPECT_EQ(string.GetCapacity(), (unit / 10 + 1) * 10);
    EXPECT_EQ(Units(string), expected);
  }
}

TEST(MCStringTest, AppendAfterSetCStringContinuesTheText) {
  MCString string;
  string.SetCString("123456789");
  // Nine units fit in 10, so the '0' that follows fills the length to 10 and must grow the array
  // to 20 before '!' is stored.
  ASSERT_EQ(string.GetCapacity(), 10);
  string.Append('0');
  string.Append('!');
  EXPECT_EQ(string.GetCapacity(), 20);
  EXPECT_STREQ(string.GetCString(), "1234567890!");
}

// Bytes are stored sign-extended, Append stores its unit as given, and
// GetCString gives the low byte of each unit.
TEST(MCStringTest, BytesAbove127SurviveTheRoundTrip) {
  const char* text = "a\xE9\x80\xFF";
  MCString string;
  string.SetCString(text);
  // A byte above 127 becomes 0xFF00 plus the byte, as a signed char widened to 16 bits would; 'a'
  // is stored unchanged.
  EXPECT_EQ(Units(string), (std::vector<uint16_t>{'a', 0xFFE9, 0xFF80, 0xFFFF}));
  EXPECT_STREQ(string.GetCString(), text);
  // Equals sees the original bytes as equal, so it compares them in the same sign-extended form.
  EXPECT_TRUE(string.Equals(text));

  MCString appended;
  appended.Append(0x00E9);
  appended.Append(0x0141);
  EXPECT_EQ(Units(appended), (std::vector<uint16_t>{0x00E9, 0x0141}));
  // Unit 0x0141 keeps its high byte in storage, but GetCString keeps only its low byte 0x41, so
  // the high byte is lost in the text.
  EXPECT_STREQ(appended.GetCString(), "\xE9\x41");
}

TEST(MCStringTest, GetItemAtOutsideTheStringIsZero) {
  MCString string;
  string.SetCString("ab");
  // Negative indexes, indexes at or past the length, and both 32-bit extremes all give 0; so does
  // index 0 of a string with no array.
  for (int32_t index : {-1, 2, 3, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(string.GetItemAt(index), 0);
  }
  EXPECT_EQ(string.GetItemAt(0), 'a');
  EXPECT_EQ(string.GetItemAt(1), 'b');
  EXPECT_EQ(MCString().GetItemAt(0), 0);
}

TEST(MCStringTest, IsCharacterWithAUnit) {
  MCString string;
  string.SetCString("a\xE9");
  struct Case {
    int32_t index;
    uint16_t unit;
    bool expected;
  };
  // The unit is compared exactly: the byte stored as 0xFFE9 matches 0xFFE9 but not 0x00E9. Any
  // index outside the string gives false, even when the unit asked for is 0.
  const Case cases[] = {
      {0, 'a', true},     {0, 'b', false},     {1, 0xFFE9, true}, {1, 0x00E9, false},
      {-1, 'a', false},   {2, 0, false},       {INT32_MIN, 'a', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.index << ", " << c.unit);
    EXPECT_EQ(string.IsCharacter(c.index, c.unit), c.expected);
  }
}

TEST(MCStringTest, IsCharacterWithASetTakesEachByteSignExtended) {
  MCString string;
  string.SetCString("a,\xE9");
  string.Append(0x00E9);
  struct Case {
    int32_t index;
    const char* set;
    bool expected;
  };
  // Index 2 came from a byte and holds 0xFFE9, index 3 was appended as 0x00E9; the set byte "\xE9"
  // matches only index 2, so each set byte is sign-extended before comparing. An empty or null set
  // never matches.
  const Case cases[] = {
      {1, ",()", true},  {1, "()", false},     {0, "xya", true},   {2, "\xE9", true},
      {3, "\xE9", false}, {2, "", false},      {2, nullptr, false}, {-1, "a", false},
      {4, "a", false},    {INT32_MAX, ",", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.index << ", " << (c.set == nullptr ? "null" : c.set));
    EXPECT_EQ(string.IsCharacter(c.index, c.set), c.expected);
  }
  // A string without an array matches nothing at index 0.
  EXPECT_FALSE(MCString().IsCharacter(0, "a"));
}

TEST(MCStringTest, EqualsComparesTheWholeText) {
  struct Case {
    const char* string;
    const char* text;
    bool expected;
  };
  // Both the length and every unit must agree; a null text never equals, not even an empty string.
  const Case cases[] = {
      {"abc", "abc", true},   {"abc", "ab", false},       {"ab", "abc", false},  {"abc", "abd", false},
      {"", "", true},         {"", "a", false},           {"a", "", false},      {"abc", nullptr, false},
      {"", nullptr, false},   {"x\xE9", "x\xE9", true},   {"x\xE9", "x\xE8", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << '"' << c.string << "\" vs " << (c.text == nullptr ? "null" : c.text));
    MCString string;
    string.SetCString(c.string);
    EXPECT_EQ(string.Equals(c.text), c.expected);
  }
}

TEST(MCStringTest, StartsWithComparesTheTextsBytes) {
  struct Case {
    const char* string;
    const char* text;
    bool expected;
  };
  // The empty text is a prefix of every string, the empty one included, while null gives false.
  // Case counts ("font12" against "Font"), and bytes above 127 compare in their sign-extended
  // form.
  const Case cases[] = {
      {"Font12", "Font", true}, {"Font12", "Font12", true}, {"Font", "Font1", false}, {"Fo", "Font", false},
      {"font12", "Font", false}, {"abc", "", true},          {"", "", true},          {"", "a", false},
      {"abc", nullptr, false},   {"\xE9t\xE9", "\xE9t", true}, {"\xE9t", "\xE8", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << '"' << c.string << "\" vs " << (c.text == nullptr ? "null" : c.text));
    MCString string;
    string.SetCString(c.string);
    EXPECT_EQ(string.StartsWith(c.text), c.expected);
  }
}

// A text longer than the string is told apart by the byte after the
// string's length: the text is not read further.
TEST(MCStringTest, StartsWithReadsNoFurtherThanOnePastTheString) {
  MCString string;
  string.SetCString("ab");
  // The array holds exactly three bytes, so any read past 'c' would leave it.
  const char longer[3] = {'a', 'b', 'c'};  // no terminating zero
  EXPECT_FALSE(string.StartsWith(longer));
}

// The standard conversion's reading, from the index on: blanks, a sign,
// digits. Negative indexes and indexes past the end give 0, and numbers
// beyond 32 bits give the nearest limit instead of undefined behaviour.
TEST(MCStringTest, GetIntReadsADecimalNumberFromTheIndex) {
  struct Case {
    const char* text;
    int32_t index;
    int32_t expected;
  };
  // Traced cases: "- 5" and "--5" give 0 because the digits must follow the sign at once; "0x1A"
  // stops at the 'x' after the 0; "007" reads as decimal 7. In "Font12", index 4 gives 12, index 5
  // gives 2, and index 6, the length, gives 0. A sign-extended byte before the digits stops the
  // read at once.
  const Case cases[] = {
      {"123", 0, 123},
      {"  -42x", 0, -42},
      {"+7", 0, 7},
      {"\t\n\v\f\r 5", 0, 5},
      {"5 6", 0, 5},
      {"- 5", 0, 0},
      {"--5", 0, 0},
      {"abc", 0, 0},
      {"0x1A", 0, 0},
      {"007", 0, 7},
      {"\xE9" "5", 0, 0},
      {"Font12", 4, 12},
      {"Font12", 5, 2},
      {"Font12", 6, 0},
      {"Font12", 7, 0},
      {"Font12", INT32_MAX, 0},
      {"12", -1, 0},
      {"12", INT32_MIN, 0},
      {"", 0, 0},
      {"2147483647", 0, INT32_MAX},
      {"-2147483648", 0, INT32_MIN},
      {"2147483648", 0, INT32_MAX},
      {"-2147483649", 0, INT32_MIN},
      {"99999999999999999999999999", 0, INT32_MAX},
      {"-99999999999999999999999999", 0, INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << '"' << c.text << "\" at " << c.index);
    MCString string;
    string.SetCString(c.text);
    EXPECT_EQ(string.GetInt(c.index), c.expected);
  }
}

TEST(MCStringTest, GetIntStopsAtAZeroUnit) {
  MCString string;
  string.SetCString("12");
  string.Append(0);
  string.Append('3');
  // The zero unit at index 2 ends the number as a C string's terminator would; starting at index 3
  // skips past it and reads 3.
  EXPECT_EQ(string.GetInt(0), 12);
  EXPECT_EQ(string.GetInt(3), 3);
}

// Equals, GetInt and StartsWith each build the text anew; the last one
// built reflects the string at that time.
TEST(MCStringTest, GetCStringReflectsLaterChanges) {
  MCString string;
  string.SetCString("ab");
  EXPECT_STREQ(string.GetCString(), "ab");
  string.Append('c');
  EXPECT_STREQ(string.GetCString(), "abc");
  // The StartsWith and Equals checks show that the appended 'c' and the replacing "z" are seen,
  // not an earlier text.
  EXPECT_TRUE(string.StartsWith("abc"));
  string.SetCString("z");
  EXPECT_TRUE(string.Equals("z"));
}

TEST(MCFontInfoTest, StartsEmptyAtSize12) {
  MCFontInfo info;
  // The font info reports "__MCBase" as its class name. Before any tag it holds an empty name,
  // size 12 and no effects.
  EXPECT_STREQ(info.ClassName(), "__MCBase");
  EXPECT_STREQ(info.GetName(), "");
  EXPECT_EQ(info.GetSize(), 12);
  EXPECT_EQ(info.GetEffects(), 0);
}

TEST(MCFontInfoTest, SetNameKeepsAtMostTheNamesRoom) {
  MCFontInfo info;
  const std::string longest(MCFontInfo::NameSize - 1, 'n');
  // NameSize includes the terminating zero, so NameSize - 1 characters is the longest name kept
  // whole; the 300-character name is cut to that length, and setting "" clears it.
  info.SetName(longest);
  EXPECT_EQ(info.GetName(), longest);
  info.SetName(std::string(300, 'm'));
  EXPECT_EQ(info.GetName(), std::string(MCFontInfo::NameSize - 1, 'm'));
  info.SetName("");
  EXPECT_STREQ(info.GetName(), "");
}

}  // namespace
