// Measure-numbering regions under both record layouts: their fields, the
// number text of a measure, and texts that fill their fields without a zero.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "emulator/melvio_emulator.h"
#include "framework/score.h"
#include "tests/framework_records/record_fixture.h"
#include "tests/support/emulated_host.h"

namespace {

using melvio_emu::MeasureNumbering;
using melvio_emu::MeasureNumberRegionTag;
using melvio_emu::RecordBytes;
using melvio_emu::RecordKey;

// Where a host of each version keeps the fields.
struct Layout {
  const char* name;
  uint32_t version;
  size_t size;
  size_t startMeasure, endMeasure, startNumber, prefix, suffix;
};
constexpr Layout Layouts[] = {
    {"88-byte layout", 0x0EFFFFFF, 88, 6, 8, 16, 22, 46},
    {"196-byte layout", 0x0F000200, 196, 132, 134, 140, 142, 166},
};

uint16_t WordAt(const RecordBytes& bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

MeasureNumbering Numbering(int16_t first, int16_t last, int16_t startNumber, std::string prefix = "",
                           std::string suffix = "") {
  return {first, last, startNumber, std::move(prefix), std::move(suffix)};
}

void PutWord(RecordBytes& bytes, size_t offset, uint16_t value) {
  bytes[offset] = static_cast<uint8_t>(value & 0xFF);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

class MeasureNumberingTest : public EmulatedHostTest {
 protected:
  void SetUp() override {
    EmulatedHostTest::SetUp();
    host().OpenDocument({.staves = {1}, .measureCount = 40});
  }

  static void PutNumbering(uint16_t region, const MeasureNumbering& numbering) {
    const melvio_emu::Outcome put = host().Layout().PutMeasureNumbering(region, numbering);
    ASSERT_TRUE(put.ok()) << put.refusal;
  }
};

// The host and the framework agree on the version for the life of the
// object.
class HostOfVersion {
 public:
  explicit HostOfVersion(uint32_t version) : running_(version) { melvio_emu::Host::Instance().SetVersion(version); }

 private:
  ScopedRunningVersion running_;
};

// Regions 0 and 2 overlap in measures 8-10, regions 1 and 2 in 11-12: the
// first region in the collection that contains a measure numbers it. The
// number counts from measure 1 of the document, not from the region's start.
TEST_F(MeasureNumberingTest, FirstRegionContainingTheMeasureNumbersIt) {
  const struct {
    int16_t measure;
    int32_t index;
    const char* text;
  } cases[] = {
      {1, 0, "1"},          {5, 0, "5"},          {8, 0, "8"},          {10, 0, "10"},         {11, 1, "A-11*"},
      {12, 1, "A-12*"},     {20, 1, "A-20*"},     {30, 3, "No. -71 bis"}, {40, 3, "No. -61 bis"}, {0, -1, nullptr},
      {21, -1, nullptr},    {29, -1, nullptr},    {41, -1, nullptr},    {-5, -1, nullptr},
  };
  for (const Layout& layout : Layouts) {
    SCOPED_TRACE(layout.name);
    const HostOfVersion version(layout.version);
    PutNumbering(1, Numbering(1, 10, 1));
    PutNumbering(2, Numbering(11, 20, 1, "A-", "*"));
    PutNumbering(3, Numbering(8, 12, 500, "X"));
    PutNumbering(4, Numbering(30, 40, -100, "No. ", " bis"));
    MCMeasureNumberRegions regions;
    regions.LoadAll(TargetMelvioVersion);
    ASSERT_EQ(regions.GetCount(), 4);

    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "measure " << c.measure);
      char text[MCMeasureNumberRegions::MeasureNumberTextSize];
      std::memset(text, '#', sizeof text);
      EXPECT_EQ(regions.CalcMeasureNumber(c.measure, text), c.index);
      EXPECT_EQ(regions.CalcMeasureNumber(c.measure, nullptr), c.index);
      if (c.text != nullptr) {
        EXPECT_STREQ(text, c.text);
      } else {
        EXPECT_EQ(std::string(text, sizeof text), std::string(sizeof text, '#')) << "the buffer is left alone";
      }
    }
  }
}

// The fields sit where each layout keeps them: read from the host's record,
// written back by Save, the end measure stored plus 1 and the start number
// minus 1, the texts read in place.
TEST_F(MeasureNumberingTest, FieldsAreStoredWhereEachLayoutKeepsThem) {
  for (const Layout& layout : Layouts) {
    SCOPED_TRACE(layout.name);
    const HostOfVersion version(layout.version);
    PutNumbering(1, Numbering(11, 20, 7, "p.", "a"));
    MCMeasureNumberRegion region(TargetMelvioVersion);
    ASSERT_TRUE(region.Load(1));
    EXPECT_EQ(region.GetStartMeasure(), 11);
    EXPECT_EQ(region.GetEndMeasure(), 20);
    EXPECT_EQ(region.GetStartNumber(), 7);
    EXPECT_STREQ(region.GetPrefix(), "p.");
    EXPECT_STREQ(region.GetSuffix(), "a");
    const auto* block = reinterpret_cast<const char*>(region.GetDataBlock());
    EXPECT_EQ(region.GetPrefix(), block + layout.prefix) << "not copied";
    EXPECT_EQ(region.GetSuffix(), block + layout.suffix) << "not copied";

    region.SetStartMeasure(3);
    region.SetEndMeasure(10);
    region.SetStartNumber(1);
    ASSERT_TRUE(region.Save());
    const RecordBytes* saved = host().Records().FindRecord(MeasureNumberRegionTag, RecordKey::Item(1));
    ASSERT_NE(saved, nullptr);
    ASSERT_EQ(saved->size(), layout.size);
    EXPECT_EQ(WordAt(*saved, layout.startMeasure), 3);
    EXPECT_EQ(WordAt(*saved, layout.endMeasure), 11);
    EXPECT_EQ(WordAt(*saved, layout.startNumber), 0);
    EXPECT_EQ(host().Layout().MeasureNumberingOf(1),
              Numbering(3, 10, 1, "p.", "a"));
  }
}

// The ends of the 16-bit range: the last measure 32767 is stored as 0x8000
// and still contains itself.
TEST_F(MeasureNumberingTest, RegionBoundsAtTheEndsOfTheRange) {
  for (const Layout& layout : Layouts) {
    SCOPED_TRACE(layout.name);
    const ScopedRunningVersion version(layout.version);
    MCMeasureNumberRegion region(TargetMelvioVersion);
    region.SetStartMeasure(3);
    region.SetEndMeasure(32767);
    EXPECT_EQ(region.GetEndMeasure(), 32767);
    EXPECT_TRUE(region.ContainsMeasure(3));
    EXPECT_TRUE(region.ContainsMeasure(32767));
    EXPECT_FALSE(region.ContainsMeasure(2));
    EXPECT_FALSE(region.ContainsMeasure(-32768));

    region.SetStartMeasure(-32768);
    region.SetEndMeasure(-2);
    EXPECT_TRUE(region.ContainsMeasure(-32768));
    EXPECT_TRUE(region.ContainsMeasure(-2));
    EXPECT_FALSE(region.ContainsMeasure(-1));
    region.SetStartNumber(-32767);
    EXPECT_EQ(region.GetStartNumber(), -32767);
  }
}

// One region object holds a record of each layout; which one its accessors
// read is decided by the host's version at each call.
TEST_F(MeasureNumberingTest, AccessorsReadTheLayoutOfTheVersionAtEachCall) {
  MCMeasureNumberRegion region(TargetMelvioVersion);
  {
    const HostOfVersion older(Layouts[0].version);
    PutNumbering(1, Numbering(2, 4, 10, "old"));
    ASSERT_TRUE(region.Load(1));
  }
  const HostOfVersion current(Layouts[1].version);
  PutNumbering(2, Numbering(5, 9, 20, "new"));
  ASSERT_TRUE(region.Load(2));

  for (int turn = 0; turn < 2; ++turn) {
    EXPECT_EQ(region.GetStartMeasure(), 5);
    EXPECT_EQ(region.GetEndMeasure(), 9);
    EXPECT_STREQ(region.GetPrefix(), "new");
    const ScopedRunningVersion older(Layouts[0].version);
    EXPECT_EQ(region.GetStartMeasure(), 2);
    EXPECT_EQ(region.GetEndMeasure(), 4);
    EXPECT_EQ(region.GetStartNumber(), 10);
    EXPECT_STREQ(region.GetPrefix(), "old");
  }
}

// Hand-made records whose prefix fills its 24 bytes and whose suffix runs
// to the end of the record, neither with a zero, every other byte non-zero:
// the number text takes the prefix whole and 24 bytes of the suffix, and the
// region's own texts end within the object. The region holds one such record of each
// layout, so that a text running past one buffer would run into the other.
TEST_F(MeasureNumberingTest, TextsWithoutTerminatingZeroAreReadWithinTheirFields) {
  const auto region = std::make_unique<MCMeasureNumberRegion>(TargetMelvioVersion);
  uint16_t item = 1;
  for (const Layout& layout : Layouts) {
    RecordBytes bytes(layout.size, 'h');
    PutWord(bytes, layout.startMeasure, 1);
    PutWord(bytes, layout.endMeasure, 11);
    PutWord(bytes, layout.startNumber, 6);
    std::memset(bytes.data() + layout.prefix, 'P', MeasureNumberPrefixSize);
    std::memset(bytes.data() + layout.suffix, 'S', layout.size - layout.suffix);
    host().Records().PutRecord(MeasureNumberRegionTag, RecordKey::Item(item), bytes);
    const HostOfVersion version(layout.version);
    ASSERT_TRUE(region->Load(item));
    ++item;
  }

  for (const Layout& layout : Layouts) {
    SCOPED_TRACE(layout.name);
    const HostOfVersion version(layout.version);
    const size_t suffixField = layout.size - layout.suffix;
    EXPECT_EQ(std::strlen(region->GetSuffix()), suffixField);
    EXPECT_EQ(std::strlen(region->GetPrefix()), MeasureNumberPrefixSize + suffixField) << "runs on into the suffix";

    MCMeasureNumberRegions regions;
    regions.Add(region->CreateClone());
    char text[MCMeasureNumberRegions::MeasureNumberTextSize + 16];
    std::memset(text, '#', sizeof text);
    ASSERT_EQ(regions.CalcMeasureNumber(2, text), 0);
    EXPECT_EQ(std::string(text), std::string(MeasureNumberPrefixSize, 'P') + "8" +
                                     std::string(MCMeasureNumberRegions::MeasureNumberSuffixSize, 'S'));
    EXPECT_EQ(std::string(text + MCMeasureNumberRegions::MeasureNumberTextSize, 16), std::string(16, '#'))
        << "nothing written past the size the caller is asked for";
  }
  // The longest text there is, the smallest number included, still fits.
  const HostOfVersion older(Layouts[0].version);
  MCMeasureNumberRegions regions;
  regions.Add(region->CreateClone());
  dynamic_cast<MCMeasureNumberRegion*>(regions.GetItemAt(0))->SetStartMeasure(-32768);
  dynamic_cast<MCMeasureNumberRegion*>(regions.GetItemAt(0))->SetStartNumber(-32768);
  char text[MCMeasureNumberRegions::MeasureNumberTextSize];
  ASSERT_EQ(regions.CalcMeasureNumber(-32768, text), 0);
  EXPECT_EQ(std::string(text), std::string(MeasureNumberPrefixSize, 'P') + "-65537" +
                                   std::string(MCMeasureNumberRegions::MeasureNumberSuffixSize, 'S'));
}

// A suffix the host ends with a zero, longer than the 24 bytes a caller
// leaves room for: the region gives it whole, the number text its first 24
// bytes; a suffix of 24 bytes or fewer is taken whole.
TEST_F(MeasureNumberingTest, TheNumberTextTakesAtMost24BytesOfTheSuffix) {
  const std::string longest = "abcdefghijklmnopqrstuvwxyz012";  // as long as the current layout holds
  const struct {
    std::string suffix;
    std::string text;
  } cases[] = {
      {longest, "7" + longest.substr(0, 24)},
      {longest.substr(0, 25), "7" + longest.substr(0, 24)},
      {longest.substr(0, 24), "7" + longest.substr(0, 24)},
      {"x", "7x"},
  };
  for (const Layout& layout : Layouts) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << layout.name << ", suffix " << c.suffix);
      const HostOfVersion version(layout.version);
      PutNumbering(1, Numbering(1, 10, 1, "", c.suffix));
      MCMeasureNumberRegions regions;
      regions.LoadAll(TargetMelvioVersion);
      ASSERT_EQ(regions.GetCount(), 1);
      EXPECT_STREQ(dynamic_cast<MCMeasureNumberRegion*>(regions.GetItemAt(0))->GetSuffix(), c.suffix.c_str());
      char text[MCMeasureNumberRegions::MeasureNumberTextSize];
      ASSERT_EQ(regions.CalcMeasureNumber(7, text), 0);
      EXPECT_EQ(std::string(text), c.text);
    }
  }
}

}  // namespace
