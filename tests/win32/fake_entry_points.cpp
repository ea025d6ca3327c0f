// Six functions under the entry points' names and calling convention, for
// modules built wrongly on purpose: the header check must refuse them.
#include <cstdint>
#include <string>

#include "plugin/extension_interface.h"

namespace {
// Uses the C++ runtime, so that a module linked against its DLL imports it.
int32_t Length(const char* text) { return static_cast<int32_t>(std::string(text).size()); }
}  // namespace

extern "C" {
uint32_t WINAPI MelvioExtensionVersion(uint32_t hostVersion) { return hostVersion; }
int32_t WINAPI MelvioExtensionInit(void*, uint32_t*) { return Length("init"); }
int32_t WINAPI MelvioExtensionEnumerate(void*, uint32_t, MenuItemRecord*) { return 0; }
int32_t WINAPI MelvioExtensionInvoke(HWND, uint32_t, QREGION*, void*) { return 0; }
void WINAPI MelvioExtensionTerminate(void*) {}
int32_t WINAPI MelvioExtensionGetMenuStatus(uint32_t) { return 0; }
}
