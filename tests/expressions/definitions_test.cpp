// Articulation definitions (their main symbol's font and automatic side) and
// text expression definitions (their text), against the emulated host.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "emulator/melvio_emulator.h"
#include "framework/entries.h"
#include "framework/score.h"
#include "framework/text.h"
#include "hostbridge/host_binding.h"
#include "tests/support/emulated_host.h"

namespace {

using melvio_emu::ArticulationDefinition;
using melvio_emu::RecordBytes;
using melvio_emu::RecordKey;

class ArticulationDefTest : public EmulatedHostTest {
 protected:
  static std::unique_ptr<MCArticulationDef> Loaded(const ArticulationDefinition& definition) {
    auto loaded = std::make_unique<MCArticulationDef>(TargetMelvioVersion);
    EXPECT_TRUE(loaded->Load(host().Markings().PutArticulationDef(definition)));
    return loaded;
  }

  // What GetMainSymbolFont leaves in a buffer that held "untouched".
  static std::string FontOf(const MCArticulationDef& definition) {
    char name[MCArticulationDef::FontNameSize] = "untouched";
    definition.GetMainSymbolFont(name);
    return name;
  }
};

TEST_F(ArticulationDefTest, TheAutomaticSideFollowsThePositioningMode) {
  const struct {
    uint16_t word;
    int32_t side;
  } cases[] = {
      {0x0000, 0}, {0x0004, 0}, {0x0007, 0},                 // positioning off, whatever the mode
      {0x0008, 2}, {0x0009, 3}, {0x000A, 5}, {0x000B, 4}, {0x000C, 1},
      {0x000D, 0}, {0x000E, 0}, {0x000F, 0},                 // modes without a side
      {0xFFF4, 0}, {0xFFF9, 3},                              // other bits of the word play no part
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(Loaded({.font = 0, .autoPosition = c.word})->GetAutoPosSide(), c.side);
  }
}

TEST_F(ArticulationDefTest, TheMainSymbolFontIsTheHostsNameOrEmptyWithoutAFontOfItsOwn) {
  host().SetFont(200, "Engraver");
  const struct {
    std::optional<uint8_t> font;
    std::string name;
  } cases[] = {
      {1, "Helvetica"}, {3, "Symbol"}, {200, "Engraver"},  // 200: the font byte is unsigned
      {std::nullopt, ""}, {9, "untouched"},                // 9: a font the host cannot name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FontOf(*Loaded({.font = c.font, .autoPosition = 0})), c.name);
  }
}

TEST_F(ArticulationDefTest, ComparesTheWholeFontNameAndRefusesAFontTheHostCannotName) {
  const auto symbol = Loaded({.font = 3, .autoPosition = 0});
  const auto own = Loaded({.font = std::nullopt, .autoPosition = 0});
  const auto unknown = Loaded({.font = 9, .autoPosition = 0});
  EXPECT_TRUE(symbol->IsMainSymbolFont("Symbol"));
  EXPECT_FALSE(symbol->IsMainSymbolFont("symbol"));
  EXPECT_FALSE(symbol->IsMainSymbolFont("Symbo"));
  EXPECT_FALSE(symbol->IsMainSymbolFont("Symbols"));
  EXPECT_FALSE(symbol->IsMainSymbolFont(nullptr));
  EXPECT_TRUE(own->IsMainSymbolFont(""));
  EXPECT_FALSE(own->IsMainSymbolFont("Times"));
  EXPECT_FALSE(unknown->IsMainSymbolFont(""));

  // A host that fills the whole name buffer, leaving no zero: the name is
  // cut at the buffer's end.
  const std::string filling(MCArticulationDef::FontNameSize, 'E');
  const std::string cut(MCArticulationDef::FontNameSize - 1, 'E');
  host().SetLeavesLongFontNamesUnterminated(true);
  host().SetFont(3, filling);
  EXPECT_EQ(FontOf(*symbol), cut);
  EXPECT_TRUE(symbol->IsMainSymbolFont(cut.c_str()));

  // A host that refuses to name fonts leaves the name and matches nothing.
  host().Refuse("MX_FontNumToName");
  EXPECT_EQ(FontOf(*symbol), "untouched");
  EXPECT_FALSE(symbol->IsMainSymbolFont("Symbol"));
}

TEST_F(ArticulationDefTest, ADefinitionThatDidNotLoadHasNoFontAndNoSide) {
  Loaded({.font = 0, .autoPosition = 0x000C});  // definition 1
  // Definition 2 is shorter than its positioning word.
  host().Records().PutRecord(MCArticulationDef::DefaultTag, RecordKey::Item(2), {0, 0, 1, 0});
  MCArticulationDef definition(TargetMelvioVersion);
  ASSERT_TRUE(definition.Load(1));
  ASSERT_TRUE(definition.Load(2));  // the rest of the buffer still holds definition 1
  EXPECT_EQ(definition.GetAutoPosSide(), 0);
  ASSERT_TRUE(definition.Load(1));
  ASSERT_FALSE(definition.Load(3));
  EXPECT_EQ(definition.GetAutoPosSide(), 0);
  EXPECT_EQ(FontOf(definition), "untouched");
  EXPECT_FALSE(definition.IsMainSymbolFont("Times"));
  EXPECT_EQ(host().CountCalls("MX_FontNumToName"), 0u);
}

TEST_F(ArticulationDefTest, AnArticulationCreatesItsDefinitionLoadedOrNot) {
  melvio_emu::RecordStore& records = host().Records();
  host().Markings().PutArticulationDef({.font = 1, .autoPosition = 0x0009});  // 1
  host().Markings().PutArticulationDef({.font = 2, .autoPosition = 0x000B});  // 2
  // A definition number above 32767 is an unsigned item number.
  QARTICULATIONDEF high{};
  high.autoPosition = 0x000A;
  records.PutRecord(MCArticulationDef::DefaultTag, RecordKey::Item(0x8001), melvio_emu::RecordBytesOf(high));

  const struct {
    int16_t id;
    bool loads;
    int32_t side;
  } cases[] = {{2, true, 4}, {1, true, 3}, {static_cast<int16_t>(0x8001), true, 5}, {7, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    MCArticulation articulation(TargetMelvioVersion);
    articulation.SetArticulationDefID(c.id);
    const std::unique_ptr<MCArticulationDef> definition(articulation.CreateArticulationDef());
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition->GetItemNo(), static_cast<uint16_t>(c.id));
    EXPECT_EQ(definition->GetLoadedSize() > 0, c.loads);
    EXPECT_EQ(definition->GetAutoPosSide(), c.side);
  }
}

class TextExpressionDefTest : public EmulatedHostTest {
 protected:
  static std::string TextOf(const MCTextExpressionDef& definition) {
    const std::unique_ptr<MCString> string(definition.CreateTextString());
    return string != nullptr ? string->GetCString() : "(null)";
  }

