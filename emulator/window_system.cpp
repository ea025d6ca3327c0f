// The emulated host process's window system. These definitions take
// precedence over the plug-in's own stand-ins, so every alert the plug-in
// raises reaches the host's record.
#include <cstdint>

#include "emulator/melvio_emulator.h"
#include "platform/win32.h"

namespace {

// Dialog controls have no real windows here: a control's handle is made from
// its dialog and item number, so a test can tell which control was meant.
HWND ControlHandle(HWND dialog, int item) {
  return reinterpret_cast<HWND>((reinterpret_cast<uintptr_t>(dialog) << 16) | static_cast<uint16_t>(item));
}

}  // namespace

extern "C" {

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  return melvio_emu::Host::Instance().ShowMessageBox(reinterpret_cast<uintptr_t>(owner), text, caption, type);
}

BOOL WINAPI MessageBeep(UINT type) { return melvio_emu::Host::Instance().Beep(type); }

HWND WINAPI GetDlgItem(HWND dialog, int item) {
  melvio_emu::Host::Instance().RecordCall(__func__, {static_cast<int64_t>(reinterpret_cast<uintptr_t>(dialog)), item},
                                          0);
  return ControlHandle(dialog, item);
}

BOOL WINAPI ShowWindow(HWND window, int command) {
  melvio_emu::Host::Instance().RecordCall(__func__, {static_cast<int64_t>(reinterpret_cast<uintptr_t>(window)), command},
                                          0);
  return 0;
}
}
