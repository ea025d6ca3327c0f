// Raw texts and text blocks against the emulated host's records: texts of any
// length read back as strings, damaged records read safely, and a text
// replaced with SetText saved whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "emulator/melvio_emulator.h"
#include "framework/text.h"
#include "hostbridge/host_binding.h"
#include "tests/support/emulated_host.h"

namespace {

using melvio_emu::RawTextTag;
using melvio_emu::RecordBytes;
using melvio_emu::RecordKey;
using ::testing::ElementsAre;

class RawTextTest : public EmulatedHostTest {
 protected:
  static melvio_emu::RecordStore& store() { return host().Records(); }

  static std::string TextOf(MCRawText& rawText) {
    const std::unique_ptr<MCString> string(rawText.CreateString());
    return string->GetCString();
  }

  static std::string BlockText(int16_t block) {
    MCTextBlock textBlock(TargetMelvioVersion);
    textBlock.Load(static_cast<uint16_t>(block));
    const std::unique_ptr<MCString> string(textBlock.CreateRawTextString());
    return string->GetCString();
  }

  static RecordBytes Stored(int16_t number) {
    const RecordBytes* bytes = store().FindRecord(RawTextTag, RecordKey::Numbers(number));
    return bytes != nullptr ? *bytes : RecordBytes{};
  }

  // The sizes of the record saves the host received.
  static std::vector<int32_t> SavedSizes() {
    std::vector<int32_t> sizes;
    for (const melvio_emu::RecordRequest& request : store().Requests()) {
      if (request.function == "MX_SaveQData") sizes.push_back(request.size);
    }
    return sizes;
  }
};

TEST_F(RawTextTest, ATextBlockGivesTheCharactersOfItsRawText) {
  const std::string longText(5000, 'x');
  const struct {
    int16_t block;
    std::string text;
  } blocks[] = {{1, "Allegro"}, {2, ""}, {3, "^font(Times,12)Coda ^^ fine"}, {4, "caf\xE9 \xFF"}, {5, longText}};
  for (const auto& block : blocks) host().Layout().PutTextBlock(block.block, block.text);
  for (const auto& block : blocks) {
    SCOPED_TRACE(block.block);
    EXPECT_EQ(BlockText(block.block), block.text);
  }
}

TEST_F(RawTextTest, ATextBlockWithoutItsRawTextOrNeverLoadedGivesAnEmptyString) {
  host().Layout().PutTextBlock(1, "Allegro");
  store().EraseRecord(RawTextTag, RecordKey::Numbers(1));
  EXPECT_EQ(BlockText(1), "");
  EXPECT_EQ(BlockText(2), "");  // no such block: raw text 0, which does not exist
  host().Layout().PutTextBlock(4, "x");
  store().PutRecord(RawTextTag, RecordKey::Numbers(4), {});  // a raw text of no bytes
  EXPECT_EQ(BlockText(4), "");
}

// What the host holds is not trusted: the text ends with the record, however
// long the host says it is.
TEST_F(RawTextTest, ReadsDamagedRecordsNoFurtherThanTheirBlock) {
  const struct {
    const char* what;
    RecordBytes bytes;
    int32_t claimed;  // the size the host answers; 0 for the record's own
    std::string text;
  } records[] = {
      {"no terminating zero", {'a', 'b', 'c'}, 0, "abc"},
      {"a zero inside", {'a', 0, 'c', 0}, 0, "a"},
      {"a size larger than the bytes", {'a', 'b'}, 4096, "ab"},
      {"a size smaller than the bytes", {'a', 'b', 'c', 'd'}, 2, "ab"},
      {"a huge size", {'a', 'b'}, 0x7FFFFFFF, ""},
      {"a negative size", {'a', 'b'}, -5, ""},
  };
  for (const auto& record : records) {
    SCOPED_TRACE(record.what);
    store().PutRecord(RawTextTag, RecordKey::Numbers(9), record.bytes);
    if (record.claimed != 0) store().ClaimSize(RawTextTag, RecordKey::Numbers(9), record.claimed);
    MCRawText rawText(TargetMelvioVersion);
    rawText.Load(9);
    EXPECT_EQ(TextOf(rawText), record.text);
    store().Clear();
  }
}

TEST_F(RawTextTest, LoadingAgainReleasesTheFirstBlockAndTakesTheSecondRecordsSize) {
  store().PutRecord(RawTextTag, RecordKey::Numbers(1), {'l', 'o', 'n', 'g', 'e', 'r', 0});
  store().PutRecord(RawTextTag, RecordKey::Numbers(2), {'s', 'h', 0});
  MCRawText rawText(TargetMelvioVersion);
  ASSERT_TRUE(rawText.Load(1));
  ASSERT_TRUE(rawText.Load(2));
  EXPECT_EQ(rawText.GetLoadedSize(), 3);
  EXPECT_EQ(TextOf(rawText), "sh");
  EXPECT_FALSE(rawText.Load(3));
  EXPECT_EQ(rawText.GetLoadedSize(), 0);
}

// A text of another length than the record loaded reaches the host whole:
// never cut to the old size, never read past the new block.
TEST_F(RawTextTest, SavesATextSetAfterLoadingWithItsOwnLength) {
  const char* texts[] = {"a much longer text than before", "x", ""};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    store().PutRecord(RawTextTag, RecordKey::Numbers(5), {'m', 'e', 'd', 'i', 'u', 'm', 0});
    MCRawText rawText(TargetMelvioVersion);
    ASSERT_TRUE(rawText.Load(5));
    MCString string;
    string.SetCString(text);
    rawText.SetText(&string);
    EXPECT_EQ(rawText.GetLoadedSize(), 7);
    EXPECT_EQ(TextOf(rawText), text);
    ASSERT_TRUE(rawText.SaveAs(5));
    RecordBytes expected(text, text + std::strlen(text) + 1);
    EXPECT_EQ(Stored(5), expected);
  }
}

