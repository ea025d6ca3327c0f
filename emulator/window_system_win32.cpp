// The emulated host's window system on Windows. A module calls USER32
// through its import table; the host points the module's entries for the
// alert and window functions at its own, so that every alert the plug-in
// raises reaches the host's record (and no window is needed to run).
#include <cstdint>
#include <cstring>

#include "emulator/host.h"
#include "platform/win32.h"

namespace {

int WINAPI RecordedMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  return melvio_emu::Host::Instance().ShowMessageBox(reinterpret_cast<uintptr_t>(owner), text, caption, type);
}

BOOL WINAPI RecordedMessageBeep(UINT type) { return melvio_emu::Host::Instance().Beep(type); }

HWND WINAPI RecordedGetDlgItem(HWND dialog, int item) {
  return reinterpret_cast<HWND>(melvio_emu::Host::Instance().DialogItem(reinterpret_cast<uintptr_t>(dialog), item));
}

BOOL WINAPI RecordedShowWindow(HWND window, int command) {
  return melvio_emu::Host::Instance().ShowControl(reinterpret_cast<uintptr_t>(window), command);
}

struct Replacement {
  const char* name;
  void* function;
};

const Replacement Replacements[] = {
    {"MessageBoxA", reinterpret_cast<void*>(&RecordedMessageBox)},
    {"MessageBeep", reinterpret_cast<void*>(&RecordedMessageBeep)},
    {"GetDlgItem", reinterpret_cast<void*>(&RecordedGetDlgItem)},
    {"ShowWindow", reinterpret_cast<void*>(&RecordedShowWindow)},
};

template <typename T>
T* At(HMODULE module, DWORD offset) {
  return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(module) + offset);
}

bool Replace(ULONG_PTR* slot, void* function) {
  DWORD protection = 0;
  if (VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection) == 0) return false;
  *slot = reinterpret_cast<ULONG_PTR>(function);
  VirtualProtect(slot, sizeof *slot, protection, &protection);
  return true;
}

}  // namespace

namespace melvio_emu {

int HookWindowSystem(HMODULE module) {
  if (module == nullptr) return 0;
  const auto* dos = At<IMAGE_DOS_HEADER>(module, 0);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return 0;
  const auto* nt = At<IMAGE_NT_HEADERS>(module, static_cast<DWORD>(dos->e_lfanew));
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return 0;
  int replaced = 0;
  for (auto* library = At<IMAGE_IMPORT_DESCRIPTOR>(module, imports.VirtualAddress); library->Name != 0; ++library) {
    if (_stricmp(At<char>(module, library->Name), "USER32.dll") != 0) continue;
    // The names are in the original table, the addresses the loader bound
    // in the other; both run in step.
    auto* names = At<IMAGE_THUNK_DATA>(module, library->OriginalFirstThunk);
    auto* bound = At<IMAGE_THUNK_DATA>(module, library->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++bound) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const char* name = At<IMAGE_IMPORT_BY_NAME>(module, static_cast<DWORD>(names->u1.AddressOfData))->Name;
      for (const Replacement& replacement : Replacements) {
        if (std::strcmp(name, replacement.name) == 0 && Replace(&bound->u1.Function, replacement.function)) ++replaced;
      }
    }
  }
  return replaced;
}

}  // namespace melvio_emu
