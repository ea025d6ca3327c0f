// The emulated host's window system in WebAssembly, where the page is the
// only one: every alert the plug-in raises reaches the host's record and is
// handed on to the page, whose answer, if it gives one, is the reply.
#include <cstdint>

#include "emulator/melvio_emulator.h"
#include "platform/page_alerts.h"
#include "platform/win32.h"

extern "C" {

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  const int recorded =
      melvio_emu::Host::Instance().ShowMessageBox(reinterpret_cast<uintptr_t>(owner), text, caption, type);
  return ShowAlertOnPage(text, caption, type, recorded);
}

BOOL WINAPI MessageBeep(UINT type) { return melvio_emu::Host::Instance().Beep(type); }

HWND WINAPI GetDlgItem(HWND dialog, int item) {
  return reinterpret_cast<HWND>(melvio_emu::Host::Instance().DialogItem(reinterpret_cast<uintptr_t>(dialog), item));
}

BOOL WINAPI ShowWindow(HWND window, int command) {
  return melvio_emu::Host::Instance().ShowControl(reinterpret_cast<uintptr_t>(window), command);
}
}
