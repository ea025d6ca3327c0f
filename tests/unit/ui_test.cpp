// MCUI: message boxes and beeps through the window system, and the questions
// and commands it puts to the host about the document window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "framework/score.h"
#include "tests/support/emulated_host.h"
#include "tests/support/host_records_matchers.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = melvio_emu::Alert::Kind;

// Builds a window handle from a number, so owners and answers compare as plain integers.
HWND Window(uintptr_t handle) { return reinterpret_cast<HWND>(handle); }

using UiTest = EmulatedHostTest;

// Each alert shows one message box, owned by the MCUI's window, with a fixed style per kind. A
// null title picks the kind's default caption: "Error" for error and yes/no, empty for neutral,
// "Information" for info. Any given title is used as is, even an empty one.
TEST_F(UiTest, AlertsShowDefaultOrGivenTitleWithTheirStyle) {
  using Alert = int (MCUI::*)(const char*, const char*) const;
  const struct {
    const char* name;
    Alert alert;
    const char* title;
    const char* caption;
    uint32_t style;
  } cases[] = {
      {"error", &MCUI::AlertError, nullptr, "Error", 0x10},
      {"error, titled", &MCUI::AlertError, "Source Selection Error", "Source Selection Error", 0x10},
      {"error, empty title", &MCUI::AlertError, "", "", 0x10},
      {"yes/no", &MCUI::AlertYesNo, nullptr, "Error", 0x4},
      {"yes/no, titled", &MCUI::AlertYesNo, "Replace?", "Replace?", 0x4},
      {"neutral", &MCUI::AlertNeutral, nullptr, "", 0x0},
      {"neutral, titled", &MCUI::AlertNeutral, "Note", "Note", 0x0},
      {"info", &MCUI::AlertInfo, nullptr, "Information", 0x40},
      {"info, titled", &MCUI::AlertInfo, "About", "About", 0x40},
  };
  const MCUI ui(Window(0x5150));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Alerts are cleared per case, so index 0 is this case's box.
    host().ClearAlerts();
    (ui.*c.alert)("Something to say.", c.title);
    ASSERT_EQ(host().Alerts().size(), 1u);
    const melvio_emu::Alert& shown = host().Alerts()[0];
    EXPECT_EQ(shown.kind, Kind::MessageBox);
    EXPECT_EQ(shown.owner, 0x5150u);
    EXPECT_EQ(shown.text, "Something to say.");
    EXPECT_EQ(shown.caption, c.caption);
    EXPECT_EQ(shown.style, c.style);
  }
}

// Replies are queued in order, one per box. AlertError returns each one unchanged, including 0.
TEST_F(UiTest, AlertErrorAnswersWhatTheBoxAnswered) {
  host().QueueMessageBoxReplies({1, 2, 0});
  const MCUI ui(nullptr);
  EXPECT_EQ(ui.AlertError("a"), 1);
  EXPECT_EQ(ui.AlertError("b"), 2);
  EXPECT_EQ(ui.AlertError("c"), 0);
}

// Reply 6 maps to 0 and reply 7 to 1. Any other reply, including 0, maps to 2.
TEST_F(UiTest, AlertYesNoMapsRepliesToZeroOneTwo) {
  const struct {
    int reply;
    int answer;
  } cases[] = {{6, 0}, {7, 1}, {1, 2}, {2, 2}, {0, 2}};
  const MCUI ui(nullptr);
  for (const auto& c : cases) {
    host().QueueMessageBoxReplies({c.reply});
    EXPECT_EQ(ui.AlertYesNo("Go on?"), c.answer) << "reply " << c.reply;
  }
}

// Beep first tries style 0x30. Only a zero result makes it beep again with style 0xFFFFFFFF. The
// answer is the last attempt's result as is: 5 or 7 come back unchanged, and two zeros give 0.
TEST_F(UiTest, BeepFallsBackToSimpleBeepOnlyWhenFirstFails) {
  const struct {
    std::vector<int> results;
    std::vector<uint32_t> styles;
    BOOL answer;
  } cases[] = {
      {{1}, {0x30}, 1},
      {{5}, {0x30}, 5},
      {{0, 1}, {0x30, 0xFFFFFFFF}, 1},
      {{0, 7}, {0x30, 0xFFFFFFFF}, 7},
      {{0, 0}, {0x30, 0xFFFFFFFF}, 0},
  };
  const MCUI ui(nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.results));
    host().Reset();
    host().QueueBeepResults(c.results);
    EXPECT_EQ(ui.Beep(), c.answer);
    std::vector<uint32_t> styles;
    for (const melvio_emu::Alert& beep : host().Alerts()) {
      EXPECT_EQ(beep.kind, Kind::Beep);
      styles.push_back(beep.style);
    }
    EXPECT_EQ(styles, c.styles);
  }
}

