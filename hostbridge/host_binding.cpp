/*
 * Keeps the running host version, which stays the target until the host reports one, and finds the
 * host module once per process.
 */
#include "hostbridge/host_binding.h"

uint32_t RunningMelvioVersion = TargetMelvioVersion;

void SetMelvioFrameworkVersion(uint32_t version) { RunningMelvioVersion = version; }

void SetMinRequiredVersion(uint32_t) {}

HINSTANCE GetMelvioHandle() {
  static HINSTANCE hMelvio = nullptr;
  static bool lookedUp = false;
  if (!lookedUp) {
    for (const char* name : HostModuleNames) {
      hMelvio = GetModuleHandleA(name);
      if (hMelvio != nullptr) break;
    }
    lookedUp = true;
  }
  return hMelvio;
}
