// POSIX stand-ins for the USER32 functions. There is no window system to show
// anything in, so an alert goes to standard error and is answered with OK.
#include <cstdio>

#include "platform/win32.h"

extern "C" {

int WINAPI MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT) {
  std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
  return IDOK;
}

BOOL WINAPI MessageBeep(UINT) { return 1; }

// No dialog exists, so there is no control to find.
HWND WINAPI GetDlgItem(HWND, int) { return nullptr; }

// The window was not visible before; that is what Windows answers for a
// window it cannot show.
BOOL WINAPI ShowWindow(HWND, int) { return 0; }
}
