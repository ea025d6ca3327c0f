// Finding the host module and the host's version.
#pragma once

#include <cstdint>

#include "platform/win32.h"

// The record-layout version the framework is written for: the last argument
// of every host call, and what the host is assumed to run until it says
// otherwise. The major release sits in the most significant byte.
inline constexpr uint32_t TargetMelvioVersion = 0x0F000200;

// The version the running host reported through MelvioExtensionVersion.
extern uint32_t RunningMelvioVersion;

// The names the host module goes by, tried in this order.
inline constexpr const char* HostModuleNames[] = {"MELVIO.EXE", "ZODEZIR.EXE"};

void SetMelvioFrameworkVersion(uint32_t version);

// Accepted for compatibility; no minimum host version is enforced.
void SetMinRequiredVersion(uint32_t version);

// The host module among those already loaded in the process, or null. Looked
// up on the first call only: the answer, null included, holds for the life of
// the process. The plug-in never loads or releases the host module.
HINSTANCE GetMelvioHandle();
