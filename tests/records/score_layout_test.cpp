// The emulated host's layout records: keys by name, measures with their keys,
// measure-numbering regions in the layout of its version, texts, fonts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "emulator/melvio_emulator.h"
#include "hostbridge/host_binding.h"
#include "hostbridge/host_functions.h"
#include "tests/support/emulated_host.h"

namespace {

using melvio_emu::KeyName;
using melvio_emu::KeyValue;
using melvio_emu::MeasureNumbering;
using melvio_emu::RecordBytes;
using melvio_emu::RecordKey;
using ::testing::HasSubstr;

// The low byte is a signed count of accidentals, sharps when positive, so 0xFF is one flat (F) and
// 0xF9 is seven flats (Cb). The high byte is 0 for major and 1 for minor, so A#m, minor with seven
// sharps, is 0x0107. Each pair must convert both ways.
TEST(KeyNamesTest, NameTheKeysOfTheCircleOfFifthsByAccidentalsAndMode) {
  const struct {
    const char* name;
    uint16_t value;
  } keys[] = {
      {"C", 0x0000},   {"G", 0x0001},   {"D", 0x0002},   {"A", 0x0003},   {"E", 0x0004},   {"B", 0x0005},
      {"F#", 0x0006},  {"C#", 0x0007},  {"F", 0x00FF},   {"Bb", 0x00FE},  {"Eb", 0x00FD},  {"Ab", 0x00FC},
      {"Db", 0x00FB},  {"Gb", 0x00FA},  {"Cb", 0x00F9},  {"Am", 0x0100},  {"Em", 0x0101},  {"F#m", 0x0103},
      {"A#m", 0x0107}, {"Dm", 0x01FF},  {"Ebm", 0x01FA}, {"Abm", 0x01F9}, {"C#m", 0x0104}, {"Gm", 0x01FE},
  };
  for (const auto& key : keys) {
    SCOPED_TRACE(key.name);
    EXPECT_EQ(KeyValue(key.name), key.value);
    EXPECT_EQ(KeyName(key.value), key.name);
  }
}

// Names are read in either case with spaces trimmed. Numbers are read in hex or decimal, so 513
// gives 0x0201. A value with no name prints as four hex digits. Untabled names, a value past 16
// bits and trailing characters are all refused.
TEST(KeyNamesTest, TakeEitherCaseAndNumbersAndRefuseWhatNamesNoKey) {
  EXPECT_EQ(KeyValue("ebm"), 0x01FA);
  EXPECT_EQ(KeyValue(" bb "), 0x00FE);
  EXPECT_EQ(KeyValue("0x4000"), 0x4000);
  EXPECT_EQ(KeyValue("513"), 0x0201);
  EXPECT_EQ(KeyName(0x4000), "0x4000");
  EXPECT_EQ(KeyName(0x0009), "0x0009");  // nine sharps: a value, not a name
  for (const char* name : {"", "H", "Fb", "G#", "Dbm", "Cmaj", "C##", "0x10000", "12x"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(KeyValue(name), std::nullopt);
  }
}

class ScoreLayoutTest : public EmulatedHostTest {
 protected:
  static melvio_emu::ScoreLayout& layout() { return host().Layout(); }
};

// A default document has 16 measures, each with a record, all in C, so Keys() lists only "1 C".
// Measures are numbered from 1, so measure 0 has no key.
TEST_F(ScoreLayoutTest, ADocumentOpensWithAMeasureRecordInCMajorForEachMeasure) {
  host().OpenDocument({.staves = {1}});
  EXPECT_EQ(host().Records().Keys(melvio_emu::MeasureTag).size(), 16u);
  EXPECT_EQ(layout().Keys(), "1 C");
  host().OpenDocument({.staves = {1}, .measureCount = 3});
  EXPECT_EQ(layout().KeyOf(3), 0);
  EXPECT_EQ(layout().KeyOf(0), std::nullopt);
}

// Keys() lists only the measures where the key changes. Measure 4 falls under D (0x0002), 8 under
// Bb (0x00FE) and 12 under C#m (0x0104). Setting keys must keep measure 6's other fields.
TEST_F(ScoreLayoutTest, KeysHoldFromTheirMeasureToTheNextNamedAndKeepTheOtherBytes) {
  host().OpenDocument({.staves = {1}, .measureCount = 12});
  QMEASURE flagged{};
  flagged.meflag = 0x0830;
  flagged.host18[7] = 0x5A;
  layout().PutMeasure(6, flagged);
  ASSERT_TRUE(layout().SetKeys("1 D, 5 Bb, 9 C#m").ok());
  EXPECT_EQ(layout().Keys(), "1 D, 5 Bb, 9 C#m");
  EXPECT_EQ(layout().KeyOf(4), 0x0002);
  EXPECT_EQ(layout().KeyOf(8), 0x00FE);
  EXPECT_EQ(layout().KeyOf(12), 0x0104);
  EXPECT_EQ(layout().Measure(6)->meflag, 0x0830);
  EXPECT_EQ(layout().Measure(6)->host18[7], 0x5A);
}

// Measure 32767 is the highest int16 value, and the key before it still holds through measure
// 32766.
TEST_F(ScoreLayoutTest, ReachesTheLastMeasureAHostCanNumber) {
  host().OpenDocument({.staves = {1}, .measureCount = 32767});
  ASSERT_TRUE(layout().SetKeys("1 F, 32767 G").ok());
  EXPECT_EQ(layout().Keys(), "1 F, 32767 G");
  EXPECT_EQ(layout().KeyOf(32766), 0x00FF);
}

// With 8 measures: 9 and 0 name no measure, H names no key, 5 then 3 or 5 then 5 is out of order,
// and "3" alone lacks a key. Each refusal leaves "1 G".
TEST_F(ScoreLayoutTest, RefusesKeysItCannotPlaceAndChangesNothing) {
  host().OpenDocument({.staves = {1}, .measureCount = 8});
  ASSERT_TRUE(layout().SetKeys("1 G").ok());
  const struct {
    const char* keys;
    const char* why;
  } cases[] = {
      {"1 D, 9 A", "no such measure"}, {"1 D, 0 A", "no such measure"}, {"1 D, 3 H", "no such key"},
      {"5 D, 3 A", "in order"},        {"5 D, 5 A", "in order"},        {"1 D, 3", "a measure and a key"},
  };
  for (const auto& refused : cases) {
    SCOPED_TRACE(refused.keys);
    EXPECT_THAT(layout().SetKeys(refused.keys).refusal, HasSubstr(refused.why));
    EXPECT_EQ(layout().Keys(), "1 G");
  }
}

// Both layouts store the same numbering at their own offsets. The end byte is 21, one past the
// last measure, and the number byte is 0 for start number 1. Reading back must give the numbering
// that was written.
TEST_F(ScoreLayoutTest, WritesMeasureNumberingInTheLayoutOfItsVersion) {
  const MeasureNumbering numbering{.firstMeasure = 11, .lastMeasure = 20, .startNumber = 1, .prefix = "A", .suffix = "b"};
  const struct {
    uint32_t version;
    size_t size;
    size_t start, end, number, prefix, suffix;
  } layouts[] = {{0x0F000200, 196, 132, 134, 140, 142, 166}, {0x0EFFFFFF, 88, 6, 8, 16, 22, 46}};
  for (const auto& expected : layouts) {
    SCOPED_TRACE(expected.size);
    host().SetVersion(expected.version);
    ASSERT_TRUE(layout().PutMeasureNumbering(2, numbering).ok());
    const RecordBytes& bytes = *host().Records().FindRecord(melvio_emu::MeasureNumberRegionTag, RecordKey::Item(2));
    ASSERT_EQ(bytes.size(), expected.size);
    EXPECT_EQ(bytes[expected.start], 11);
    EXPECT_EQ(bytes[expected.end], 21);
    EXPECT_EQ(bytes[expected.number], 0);
    EXPECT_EQ(bytes[expected.prefix], 'A');
    EXPECT_EQ(bytes[expected.suffix], 'b');
    EXPECT_EQ(layout().MeasureNumberingOf(2), numbering);
  }
  // Read under the other layout, the record is not one.
  host().SetVersion(0x0F000000);
  // The last write used the 88-byte layout.
  EXPECT_EQ(layout().MeasureNumberingOf(2), std::nullopt);
}

// In the 196-byte layout the prefix runs from 142 to 166, 24 bytes, room for 23 characters and a
// zero. The suffix runs from 166 to 196, room for 29. Under the 88-byte layout, 46 to 88 holds a
// 41-character suffix.
TEST_F(ScoreLayoutTest, RefusesNumberingThatTheLayoutCannotHold) {
  const auto numbering = [](int16_t first, int16_t last, size_t prefix, size_t suffix) {
    return MeasureNumbering{first, last, 1, std::string(prefix, 'x'), std::string(suffix, 'y')};
  };
  EXPECT_TRUE(layout().PutMeasureNumbering(1, numbering(1, 1, 23, 29)).ok());
  EXPECT_THAT(layout().PutMeasureNumbering(1, numbering(1, 1, 24, 0)).refusal, HasSubstr("prefix"));
  EXPECT_THAT(layout().PutMeasureNumbering(1, numbering(1, 1, 0, 30)).refusal, HasSubstr("suffix"));
  EXPECT_THAT(layout().PutMeasureNumbering(1, numbering(3, 2, 0, 0)).refusal, HasSubstr("first"));
  host().SetVersion(0x0E000000);
  EXPECT_TRUE(layout().PutMeasureNumbering(1, numbering(1, 1, 0, 41)).ok());
}

// The block record is keyed Item(7) and its first byte is 7. The raw text is keyed Numbers(7) and
// holds the 22 characters plus a zero, 23 bytes. A raw record without a zero still reads as text,
// and a number with no raw record reads as nullopt.
TEST_F(ScoreLayoutTest, KeepsATextBlockAndItsRawTextUnderOneNumber) {
  layout().PutTextBlock(7, "^font(Times,12)Allegro");
  const RecordBytes& block = *host().Records().FindRecord(melvio_emu::TextBlockTag, RecordKey::Item(7));
  ASSERT_EQ(block.size(), sizeof(QTEXTBLOCK));
  EXPECT_EQ(block[0], 7);
  const RecordBytes& raw = *host().Records().FindRecord(melvio_emu::RawTextTag, RecordKey::Numbers(7));
  EXPECT_EQ(raw.size(), 23u);
  EXPECT_EQ(raw.back(), 0);
  EXPECT_EQ(layout().TextOf(7), "^font(Times,12)Allegro");
  host().Records().PutRecord(melvio_emu::RawTextTag, RecordKey::Numbers(8), {'a', 'b'});
  EXPECT_EQ(layout().TextOf(8), "ab");
  EXPECT_EQ(layout().TextOf(9), std::nullopt);
}

// A 300-character name is cut to 255 characters plus a zero in the 256-byte buffer. In
// unterminated mode it fills all 256 bytes with no zero, while short names still end in one. An
// unknown number, or any number once the function is refused, returns 0 and writes nothing.
TEST_F(ScoreLayoutTest, NamesFontsByNumberAndRefusesNumbersItLacks) {
  host().SetFont(9, std::string(300, 'F'));
  std::array<char, 256> name{};
  name.fill('?');
  EXPECT_EQ(MX_FontNumToName(2, name.data(), TargetMelvioVersion), 1);
  EXPECT_STREQ(name.data(), "Courier");
  EXPECT_EQ(MX_FontNumToName(9, name.data(), TargetMelvioVersion), 1);
  EXPECT_EQ(std::string(name.data()), std::string(255, 'F'));  // cut to the buffer
  // A host that leaves no room for the zero fills the whole buffer.
  host().SetLeavesLongFontNamesUnterminated(true);
  EXPECT_EQ(MX_FontNumToName(9, name.data(), TargetMelvioVersion), 1);
  EXPECT_EQ(std::string(name.data(), name.size()), std::string(256, 'F'));
  EXPECT_EQ(MX_FontNumToName(2, name.data(), TargetMelvioVersion), 1);
  EXPECT_STREQ(name.data(), "Courier");
  name.fill('?');
  EXPECT_EQ(MX_FontNumToName(4, name.data(), TargetMelvioVersion), 0);
  EXPECT_EQ(name[0], '?');
  host().Refuse("MX_FontNumToName");
  EXPECT_EQ(MX_FontNumToName(0, name.data(), TargetMelvioVersion), 0);
  EXPECT_EQ(name[0], '?');
}

}  // namespace
