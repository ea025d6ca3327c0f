// The emulated host process's window system. These definitions take
// precedence over the plug-in's own stand-ins, so every alert the plug-in
// raises reaches the host's record.
#include <cstdint>

#include "emulator/host.h"
#include "platform/win32.h"

extern "C" {

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  return melvio_emu::Host::Instance().ShowMessageBox(reinterpret_cast<uintptr_t>(owner), text, caption, type);
}

BOOL WINAPI MessageBeep(UINT type) { return melvio_emu::Host::Instance().Beep(type); }

HWND WINAPI GetDlgItem(HWND dialog, int item) {
  return reinterpret_cast<HWND>(melvio_emu::Host::Instance().DialogItem(reinterpret_cast<uintptr_t>(dialog), item));
}

BOOL WINAPI ShowWindow(HWND window, int command) {
  return melvio_emu::Host::Instance().ShowControl(reinterpret_cast<uintptr_t>(window), command);
}
}
