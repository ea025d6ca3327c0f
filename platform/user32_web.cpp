// WebAssembly stand-ins for the USER32 functions. The page is the only window
// system: an alert is handed to it. They are weak, so that a host linked into
// the same program, whose window system records what the plug-in shows,
// takes their place, as a host's own definitions do on POSIX.
#include "platform/page_alerts.h"
#include "platform/win32.h"

extern "C" {

__attribute__((weak)) int WINAPI MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
  return ShowAlertOnPage(text, caption, type, IDOK);
}

__attribute__((weak)) BOOL WINAPI MessageBeep(UINT) { return 1; }

// No dialog exists, so there is no control to find.
__attribute__((weak)) HWND WINAPI GetDlgItem(HWND, int) { return nullptr; }

// The window was not visible before; that is what Windows answers for a
// window it cannot show.
__attribute__((weak)) BOOL WINAPI ShowWindow(HWND, int) { return 0; }
}
