// The plug-in as its host sees it: the six exported entry points and the
// menu-item record the host asks it to fill. A host program includes this to
// call the entry points with the right types and calling convention.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostbridge/host_records.h"
#include "platform/win32.h"

#if defined(_WIN32)
#define RG_ENTRY_POINT
#else
#define RG_ENTRY_POINT __attribute__((visibility("default")))
#endif

#pragma pack(push, 2)
// Filled by MelvioExtensionEnumerate; the plug-in writes bytes 0 to 195 and
// nothing beyond, the host owns the record and its size. A text of 64
// characters or more fills its field without a terminating zero.
struct MenuItemRecord {
  char itemText[64];
  char itemDescription[64];
  char itemPath[64];  // group and item name joined by "/"
  int16_t itemWordA;
  int16_t itemWordB;
};
#pragma pack(pop)

static_assert(sizeof(MenuItemRecord) == 196);
static_assert(offsetof(MenuItemRecord, itemDescription) == 64);
static_assert(offsetof(MenuItemRecord, itemPath) == 128);
static_assert(offsetof(MenuItemRecord, itemWordA) == 192);
static_assert(offsetof(MenuItemRecord, itemWordB) == 194);

// Menu indices: only the low 16 bits of an index argument count.
inline constexpr int16_t MenuIndexSetSource = 0;
inline constexpr int16_t MenuIndexCreate = 1;

extern "C" {
// Returns the host's version unchanged, after storing it.
RG_ENTRY_POINT uint32_t WINAPI MelvioExtensionVersion(uint32_t hostVersion);
// Sets bit 0 of the host's flag word; returns 1.
RG_ENTRY_POINT int32_t WINAPI MelvioExtensionInit(void* unused, uint32_t* hostFlags);
// 1 when index 0 or 1 filled the record; 0, with nothing written, otherwise.
RG_ENTRY_POINT int32_t WINAPI MelvioExtensionEnumerate(void* unused, uint32_t menuIndex, MenuItemRecord* item);
// Runs SET SOURCE (index 0) or CREATE (any other index); 1 only when CREATE
// ran to completion.
RG_ENTRY_POINT int32_t WINAPI MelvioExtensionInvoke(HWND hostWindow, uint32_t menuIndex, QREGION* selection,
                                                    void* unused);
RG_ENTRY_POINT void WINAPI MelvioExtensionTerminate(void* unused);
// 1 = enabled, 0 = disabled.
RG_ENTRY_POINT int32_t WINAPI MelvioExtensionGetMenuStatus(uint32_t menuIndex);
}