  static std::string TextOfDefinition(uint16_t number) {
    MCTextExpressionDef definition(TargetMelvioVersion);
    definition.Load(number);
    return TextOf(definition);
  }

  static void PutText(uint32_t tag, int16_t number, const std::string& text) {
    RecordBytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    host().Records().PutRecord(tag, RecordKey::Numbers(number), bytes);
  }
};

TEST_F(TextExpressionDefTest, GivesTheTextOfItsBlockFromTheExpressionTexts) {
  const melvio_emu::PlacedExpression dolce = host().Markings().PutTextExpression({.text = "dolce"});
  const melvio_emu::PlacedExpression long_text =
      host().Markings().PutTextExpression({.text = "^font(Times,12)poco a poco cresc."});
  // The text blocks' own raw texts under the same numbers are other texts.
  PutText(melvio_emu::RawTextTag, dolce.textBlock, "wrong");
  PutText(melvio_emu::RawTextTag, long_text.textBlock, "wrong too");
  EXPECT_EQ(TextOfDefinition(dolce.definition), "dolce");
  EXPECT_EQ(TextOfDefinition(long_text.definition), "^font(Times,12)poco a poco cresc.");
}

// Whatever is missing, the text is empty; never the text of another record
// the host happens to have under number 0.
TEST_F(TextExpressionDefTest, IsEmptyWhenTheDefinitionBlockOrRawTextIsMissing) {
  PutText(melvio_emu::ExpressionTextTag, 0, "stale");
  QTEXTBLOCK blockZero{};
  host().Records().PutRecord(melvio_emu::TextBlockTag, RecordKey::Item(0), melvio_emu::RecordBytesOf(blockZero));

  const melvio_emu::PlacedExpression noBlock = host().Markings().PutTextExpression({.text = "a"});
  const melvio_emu::PlacedExpression noRawText = host().Markings().PutTextExpression({.text = "b"});
  ASSERT_NE(noBlock.textBlock, noRawText.textBlock);
  host().Records().EraseRecord(melvio_emu::TextBlockTag, RecordKey::Item(static_cast<uint16_t>(noBlock.textBlock)));
  host().Records().EraseRecord(melvio_emu::ExpressionTextTag, RecordKey::Numbers(noRawText.textBlock));
  // A definition too short to name a block.
  host().Records().PutRecord(MCTextExpressionDef::DefaultTag, RecordKey::Item(50), {0x07});

  EXPECT_EQ(TextOfDefinition(noBlock.definition), "");
  EXPECT_EQ(TextOfDefinition(noRawText.definition), "");
  EXPECT_EQ(TextOfDefinition(50), "");
  EXPECT_EQ(TextOfDefinition(60), "");  // no such definition
}

TEST_F(TextExpressionDefTest, AReusedDefinitionThatFailsToLoadForgetsTheTextBefore) {
  const melvio_emu::PlacedExpression dolce = host().Markings().PutTextExpression({.text = "dolce"});
  MCTextExpressionDef definition(TargetMelvioVersion);
  ASSERT_TRUE(definition.Load(dolce.definition));
  EXPECT_EQ(TextOf(definition), "dolce");
  ASSERT_FALSE(definition.Load(99));
  EXPECT_EQ(definition.GetTextBlockNumber(), 0);
  EXPECT_EQ(TextOf(definition), "");
}

}  // namespace
