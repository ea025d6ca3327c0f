// WebAssembly stand-ins for the KERNEL32 functions that find the host and its
// functions: the "loaded modules" are the parts of the program that
// registered themselves (platform/linked_modules.h).
#include <strings.h>

#include <cstring>
#include <vector>

#include "platform/linked_modules.h"

namespace {

// Built on first use: parts register from their static initialisers, in an
// order nothing fixes.
std::vector<LinkedModule>& Modules() {
  static std::vector<LinkedModule> modules;
  return modules;
}

}  // namespace

bool RegisterLinkedModule(const LinkedModule& module) {
  Modules().push_back(module);
  return true;
}

extern "C" {

// Module names compare as on Windows, whatever their case.
HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
  if (moduleName == nullptr) return nullptr;
  for (LinkedModule& module : Modules()) {
    if (strcasecmp(module.name, moduleName) == 0) return reinterpret_cast<HMODULE>(&module);
  }
  return nullptr;
}

// Export names compare exactly, as on Windows.
FARPROC WINAPI GetProcAddress(HMODULE handle, LPCSTR procName) {
  if (handle == nullptr || procName == nullptr) return nullptr;
  const auto* module = reinterpret_cast<const LinkedModule*>(handle);
  for (size_t i = 0; i < module->count; ++i) {
    if (std::strcmp(module->exports[i].name, procName) == 0) return module->exports[i].address;
  }
  return nullptr;
}
}
