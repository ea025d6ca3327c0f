// Host calls as one line of text each, so that a whole call log compares at
// once and a mismatch shows which call differs.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "emulator/melvio_emulator.h"

inline int64_t AddressOf(const void* pointer) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(pointer)); }

inline std::string CallText(const std::string& function, const std::vector<int64_t>& arguments, uint32_t version) {
  std::string text = function + "(";
  for (size_t i = 0; i < arguments.size(); ++i) text += (i == 0 ? "" : ", ") + std::to_string(arguments[i]);
  char versionText[16];
  std::snprintf(versionText, sizeof versionText, "%08" PRIX32, version);
  return text + ") ver " + versionText;
}

inline std::vector<std::string> CallLog(const melvio_emu::Host& host) {
  std::vector<std::string> log;
  for (const melvio_emu::HostCall& call : host.Calls())
    log.push_back(CallText(call.function, call.arguments, call.version));
  return log;
}
