// The host's exported functions, one row each, in the bridge's order.
//
//   HOST_FUNCTION(Result, Name, (Parameters), Unbound)
//   HOST_PROCEDURE(Name, (Parameters))
//   SPECIAL_FUNCTION(Result, Name, (Parameters), Unbound)
//   SPECIAL_PROCEDURE(Name, (Parameters))
//
// Unbound is what the plug-in's thunk answers when the host lacks the
// function: a value, or NO_FALLBACK where the host is relied on to have it
// (the thunk then answers the failure value 0 rather than call nothing). A
// procedure has no result and simply returns when unbound. A SPECIAL row's
// thunk does more than forward and is written by hand; it reaches the host
// through the plain binding under the same name in namespace host_export.
// The last parameter of every function is the caller's record-layout version.
//
// The host exports these with C linkage and the default C calling convention;
// a word is a 32-bit number or a pointer or handle.
#pragma once

#include <cstdint>

#include "hostbridge/host_records.h"
#include "platform/win32.h"

#define RG_HOST_FUNCTIONS(HOST_FUNCTION, HOST_PROCEDURE, SPECIAL_FUNCTION, SPECIAL_PROCEDURE)                                                     \
  HOST_FUNCTION(int16_t, MX_GetMaxLayers, (uint32_t ver), 4)                                                  \
  HOST_FUNCTION(int16_t, MX_AlertMessage,                                                                     \
                (HWND owner, uint16_t style, const char* caption, const char* text, uint32_t ver), NO_FALLBACK) \
  SPECIAL_FUNCTION(int16_t, MX_LoadQData, (uint32_t tag, void* numbers, void* buffer, int32_t* size, uint32_t ver), \
                   NO_FALLBACK)                                                                                \
  SPECIAL_FUNCTION(int16_t, MX_SaveQData, (uint32_t tag, void* numbers, void* buffer, int32_t size, uint32_t ver),  \
                   NO_FALLBACK)                                                                                \
  SPECIAL_FUNCTION(int16_t, MX_CreateQData, (uint32_t tag, void* numbers, void* buffer, int32_t size, uint32_t ver), \
                   NO_FALLBACK)                                                                                \
  SPECIAL_FUNCTION(int16_t, MX_DeleteQData, (uint32_t tag, void* numbers, uint32_t ver), NO_FALLBACK)           \
  SPECIAL_FUNCTION(int16_t, MX_PreviousQData,                                                                  \
                   (uint32_t tag, void* numbers, void* buffer, int32_t size, uint32_t ver), NO_FALLBACK)       \
  SPECIAL_FUNCTION(int16_t, MX_NextQData, (uint32_t tag, void* numbers, void* buffer, int32_t size, uint32_t ver), \
                   NO_FALLBACK)                                                                                \
  HOST_FUNCTION(int16_t, MX_SlotToInst, (int16_t slot, uint16_t scope, uint32_t ver), NO_FALLBACK)            \
  HOST_FUNCTION(int16_t, MX_InstToSlot, (int16_t staff, uint16_t scope, uint32_t ver), NO_FALLBACK)           \
  HOST_FUNCTION(int16_t, MX_GetCurQRegions,                                                                   \
                (void* reserved, QREGION* selection, QREGION* wholeDocument, uint32_t ver), NO_FALLBACK)      \
  HOST_FUNCTION(int32_t, MX_RedrawMusic, (const QREGION* region, uint32_t ver), NO_FALLBACK)                  \
  HOST_FUNCTION(int32_t, MX_GetMeasureDuration, (int16_t staff, int16_t measure, uint32_t ver), NO_FALLBACK)  \
  HOST_PROCEDURE(MX_SetCurQRegion, (const QREGION* region, uint32_t ver))                                     \
  HOST_FUNCTION(int16_t, MX_SetCurrentQuorinDocument, (int16_t document, uint32_t ver), 0)                    \
  HOST_FUNCTION(int16_t, MX_GetCurrentQuorinDocument, (uint32_t ver), 0)                                      \
  HOST_FUNCTION(int16_t, MX_GetNextQuorinDocument, (int16_t document, uint32_t ver), 0)                       \
  HOST_FUNCTION(int16_t, MX_ExecuteMenuItem, (int32_t menuItem, uint32_t ver), 0)                             \
  HOST_FUNCTION(int16_t, MX_GetCurrentWindowInfo, (HostWindowInfo * info, uint32_t ver), 0)
