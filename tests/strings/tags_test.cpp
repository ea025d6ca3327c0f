// The host's inline text tags: stripping them, listing them, splitting one
// into its words, and the font in force after them when no font is given by
// number (so that the host is never asked).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/text.h"

namespace {

using Texts = std::vector<std::string>;

// The texts of a list the caller owns, which it destroys; empty for null.
std::optional<Texts> TakeTexts(MCStrings* list) {
  // The list is owned at once, so it is freed even when a check below fails. The nullopt lets
  // cases tell a null list apart from an empty one, which CreateQuorinComponents relies on.
  const std::unique_ptr<MCStrings> owned(list);
  if (owned == nullptr) return std::nullopt;
  EXPECT_STREQ(owned->ClassName(), "MCStrings");
  Texts texts;
  for (int32_t i = 0; i < owned->GetCount(); ++i) {
    MCString* string = owned->GetStringAt(i);
    EXPECT_STREQ(string->ClassName(), "MCString");
    texts.emplace_back(string->GetCString());
  }
  return texts;
}

TEST(TrimQuorinTagsTest, RemovesTagsAndUndoublesCarets) {
  struct Case {
    std::string text;
    bool found;
    std::string trimmed;
  };
  // A caret opens a tag that runs to the first ')' after it, or to the end of the text. Outside a
  // tag "^^" becomes one caret. Traces: "^^^" keeps one caret and drops a lone final caret as a
  // tag; "a^b(c(d)e)f" drops "^b(c(d)" and keeps "ae)f"; a ')' with no caret before it stays.
  const Case cases[] = {
      {"a^font(Times,12)b^^c", true, "ab^c"},
      {"abc", false, "abc"},
      {"ab^size(", true, "ab"},
      {"", false, ""},
      {"^size(10)", true, ""},
      {"^font(Times)^size(10)^nfx(1)", true, ""},
      {"^)", true, ""},
      {"abc^", true, "abc"},
      {"abc^^", false, "abc^"},
      {"^^^", true, "^"},
      {"^^^^", false, "^^"},
      {"a)b", false, "a)b"},
      {"^x(^^)y", true, "y"},
      {"a^b(c(d)e)f", true, "ae)f"},
      {"x^font(Times", true, "x"},
      {"\xE9^size(1)\xE9", true, "\xE9\xE9"},
      {"^font(\xE9)x", true, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MCString string;
    string.SetCString(c.text.c_str());
    const int32_t capacity = string.GetCapacity();
    EXPECT_EQ(string.TrimQuorinTags(), c.found);
    EXPECT_EQ(string.GetCString(), c.trimmed);
    EXPECT_EQ(string.GetLength(), static_cast<int32_t>(c.trimmed.size()));
    // Trimming works in place: only the length shrinks, and the array keeps its capacity.
    EXPECT_EQ(string.GetCapacity(), capacity);
  }
}

// Units appended as they are (not from a byte) are kept as they are.
TEST(TrimQuorinTagsTest, KeepsUnitsOutsideTagsUnchanged) {
  MCString string;
  // "^x)" is a tag and is removed. The raw units 0x0141 and 0xFFFF outside it are not narrowed to
  // bytes.
  for (uint16_t unit : {uint16_t{0x0141}, uint16_t{'^'}, uint16_t{'x'}, uint16_t{')'}, uint16_t{0xFFFF}}) {
    string.Append(unit);
  }
  EXPECT_TRUE(string.TrimQuorinTags());
  ASSERT_EQ(string.GetLength(), 2);
  EXPECT_EQ(string.GetItemAt(0), 0x0141);
  EXPECT_EQ(string.GetItemAt(1), 0xFFFF);
}

// A shorter text reuses the array, so the unit after a final caret is a
// caret left over from the longer one: it is not part of the text.
TEST(TrimQuorinTagsTest, FinalCaretIgnoresUnitsBeyondTheLength) {
  MCString string;
  string.SetCString("abc^^");
  string.SetCString("abc^");
  // The listing and the trimming agree on the lone final caret, since both stop at the length.
  EXPECT_EQ(TakeTexts(string.CreateQuorinStrings()), Texts{"^"});
  EXPECT_TRUE(string.TrimQuorinTags());
  EXPECT_STREQ(string.GetCString(), "abc");
}

TEST(TrimQuorinTagsTest, NewStringHasNoTags) {
  MCString string;
  // Trimming a string with no array finds nothing and does not allocate one.
  EXPECT_FALSE(string.TrimQuorinTags());
  EXPECT_EQ(string.GetLength(), 0);
  EXPECT_FALSE(string.HasCharacters());
}

TEST(CreateQuorinStringsTest, ListsEachTagInTextOrder) {
  struct Case {
    std::string text;
    Texts tags;
  };
  // "^^^x)" skips the doubled caret, and the third caret opens "^x)", which needs no '('. In
  // "^a(^b)c^d(", the inner caret opens no new tag, and "^d(" runs to the end.
  const Case cases[] = {
      {"x^font(Courier)y^size(10)", {"^font(Courier)", "^size(10)"}},
      {"a^^b^^", {}},
      {"", {}},
      {"plain text", {}},
      {"abc^", {"^"}},
      {"abc^^", {}},
      {"ab^size(", {"^size("}},
      {"^a(^b)c^d(", {"^a(^b)", "^d("}},
      {"^^^x)", {"^x)"}},
      {"a)b", {}},
      {"^)", {"^)"}},
      {"^font(Times)^size(10)", {"^font(Times)", "^size(10)"}},
      {"^x(^^)y", {"^x(^^)"}},
      {"^font(\xE9t\xE9)\xE9", {"^font(\xE9t\xE9)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MCString string;
    string.SetCString(c.text.c_str());
    EXPECT_EQ(TakeTexts(string.CreateQuorinStrings()), c.tags);
    // Listing the tags leaves the string's text as it was.
    EXPECT_EQ(string.GetCString(), c.text);
  }
}

// A string without an array gives an empty list, not null.
TEST(CreateQuorinStringsTest, NewStringGivesAnEmptyList) { EXPECT_EQ(TakeTexts(MCString().CreateQuorinStrings()), Texts{}); }

TEST(CreateQuorinComponentsTest, SplitsATagIntoItsWords) {
  struct Case {
    std::string tag;
    std::optional<Texts> words;
  };
  // Null comes back unless index 0 holds a caret followed by more text. The name runs up to '('.
  // The arguments are split at '(', ',' and ')', and empty pieces are dropped, as in
  // "^font((Times,,12))". Blanks stay, as in " 12". "^(" and "^)" give an empty list, not null.
  const Case cases[] = {
      {"^size(10)", Texts{"size", "10"}},
      {"^font(Times,12)", Texts{"font", "Times", "12"}},
      {"^font((Times,,12))", Texts{"font", "Times", "12"}},
      {"^font(Times New Roman, 12)", Texts{"font", "Times New Roman", " 12"}},
      {"^size(", Texts{"size"}},
      {"^x", Texts{"x"}},
      {"^(", Texts{}},
      {"^)", Texts{}},
      {"^^", Texts{"^"}},
      {"^font(\xE9t)", Texts{"font", "\xE9t"}},
      {"size(10)", std::nullopt},
      {"^", std::nullopt},
      {"", std::nullopt},
      {" ^size(10)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    MCString string;
    string.SetCString(c.tag.c_str());
    EXPECT_EQ(TakeTexts(string.CreateQuorinComponents()), c.words);
  }
}

// Fonts named by their name, sizes and effects: the font in force at the
// end of the text.
TEST(CreateLastFontInfoTest, LaterTagsOverrideEarlierOnes) {
  struct Case {
    std::string text;
    std::string name;
    int16_t size;
    int16_t effects;
  };
  // Tag names match exactly, so "Font", "FONT" and "fonts" are ignored; fontMus and fontTxt set
  // the name as font does. An empty "^font()" keeps the earlier name. "^size(abc)" reads 0 through
  // GetInt, but a size tag with no argument keeps 12. Only the first argument of "^nfx(3,4)"
  // counts. 70000 - 65536 = 4464.
  const Case cases[] = {
      {"^font(Courier)^size(10)^nfx(1)^font(Times)", "Times", 10, 1},
      {"plain text", "", 12, 0},
      {"", "", 12, 0},
      {"^fontMus(Petrucci)", "Petrucci", 12, 0},
      {"^fontTxt(Arial)", "Arial", 12, 0},
      {"^font(Times New Roman,12)", "Times New Roman", 12, 0},
      {"^font( Times)", " Times", 12, 0},
      {"^font(a\xE9" "b)", "a\xE9" "b", 12, 0},
      {"^Font(Arial)^FONT(Arial)^fonts(Arial)", "", 12, 0},
      {"^font(Courier)^font()", "Courier", 12, 0},
      {"^font", "", 12, 0},
      {"^size()", "", 12, 0},
      {"^size", "", 12, 0},
      {"^size(14", "", 14, 0},
      {"^size(abc)", "", 0, 0},
      {"^size( -3)", "", -3, 0},
      {"^nfx(3,4)", "", 12, 3},
      {"^^font(Times)", "", 12, 0},
      {"^font(Times)^^size(10)", "Times", 12, 0},
      {"^other(5)^size(9)^color(1)", "", 9, 0},
      {"x^size(10)y^size(8)z", "", 8, 0},
      // The host's words are signed 16-bit: larger numbers keep their low
      // 16 bits.
      {"^size(70000)", "", 4464, 0},
      {"^nfx(65537)", "", 12, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MCString string;
    string.SetCString(c.text.c_str());
    const std::unique_ptr<MCFontInfo> info(string.CreateLastFontInfo());
    // Each case here gets an object, including texts with no tags at all.
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetName(), c.name);
    EXPECT_EQ(info->GetSize(), c.size);
    EXPECT_EQ(info->GetEffects(), c.effects);
  }
}

TEST(CreateLastFontInfoTest, LongFontNamesAreCutToTheNamesRoom) {
  MCString string;
  string.SetCString(("^font(" + std::string(300, 'x') + ")").c_str());
  const std::unique_ptr<MCFontInfo> info(string.CreateLastFontInfo());
  // The 300-character name is cut to NameSize - 1, as SetName does.
  EXPECT_EQ(info->GetName(), std::string(MCFontInfo::NameSize - 1, 'x'));
}

TEST(CreateLastFontInfoTest, LeavesTheStringAsItWas) {
  MCString string;
  string.SetCString("a^size(10)b");
  const std::unique_ptr<MCFontInfo> info(string.CreateLastFontInfo());
  // Reading the font tags does not strip them, unlike TrimQuorinTags.
  EXPECT_STREQ(string.GetCString(), "a^size(10)b");
}

}  // namespace
