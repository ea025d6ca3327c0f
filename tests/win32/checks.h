// What the Windows test programs share: checks that report and count their
// failures (the programs run under Wine without a test framework), and
// binding an entry point to its type.
#pragma once

#include <cstdio>
#include <string>

#include "platform/win32.h"

namespace win32_checks {

inline int failures = 0;

inline void Check(bool holds, const std::string& what) {
  if (holds) return;
  std::printf("FAILED: %s\n", what.c_str());
  ++failures;
}

// By name, or by ordinal with MAKEINTRESOURCEA; null when it is missing.
template <typename Function>
Function Bound(HMODULE module, LPCSTR name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The program's exit status, after saying how it went.
inline int Finish() {
  std::printf("%s\n", failures == 0 ? "all checks passed" : "checks failed");
  return failures == 0 ? 0 : 1;
}

}  // namespace win32_checks
