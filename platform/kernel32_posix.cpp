// POSIX stand-ins for the KERNEL32 functions that find the host and its
// functions.
#include <dlfcn.h>

#include "platform/win32.h"

extern "C" {

// Only a module that is already loaded counts; the plug-in must never load
// its host itself. glibc matches a bare name against the sonames of the
// loaded objects, which is how a host on POSIX is recognised.
HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
  if (moduleName == nullptr) return nullptr;
  return static_cast<HMODULE>(dlopen(moduleName, RTLD_LAZY | RTLD_NOLOAD));
}

// dlsym treats a null handle as "search everything", where Windows fails;
// keep the Windows answer so that a missing host binds nothing.
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
  if (module == nullptr || procName == nullptr) return nullptr;
  return reinterpret_cast<FARPROC>(dlsym(module, procName));
}
}