// SetText gives a text, not a record: a raw text that never loaded, or
// whose last load failed, is not written, whatever number it is saved under.
// The host is not asked, and the record under the number stays as it was.
TEST_F(RawTextTest, ATextSetWithoutALoadIsNotSaved) {
  const struct {
    const char* what;
    bool loadFirst;  // a load of number 12 that fails
    const char* text;
  } cases[] = {
      {"never loaded", false, "Coda"},
      {"never loaded, the empty text", false, nullptr},
      {"its load failed", true, "Coda"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    store().Clear();
    store().PutRecord(RawTextTag, RecordKey::Numbers(13), {'o', 'l', 'd', 0});
    MCRawText rawText(TargetMelvioVersion);
    if (c.loadFirst) {
      ASSERT_FALSE(rawText.Load(12));
    }
    MCString string;
    string.SetCString(c.text);
    rawText.SetText(c.text != nullptr ? &string : nullptr);
    store().ClearRequests();

    EXPECT_FALSE(rawText.SaveAs(12));
    EXPECT_FALSE(rawText.SaveAs(13));
    EXPECT_FALSE(rawText.Save());
    EXPECT_THAT(SavedSizes(), ::testing::IsEmpty());
    EXPECT_EQ(store().FindRecord(RawTextTag, RecordKey::Numbers(12)), nullptr);
    EXPECT_EQ(Stored(13), (RecordBytes{'o', 'l', 'd', 0}));
  }
}

TEST_F(RawTextTest, TheNextLoadReplacesASetTextByTheRecord) {
  store().PutRecord(RawTextTag, RecordKey::Numbers(1), {'o', 'n', 'e', 0});
  MCString string;
  string.SetCString("a longer text");
  MCRawText rawText(TargetMelvioVersion);
  rawText.SetText(&string);
  ASSERT_TRUE(rawText.Load(1));
  EXPECT_EQ(rawText.DataSize(), 4);
  EXPECT_EQ(TextOf(rawText), "one");
  store().ClearRequests();
  ASSERT_TRUE(rawText.Save());
  EXPECT_THAT(SavedSizes(), ElementsAre(4));
}

// A save writes the text held, whatever size the record under the key has
// by then: saved under a new number it is copied whole, not cut to nothing.
TEST_F(RawTextTest, SavingALoadedTextSendsTheBytesLoaded) {
  store().PutRecord(RawTextTag, RecordKey::Numbers(1), {'o', 'n', 'e', 0});
  MCRawText rawText(TargetMelvioVersion);
  ASSERT_TRUE(rawText.Load(1));
  ASSERT_TRUE(rawText.SaveAs(2));
  EXPECT_EQ(Stored(2), (RecordBytes{'o', 'n', 'e', 0}));
  store().PutRecord(RawTextTag, RecordKey::Numbers(1), {'g', 'r', 'o', 'w', 'n', 0});
  ASSERT_TRUE(rawText.SaveAs(1));
  EXPECT_EQ(Stored(1), (RecordBytes{'o', 'n', 'e', 0}));
  MCRawText never(TargetMelvioVersion);
  store().ClearRequests();
  EXPECT_FALSE(never.SaveAs(1));
  EXPECT_FALSE(never.Load(7));
  EXPECT_FALSE(never.SaveAs(7));
  EXPECT_THAT(SavedSizes(), ::testing::IsEmpty());
}

TEST_F(RawTextTest, ASaveTheHostRefusesIsReportedAsFailed) {
  store().PutRecord(RawTextTag, RecordKey::Numbers(1), {'o', 'n', 'e', 0});
  MCString string;
  string.SetCString("Coda");
  MCRawText rawText(TargetMelvioVersion);
  ASSERT_TRUE(rawText.Load(1));
  rawText.SetText(&string);
  store().Refuse("MX_SaveQData", RawTextTag);
  EXPECT_FALSE(rawText.SaveAs(1));
  EXPECT_EQ(Stored(1), (RecordBytes{'o', 'n', 'e', 0}));
  EXPECT_FALSE(rawText.SaveAs(2));
  EXPECT_EQ(store().FindRecord(RawTextTag, RecordKey::Numbers(2)), nullptr);
}

}  // namespace
