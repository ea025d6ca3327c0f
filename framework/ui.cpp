/*
 * Wraps host window queries, the host's one menu command, document redraw, and Win32 message boxes
 * and beeps for the plug-in. Every window query goes through QueryWindowInfo, which zeroes the
 * record before the host fills it. The alerts share ShowMessageBox, which uses a per-kind default
 * title when the caller passes none.
 */
#include "framework/score.h"
#include "hostbridge/host_functions.h"

namespace {

// The host's own number for the one menu command the framework offers.
constexpr int32_t HostMenuItem12106 = 12106;

// The host fills the record. It is cleared first, so that nothing of the
// stack reaches the host and a field the host leaves alone reads as 0.
bool QueryWindowInfo(HostWindowInfo& info) {
  info = HostWindowInfo{};
  return MX_GetCurrentWindowInfo(&info, TargetMelvioVersion) != 0;
}

}  // namespace

int MCUI::ShowMessageBox(const char* text, const char* title, const char* defaultTitle, UINT style) const {
  return MessageBoxA(ownerWindow_, text, title != nullptr ? title : defaultTitle, style);
}

int MCUI::AlertError(const char* text, const char* title) const {
  return ShowMessageBox(text, title, "Error", MB_OK | MB_ICONERROR);
}

int MCUI::AlertYesNo(const char* text, const char* title) const {
  // IDYES maps to 0 and IDNO to 1; anything else, including the 0 that MessageBoxA returns on
  // failure, maps to 2.
  switch (ShowMessageBox(text, title, "Error", MB_YESNO)) {
    case IDYES:
      return 0;
    case IDNO:
      return 1;
    default:
      return 2;
  }
}

int MCUI::AlertNeutral(const char* text, const char* title) const { return ShowMessageBox(text, title, "", MB_OK); }

int MCUI::AlertInfo(const char* text, const char* title) const {
  return ShowMessageBox(text, title, "Information", MB_OK | MB_ICONINFORMATION);
}

BOOL MCUI::Beep() const {
  const BOOL result = MessageBeep(MB_ICONEXCLAMATION);
  // If the exclamation sound cannot be played, the simple beep is tried and its result returned
  // instead.
  return result != 0 ? result : MessageBeep(MB_SIMPLE_BEEP);
}

bool MCUI::MenuCommand(MENU_COMMANDS command) const {
  if (command != MENUCMD_HOST_ITEM_12106) return false;
  return MX_ExecuteMenuItem(HostMenuItem12106, TargetMelvioVersion) != 0;
}

int32_t MCUI::RedrawDocument() const {
  QREGION selection{};
  QREGION wholeDocument{};
  // Only the whole-document region is redrawn; if the host does not supply both regions, 0 is
  // returned and nothing is redrawn.
  if (!LoadHostRegions(selection, wholeDocument)) return 0;
  return MX_RedrawMusic(&wholeDocument, TargetMelvioVersion);
}

bool MCUI::IsPageView() const {
  HostWindowInfo info;
  return QueryWindowInfo(info) && info.pageView != 0;
}

int32_t MCUI::GetCurrentPage() const {
  HostWindowInfo info;
  return QueryWindowInfo(info) && info.pageView != 0 ? info.currentPage : 0;
}

HWND MCUI::GetDocumentWindow() const {
  HostWindowInfo info;
  if (!QueryWindowInfo(info)) return nullptr;
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(info.documentWindow));
}