// The host-item command runs menu item 12106 through MX_ExecuteMenuItem and returns whether the
// host accepted it. Once refused, it returns false and the executed list keeps only the earlier
// run.
TEST_F(UiTest, MenuCommandZeroExecutesHostMenuItem) {
  const MCUI ui(nullptr);
  EXPECT_TRUE(ui.MenuCommand(MCUI::MENUCMD_HOST_ITEM_12106));
  EXPECT_THAT(host().Calls(), ElementsAre(IsCall("MX_ExecuteMenuItem", {12106})));
  EXPECT_THAT(host().ExecutedMenuItems(), ElementsAre(12106));

  host().Refuse("MX_ExecuteMenuItem");
  EXPECT_FALSE(ui.MenuCommand(MCUI::MENUCMD_HOST_ITEM_12106));
  EXPECT_THAT(host().ExecutedMenuItems(), ElementsAre(12106));
}

// Values other than the host-item enumerator return false without any host call. This includes the
// raw number 12106 cast to the enum.
TEST_F(UiTest, OtherMenuCommandsCallNoHostFunction) {
  const MCUI ui(nullptr);
  for (int command : {1, -1, 12106}) {
    EXPECT_FALSE(ui.MenuCommand(static_cast<MCUI::MENU_COMMANDS>(command))) << command;
  }
  EXPECT_THAT(host().Calls(), IsEmpty());
  EXPECT_THAT(host().ExecutedMenuItems(), IsEmpty());
}

// The redraw covers the whole document from MX_GetCurQRegions (slots 1..3, measures 1..5), not the
// partial selection. It uses exactly those two host calls, in that order.
TEST_F(UiTest, RedrawDocumentRedrawsWholeDocumentNotSelection) {
  melvio_emu::Document& document = host().OpenDocument({{1, 2, 3}, 5});
  document.Select(WithPositions(Measures(2, 2, 2, 3), 512, 1023));
  const MCUI ui(nullptr);
  EXPECT_EQ(ui.RedrawDocument(), 1);
  EXPECT_THAT(host().Redraws(), ElementsAre(Measures(1, 3, 1, 5)));
  EXPECT_THAT(calledFunctions(), ElementsAre("MX_GetCurQRegions", "MX_RedrawMusic"));
}

// RedrawDocument returns 0 in three cases: no document, a refused region query (MX_RedrawMusic is
// then never asked), or a refused redraw. No case records a redraw.
TEST_F(UiTest, RedrawDocumentAnswersZeroWhenHostFails) {
  const struct {
    const char* name;
    bool documentOpen;
    const char* refused;
    bool redrawAsked;
  } cases[] = {
      {"no document", false, nullptr, false},
      {"regions refused", true, "MX_GetCurQRegions", false},
      {"redraw refused", true, "MX_RedrawMusic", true},
  };
  const MCUI ui(nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host().Reset();
    if (c.documentOpen) host().OpenDocument({{1}, 2});
    if (c.refused != nullptr) host().Refuse(c.refused);
    EXPECT_EQ(ui.RedrawDocument(), 0);
    EXPECT_EQ(host().CountCalls("MX_RedrawMusic"), c.redrawAsked ? 1u : 0u);
    EXPECT_THAT(host().Redraws(), IsEmpty());
  }
}

// Each window answer is used only when MX_GetCurrentWindowInfo succeeds. With no document or a
// refused call, page view is false, the page is 0 and the window is null, whatever the window
// state holds. The page number is reported only in page view; scroll view gives 0.
TEST_F(UiTest, WindowQuestionsTrustOnlyASuccessfulAnswer) {
  const struct {
    const char* name;
    bool documentOpen;
    bool refused;
    bool pageView;
    bool isPageView;
    int32_t page;
    uintptr_t window;
  } cases[] = {
      {"page view", true, false, true, true, 4, 0x00ABCDEF},
      {"scroll view", true, false, false, false, 0, 0x00ABCDEF},
      {"no document", false, false, true, false, 0, 0},
      {"refused", true, true, true, false, 0, 0},
  };
  const MCUI ui(nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host().Reset();
    if (c.documentOpen) host().OpenDocument({{1}, 2});
    if (c.refused) host().Refuse("MX_GetCurrentWindowInfo");
    // The same window handle and page go into every case, so differences come only from the
    // document, the refusal and the view mode.
    host().Window() = melvio_emu::WindowState{0x00ABCDEF, c.pageView, 4};
    EXPECT_EQ(ui.IsPageView(), c.isPageView);
    EXPECT_EQ(ui.GetCurrentPage(), c.page);
    EXPECT_EQ(ui.GetDocumentWindow(), Window(c.window));
  }
}

}  // namespace
