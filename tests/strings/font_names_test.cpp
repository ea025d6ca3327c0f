// Fonts given by number in the text tags ("Font2"), named by the host.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/text.h"
#include "hostbridge/host_binding.h"
#include "tests/support/emulated_host.h"

namespace {

class FontNamesTest : public EmulatedHostTest {
 protected:
  static std::unique_ptr<MCFontInfo> LastFont(const std::string& text) {
    MCString string;
    string.SetCString(text.c_str());
    return std::unique_ptr<MCFontInfo>(string.CreateLastFontInfo());
  }

  // The font numbers the host was asked to name, in order.
  static std::vector<int64_t> AskedFonts() {
    std::vector<int64_t> fonts;
    for (const melvio_emu::HostCall& call : host().Calls()) {
      if (call.function != "MX_FontNumToName") continue;
      EXPECT_EQ(call.version, TargetMelvioVersion);
      fonts.push_back(call.arguments.at(0));
    }
    return fonts;
  }
};

// A fresh host knows Times, Helvetica, Courier and Symbol as fonts 0 to 3.
TEST_F(FontNamesTest, FontNumbersAreNamedByTheHost) {
  host().SetFont(7, "Garamond");
  host().SetFont(-1, "Minus One");
  struct Case {
    std::string text;
    std::string name;
    std::vector<int64_t> asked;
  };
  const std::vector<Case> cases = {
      {"^font(Font2)", "Courier", {2}},
      {"^fontMus(Font0)", "Times", {0}},
      {"^fontTxt(Font3)", "Symbol", {3}},
      {"^font(Font1,12)", "Helvetica", {1}},
      {"^font(Font7)^size(10)", "Garamond", {7}},
      {"^font(Font 2)", "Courier", {2}},
      // Any blank the number may start with, as GetInt reads it.
      {"^font(Font\n2)", "Courier", {2}},
      {"^font(Font\t\v\f\r 3)", "Symbol", {3}},
      {"^font(Font-1)", "Minus One", {-1}},
      // Without a number after "Font" the argument is a name.
      {"^font(Font)", "Font", {}},
      {"^font(Fontana)", "Fontana", {}},
      {"^font(Font -)", "Font -", {}},
      // The number is passed as the host's signed 16-bit word.
      {"^font(Font65538)", "Courier", {2}},
      // Later tags override, whether by name or by number.
      {"^font(Font1)^font(Courier)", "Courier", {1}},
      {"^font(Courier)^font(Font1)", "Helvetica", {1}},
      {"^font(Font0)^size(9)^fontTxt(Font3)", "Symbol", {0, 3}},
      // Only fonts given by number ask the host.
      {"^font(Courier)^size(10)^nfx(1)", "Courier", {}},
      {"^font(font2)", "font2", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    host().ClearCalls();
    EXPECT_EQ(LastFont(c.text)->GetName(), c.name);
    EXPECT_EQ(AskedFonts(), c.asked);
  }
}

TEST_F(FontNamesTest, UnknownFontNumberKeepsTheNameSoFar) {
  struct Case {
    std::string text;
    std::string name;
  };
  const Case cases[] = {
      {"^font(Courier)^font(Font77)", "Courier"},
      {"^font(Font77)", ""},
      {"^font(Font2)^font(Font77)^size(10)", "Courier"},
      {"^font(Font77)^font(Font1)", "Helvetica"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::unique_ptr<MCFontInfo> info = LastFont(c.text);
    EXPECT_EQ(info->GetName(), c.name);
  }
  const std::unique_ptr<MCFontInfo> sized = LastFont("^font(Font2)^font(Font77)^size(10)");
  EXPECT_EQ(sized->GetSize(), 10);
}

TEST_F(FontNamesTest, RefusedRequestKeepsTheNameSoFar) {
  host().Refuse("MX_FontNumToName");
  const std::unique_ptr<MCFontInfo> info = LastFont("^font(Courier)^font(Font1)^nfx(2)");
  EXPECT_STREQ(info->GetName(), "Courier");
  EXPECT_EQ(info->GetEffects(), 2);
}

TEST_F(FontNamesTest, HostNamesOfEveryLengthFitTheName) {
  const std::string longest(MCFontInfo::NameSize - 1, 'g');
  host().SetFont(5, longest);
  EXPECT_EQ(LastFont("^font(Font5)")->GetName(), longest);
  host().SetFont(5, "");
  EXPECT_STREQ(LastFont("^font(Courier)^font(Font5)")->GetName(), "");
  // A host that fills the whole name buffer, leaving no zero: the name is
  // cut at the buffer's end, and nothing past it is read.
  host().SetLeavesLongFontNamesUnterminated(true);
  host().SetFont(5, std::string(MCFontInfo::NameSize, 'h'));
  EXPECT_EQ(LastFont("^font(Font5)")->GetName(), std::string(MCFontInfo::NameSize - 1, 'h'));
}

}  // namespace
