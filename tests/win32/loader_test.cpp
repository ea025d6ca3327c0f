// rhythmgraft.dll in a Windows loader (Wine on our machines), in a process
// that is no host: it exports no host functions and is not named MELVIO.EXE
// or ZODEZIR.EXE. The module must load, bind by name and by ordinal, show its
// menu, clean the stack after each entry point, and run both commands without
// a host, the bridge falling back for every host function, without crashing.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "plugin/extension_interface.h"
#include "tests/win32/checks.h"

namespace {

using win32_checks::Bound;
using win32_checks::Check;

using VersionFunction = uint32_t(WINAPI*)(uint32_t);
using InitFunction = int32_t(WINAPI*)(void*, uint32_t*);
using EnumerateFunction = int32_t(WINAPI*)(void*, uint32_t, MenuItemRecord*);
using InvokeFunction = int32_t(WINAPI*)(HWND, uint32_t, QREGION*, void*);
using TerminateFunction = void(WINAPI*)(void*);
using GetMenuStatusFunction = int32_t(WINAPI*)(uint32_t);

struct EntryPoint {
  const char* name;
  WORD ordinal;
};
// Ordinals in alphabetical order of the names, as the host binds them.
constexpr EntryPoint EntryPoints[] = {
    {"MelvioExtensionEnumerate", 1}, {"MelvioExtensionGetMenuStatus", 2}, {"MelvioExtensionInit", 3},
    {"MelvioExtensionInvoke", 4},    {"MelvioExtensionTerminate", 5},     {"MelvioExtensionVersion", 6},
};

}  // namespace

int main() {
  HMODULE module = LoadLibraryA("rhythmgraft.dll");
  if (module == nullptr) {
    std::printf("FAILED: LoadLibraryA(rhythmgraft.dll), error %lu\n", GetLastError());
    return 1;
  }

  for (const EntryPoint& entry : EntryPoints) {
    const FARPROC byName = GetProcAddress(module, entry.name);
    const FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(entry.ordinal));
    std::printf("%s: ordinal %u\n", entry.name, entry.ordinal);
    Check(byName != nullptr, "bound by name");
    Check(byName == byOrdinal, "the same function by name and by ordinal");
  }
  Check(GetProcAddress(module, "_MelvioExtensionInvoke@16") == nullptr &&
            GetProcAddress(module, "MelvioExtensionInvoke@16") == nullptr,
        "no decorated name");
  Check(GetProcAddress(module, MAKEINTRESOURCEA(7)) == nullptr, "no seventh export");

  const auto version = Bound<VersionFunction>(module, "MelvioExtensionVersion");
  const auto init = Bound<InitFunction>(module, "MelvioExtensionInit");
  const auto enumerate = Bound<EnumerateFunction>(module, "MelvioExtensionEnumerate");
  const auto invoke = Bound<InvokeFunction>(module, "MelvioExtensionInvoke");
  const auto terminate = Bound<TerminateFunction>(module, "MelvioExtensionTerminate");
  const auto menuStatus = Bound<GetMenuStatusFunction>(module, "MelvioExtensionGetMenuStatus");
  if (win32_checks::failures > 0) return 1;

  Check(version(0x0F000200) == 0x0F000200, "Version answers the host's version");
  uint32_t flags = 0x10;
  Check(init(nullptr, &flags) == 1 && flags == 0x11, "Init sets bit 0 of the host's flags");

  MenuItemRecord item{};
  Check(enumerate(nullptr, 0, &item) == 1 && std::strcmp(item.itemText, "Orvo Rhythmgraft - SET SOURCE") == 0,
        "menu item 0");
  Check(enumerate(nullptr, 1, &item) == 1 && std::strcmp(item.itemText, "Orvo Rhythmgraft - CREATE") == 0,
        "menu item 1");
  std::printf("menu: %s\n", item.itemText);
  Check(enumerate(nullptr, 2, &item) == 0, "no menu item 2");
  Check(menuStatus(1) == 0, "CREATE disabled before a source is set");

  // Each entry point removes its own arguments: were one to leave them, the
  // stack would grow by them on every call and overflow long before the end.
  for (int32_t i = 0; i < 200000; ++i) {
    enumerate(nullptr, 7, &item);
    menuStatus(0);
  }

  // Both commands with no host to bind: every host function is missing, and
  // the commands must end, refused or done, without a crash.
  QREGION selection{};
  selection.startSlot = selection.endSlot = 1;
  selection.startMeasure = selection.endMeasure = 1;
  selection.endPosition = RegionToEndOfMeasure;
  const int32_t setSource = invoke(nullptr, 0, &selection, nullptr);
  const int32_t create = invoke(nullptr, 1, &selection, nullptr);
  std::printf("without a host: SET SOURCE %d, CREATE %d\n", setSource, create);
  Check(setSource == 0, "SET SOURCE answers 0");
  Check(create == 0 || create == 1, "CREATE answers");
  terminate(nullptr);

  Check(FreeLibrary(module) != 0, "FreeLibrary");
  return win32_checks::Finish();
}
