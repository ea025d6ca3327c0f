// Modules linked into one WebAssembly program. There is no loader there: the
// plug-in and its host are parts of the same module, so each part lists its
// exports by name and registers itself, and GetModuleHandleA and
// GetProcAddress answer from these lists as a loader would from its modules.
#pragma once

#include <cstddef>

#include "platform/win32.h"

struct LinkedExport {
  const char* name;
  FARPROC address;
};

struct LinkedModule {
  const char* name;
  const LinkedExport* exports;
  size_t count;
};

// Makes the module findable by its name from now on; returns true, so that a
// part can register itself in the initialiser of a constant.
bool RegisterLinkedModule(const LinkedModule& module);

// A function pointer as an export's address; the caller casts it back to the
// function's own type before calling, as with any GetProcAddress result.
template <typename Function>
FARPROC LinkedAddress(Function* function) {
  return reinterpret_cast<FARPROC>(function);
}
