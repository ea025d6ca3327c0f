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
// a word is a 32-bit number or a pointer or handle. Parameters the plug-in
// gives no meaning of its own are named by their position, and such a word
// is an untyped pointer, wide enough for a number as well; a word result of
// no known meaning is a 32-bit number.
//
// Only the first 63 rows, up to MX_SetDlgString, may have NO_FALLBACK; from
// MX_SetCurQRegion on, a host may lack any function, and each row says what
// stands in for it.
#pragma once

#include <cstdint>

#include "hostbridge/host_records.h"
#include "platform/win32.h"

// Host records only passed through here; their layouts come with the code
// that reads them.
struct QXTGF2005a;
// Appears in one row only, MX_SelectNote, as a pointer to a single entry followed by an int16_t
// and the version. That row comes before MX_SetCurQRegion and is marked NO_FALLBACK, so if the
// host lacks it the thunk answers 0 instead of calling anything. A pointer needs no complete type,
// so this header does not need hostbridge/entry_frames.h. Code that reads the entry's notes or
// flags must include that header, which holds the two-byte-packed, 146-byte layout and its offset
// checks.
struct QXENTRY;
// Used only by MX_GetTGFEntryMetrics, whose row passes a loaded frame, a pointer of this type, a
// QMeasureMetrics pointer and an int16_t. The later rows MX_GetEntryMetrics2009a,
// MX_GetTGFEntryMetrics2009a and MX_GetMeasureMetrics take plain void* where this row is typed, so
// the compiler checks the record type only for MX_GetTGFEntryMetrics. That row is marked
// NO_FALLBACK and is among the first 63 rows, so an unbound call answers the failure value 0,
// which callers must check before reading the record.
struct QEntryMetrics;
// Named only as the third record of MX_GetTGFEntryMetrics. MX_FreeEntryMetrics and
// MX_FreeMeasureMetrics are procedures taking void*, so nothing in the table ties either of them
// to this type or to QEntryMetrics. Because they are procedures, they simply return when the host
// lacks them, so a completed freeing call does not show that the host released anything.
struct QMeasureMetrics;

// Laid out by hand: the formatter takes a pointer parameter in a row for a
// product.
// clang-format off
#define RG_HOST_FUNCTIONS(HOST_FUNCTION, HOST_PROCEDURE, SPECIAL_FUNCTION, SPECIAL_PROCEDURE)                          \
  HOST_FUNCTION(int16_t, MX_GetMaxLayers, (uint32_t ver), 4)                                                           \
  SPECIAL_FUNCTION(QXTGF2005a*, MX_LoadTGF,                                                                            \
                   (uint16_t first, int16_t slot, int16_t measure, int16_t layer, int16_t mode, uint32_t ver),         \
                   NO_FALLBACK)                                                                                        \
  SPECIAL_FUNCTION(int16_t, MX_InsertQXENTRY, (QXTGF2005a* frame, int16_t index, int16_t count, uint32_t ver),         \
                   NO_FALLBACK)                                                                                        \
  SPECIAL_FUNCTION(int16_t, MX_DeleteQXENTRY, (QXTGF2005a* frame, int16_t index, int16_t count, uint32_t ver),         \
                   NO_FALLBACK)                                                                                        \
  SPECIAL_FUNCTION(int16_t, MX_SaveTGF, (QXTGF2005a* frame, uint32_t ver), NO_FALLBACK)                                \
  SPECIAL_FUNCTION(int32_t, MX_FreeTGF, (QXTGF2005a* frame, uint32_t ver), NO_FALLBACK)                                \
  HOST_FUNCTION(int16_t, MX_RebeamRegion, (void* arg1, void* arg2, uint32_t ver), NO_FALLBACK)                         \
  HOST_FUNCTION(int16_t, MX_RebarRegion,                                                                               \
                (void* arg1, uint16_t arg2, int16_t arg3, int16_t arg4, int16_t arg5, uint32_t ver), NO_FALLBACK)      \
  HOST_FUNCTION(int16_t, MX_AlertMessage,                                                                              \
                (HWND owner, uint16_t style, const char* caption, const char* text, uint32_t ver), NO_FALLBACK)        \
  SPECIAL_FUNCTION(int16_t, MX_LoadQData, (uint32_t tag, void* numbers, void* buffer, int32_t* size, uint32_t ver),    \
                   NO_FALLBACK)                                                                                        \
  SPECIAL_FUNCTION(int16_t, MX_SaveQData, (uint32_t tag, void* numbers, void* buffer, int32_t size, uint32_t ver),     \
                   NO_FALLBACK)                                                                                        \
  SPECIAL_FUNCTION(int16_t, MX_CreateQData, (uint32_t tag, void* numbers, void* buffer, int32_t size, uint32_t ver),   \
                   NO_FALLBACK)                                                                                        \
  SPECIAL_FUNCTION(int16_t, MX_DeleteQData, (uint32_t tag, void* numbers, uint32_t ver), NO_FALLBACK)                  \
  SPECIAL_FUNCTION(int16_t, MX_PreviousQData, (uint32_t tag, void* numbers, void* buffer, int32_t size, uint32_t ver), \
                   NO_FALLBACK)                                                                                        \
  SPECIAL_FUNCTION(int16_t, MX_NextQData, (uint32_t tag, void* numbers, void* buffer, int32_t size, uint32_t ver),     \
                   NO_FALLBACK)                                                                                        \
  HOST_FUNCTION(int32_t, MX_Dialog, (int16_t arg1, void* arg2, void* arg3, int16_t arg4, void* arg5, uint32_t ver),    \
                NO_FALLBACK)                                                                                           \
  HOST_FUNCTION(int32_t, MX_EndDialog, (void* arg1, uint32_t ver), NO_FALLBACK)                                        \
  HOST_FUNCTION(int32_t, MX_EnableDlgItem, (void* arg1, void* arg2, int16_t arg3, uint32_t ver), NO_FALLBACK)          \
  SPECIAL_FUNCTION(int32_t, MX_ShowHideDlgItem, (HWND dialog, int32_t item, int16_t show, uint32_t ver), NO_FALLBACK)  \
  HOST_FUNCTION(int32_t, MX_SetDlgFocus, (void* arg1, void* arg2, uint32_t ver), NO_FALLBACK)                          \
  HOST_FUNCTION(int32_t, MX_GetDlgCntlVal, (void* arg1, void* arg2, void* arg3, int16_t arg4, uint32_t ver),           \
                NO_FALLBACK)                                                                                           \
  HOST_FUNCTION(int32_t, MX_SetDlgCntlVal, (void* arg1, void* arg2, void* arg3, void* arg4, uint32_t ver),             \
                NO_FALLBACK)                                                                                           \
  HOST_FUNCTION(int16_t, MX_SlotToInst, (int16_t slot, uint16_t scope, uint32_t ver), NO_FALLBACK)                     \
  HOST_FUNCTION(int16_t, MX_InstToSlot, (int16_t staff, uint16_t scope, uint32_t ver), NO_FALLBACK)                    \
  HOST_FUNCTION(int32_t, MX_ScrollTo, (int16_t arg1, int16_t arg2, uint32_t ver), NO_FALLBACK)                         \
  HOST_FUNCTION(int32_t, MX_Playback, (int16_t arg1, int16_t arg2, int16_t arg3, uint16_t arg4, uint32_t ver),         \
                NO_FALLBACK)                                                                                           \
  HOST_FUNCTION(int16_t, MX_ListenToMidi, (void* arg1, void* arg2, uint32_t ver), NO_FALLBACK)                         \
  HOST_FUNCTION(int16_t, MX_FontNameToNum, (void* arg1, uint32_t ver), NO_FALLBACK)                                    \
  HOST_FUNCTION(int16_t, MX_FontNumToName, (int16_t font, char* name, uint32_t ver), NO_FALLBACK)                      \
  HOST_FUNCTION(int16_t, MX_GetCurQRegions,                                                                            \
                (void* reserved, QREGION* selection, QREGION* wholeDocument, uint32_t ver), NO_FALLBACK)               \
  HOST_FUNCTION(int32_t, MX_RedrawMusic, (const QREGION* region, uint32_t ver), NO_FALLBACK)                           \
  HOST_FUNCTION(int16_t, MX_CopyMidi, (void* arg1, void* arg2, void* arg3, uint32_t ver), NO_FALLBACK)                 \
  HOST_FUNCTION(int16_t, MX_PasteMidi, (void* arg1, void* arg2, void* arg3, uint32_t ver), NO_FALLBACK)                \
  HOST_FUNCTION(int16_t, MX_NoteToMidi, (void* arg1, int16_t arg2, uint32_t ver), NO_FALLBACK)                         \
  HOST_FUNCTION(int32_t, MX_NoteMover,                                                                                 \
                (void* arg1, void* arg2, int16_t arg3, int16_t arg4, int16_t arg5, uint32_t ver), NO_FALLBACK)         \
  HOST_FUNCTION(int16_t, MX_GetKeySig, (int16_t arg1, int16_t arg2, int16_t arg3, void* arg4, uint32_t ver),           \
                NO_FALLBACK)                                                                                           \
  HOST_FUNCTION(int32_t, MX_SelectNote, (QXENTRY* entry, int16_t arg2, uint32_t ver), NO_FALLBACK)                     \
  HOST_FUNCTION(int32_t, MX_SetTimer, (void* arg1, int16_t arg2, void* arg3, uint32_t ver), NO_FALLBACK)               \
  HOST_PROCEDURE(MX_KillTimer, (void* arg1, int16_t arg2, uint32_t ver))                                               \
  HOST_FUNCTION(int32_t, MX_GetDlgItemUser, (void* arg1, void* arg2, int16_t arg3, void* arg4, uint32_t ver),          \
                NO_FALLBACK)                                                                                           \
  HOST_FUNCTION(int32_t, MX_SetDlgItemUser, (void* arg1, void* arg2, int16_t arg3, double arg4, uint32_t ver),         \
                NO_FALLBACK)                                                                                           \
  HOST_FUNCTION(int32_t, MX_MidiNoteToString, (int16_t arg1, void* arg2, int16_t arg3, int16_t arg4, uint32_t ver),    \
                NO_FALLBACK)                                                                                           \
  HOST_FUNCTION(int16_t, MX_StringToMidiNote, (void* arg1, uint32_t ver), NO_FALLBACK)                                 \
  HOST_FUNCTION(int32_t, MX_GetSyllable, (void* arg1, void* arg2, void* arg3, void* arg4, uint32_t ver), NO_FALLBACK)  \
  HOST_FUNCTION(int16_t, MX_SyllableInfo,                                                                              \
                (void* arg1, int16_t arg2, int16_t arg3, void* arg4, int16_t arg5, void* arg6, void* arg7, void* arg8, \
                 void* arg9, uint32_t ver),                                                                            \
                NO_FALLBACK)                                                                                           \
  HOST_FUNCTION(int32_t, MX_ParseCaretCommand, (void* arg1, void* arg2, void* arg3, void* arg4, uint32_t ver),         \
                NO_FALLBACK)                                                                                           \
  HOST_FUNCTION(int32_t, MX_UpdateLayout, (int16_t page, int16_t flag, uint32_t ver), NO_FALLBACK)                     \
  HOST_FUNCTION(int16_t, MX_GetEntryMetrics,                                                                           \
                (int16_t arg1, int16_t arg2, void* arg3, void* arg4, void* arg5, int16_t arg6, uint32_t ver),          \
                NO_FALLBACK)                                                                                           \
  HOST_FUNCTION(int16_t, MX_GetTGFEntryMetrics,                                                                        \
                (QXTGF2005a* frame, QEntryMetrics* entryMetrics, QMeasureMetrics* measureMetrics, int16_t arg4,        \
                 uint32_t ver),                                                                                        \
                NO_FALLBACK)                                                                                           \
  HOST_FUNCTION(int16_t, MX_FontDialog,                                                                                \
                (void* arg1, void* arg2, void* arg3, int16_t arg4, int16_t arg5, uint32_t ver), NO_FALLBACK)           \
  HOST_FUNCTION(int16_t, MX_SymbolDialog, (void* arg1, void* arg2, void* arg3, uint32_t ver), NO_FALLBACK)             \
  HOST_FUNCTION(int16_t, MX_SelectionDialog, (void* arg1, int16_t arg2, void* arg3, void* arg4, uint32_t ver),         \
                NO_FALLBACK)                                                                                           \
  HOST_FUNCTION(int32_t, MX_GetMeasureDuration, (int16_t staff, int16_t measure, uint32_t ver), NO_FALLBACK)           \
  HOST_FUNCTION(int32_t, MX_GetTGFDuration, (QXTGF2005a* frame, uint32_t ver), NO_FALLBACK)                            \
  SPECIAL_FUNCTION(int32_t, MX_ReduceEntries, (QXTGF2005a* frame, uint32_t ver), NO_FALLBACK)                          \
  SPECIAL_FUNCTION(int32_t, MX_StartMassEdit, (void* arg1, void* arg2, uint32_t ver), NO_FALLBACK)                     \
  SPECIAL_FUNCTION(int32_t, MX_EndMassEdit, (void* arg1, int16_t arg2, uint32_t ver), NO_FALLBACK)                     \
  HOST_FUNCTION(int16_t, MX_MassEditProgress,                                                                          \
                (void* arg1, int16_t arg2, int16_t arg3, int16_t arg4, int16_t arg5, uint32_t ver), NO_FALLBACK)       \
  HOST_FUNCTION(int16_t, MX_GetShowLayer, (int16_t layer, uint32_t ver), NO_FALLBACK)                                  \
  HOST_FUNCTION(int32_t, MX_GetDlgItemVal, (void* arg1, void* arg2, int16_t arg3, uint32_t ver), NO_FALLBACK)          \
  HOST_FUNCTION(int32_t, MX_SetDlgItemVal, (void* arg1, void* arg2, int16_t arg3, void* arg4, uint32_t ver),           \
                NO_FALLBACK)                                                                                           \
  HOST_FUNCTION(int32_t, MX_GetDlgString, (void* arg1, void* arg2, void* arg3, int16_t arg4, uint32_t ver),            \
                NO_FALLBACK)                                                                                           \
  HOST_FUNCTION(int32_t, MX_SetDlgString, (void* arg1, void* arg2, void* arg3, uint32_t ver), NO_FALLBACK)             \
  HOST_PROCEDURE(MX_SetCurQRegion, (const QREGION* region, uint32_t ver))                                              \
  HOST_FUNCTION(int16_t, MX_SetCurrentQuorinDocument, (int16_t document, uint32_t ver), 0)                             \
  HOST_FUNCTION(int16_t, MX_GetCurrentQuorinDocument, (uint32_t ver), 0)                                               \
  HOST_FUNCTION(int16_t, MX_GetNextQuorinDocument, (int16_t document, uint32_t ver), 0)                                \
  HOST_FUNCTION(int16_t, MX_GetMelvioPath, (void* arg1, void* arg2, uint32_t ver), 0)                                  \
  HOST_FUNCTION(int16_t, MX_GetGraphicPath, (void* arg1, void* arg2, void* arg3, void* arg4, uint32_t ver), 0)         \
  HOST_FUNCTION(int16_t, MX_CreateGraphic,                                                                             \
                (void* arg1, int16_t arg2, void* arg3, void* arg4, void* arg5, void* arg6, uint32_t ver), 0)           \
  SPECIAL_FUNCTION(int32_t, MX_StartMelvioEdit, (const char* editName, uint32_t ver), 0)                               \
  SPECIAL_FUNCTION(int16_t, MX_EndMelvioEdit, (uint32_t ver), 0)                                                       \
  SPECIAL_PROCEDURE(MX_CancelMelvioEdit, (uint32_t ver))                                                               \
  HOST_FUNCTION(int16_t, MX_GetDocumentPath, (int16_t document, char* path, uint32_t ver), 0)                          \
  HOST_FUNCTION(int16_t, MX_SelectExpressionDialog, (void* arg1, void* arg2, void* arg3, void* arg4, uint32_t ver), 0) \
  HOST_FUNCTION(int16_t, MX_MassMover, (void* arg1, void* arg2, uint32_t ver), 0)                                      \
  HOST_PROCEDURE(MX_RebuildMenuSystem, (uint16_t arg1, uint32_t ver))                                                  \
  HOST_FUNCTION(int16_t, MX_EnableBusyDetection, (int16_t arg1, uint32_t ver), 0)                                      \
  HOST_FUNCTION(int16_t, MX_ExecuteMenuItem, (int32_t menuItem, uint32_t ver), 0)                                      \
  SPECIAL_FUNCTION(int16_t, MX_AnalyzeChord, (void* arg1, void* arg2, void* arg3, uint32_t ver), 0)                    \
  HOST_FUNCTION(int16_t, MX_InsertMeasures, (int16_t arg1, int16_t arg2, int16_t arg3, uint32_t ver), 0)               \
  HOST_FUNCTION(int16_t, MX_DeleteMeasures, (int16_t arg1, int16_t arg2, int16_t arg3, uint32_t ver), 0)               \
  HOST_FUNCTION(int16_t, MX_NewQuorinDocument, (uint32_t ver), 0)                                                      \
  HOST_FUNCTION(int16_t, MX_CloseQuorinDocument, (int16_t arg1, uint32_t ver), 0)                                      \
  HOST_FUNCTION(int16_t, MX_IsQuorinDocumentDirty, (int16_t arg1, uint32_t ver), 0)                                    \
  HOST_PROCEDURE(MX_SetQuorinDocumentDirty, (int16_t arg1, int16_t arg2, uint32_t ver))                                \
  HOST_PROCEDURE(MX_GetPrintSettings, (void* arg1, uint32_t ver))                                                      \
  HOST_FUNCTION(int16_t, MX_PrintCurrentDocument, (void* arg1, uint32_t ver), 0)                                       \
  HOST_FUNCTION(int16_t, MX_PrintDocument, (int16_t arg1, void* arg2, uint32_t ver), 0)                                \
  HOST_PROCEDURE(MX_PrintDocuments, (void* arg1, int16_t arg2, void* arg3, uint32_t ver))                              \
  HOST_FUNCTION(int16_t, MX_OpenDocument,                                                                              \
                (void* arg1, int16_t arg2, int16_t arg3, int16_t arg4, int16_t arg5, int16_t arg6, uint32_t ver), 0)   \
  HOST_FUNCTION(int16_t, MX_CloseCurrentDocumentWindow, (uint32_t ver), 0)                                             \
  HOST_FUNCTION(int16_t, MX_SaveDocument, (void* arg1, int16_t arg2, int16_t arg3, uint32_t ver), 0)                   \
  HOST_PROCEDURE(MX_DeleteMidiExpressions, (int16_t arg1, int16_t arg2, uint32_t ver))                                 \
  HOST_PROCEDURE(MX_DeleteTempoRecords, (int16_t arg1, uint32_t ver))                                                  \
  HOST_FUNCTION(int16_t, MX_GetWindowCount, (uint32_t ver), 0)                                                         \
  HOST_FUNCTION(int16_t, MX_GetWindowInfoList, (void* arg1, int16_t arg2, uint32_t ver), 0)                            \
  HOST_FUNCTION(int16_t, MX_GetCurrentWindowInfo, (HostWindowInfo* info, uint32_t ver), 0)                             \
  HOST_FUNCTION(int32_t, MX_GetCurrentWindow, (uint32_t ver), 0)                                                       \
  HOST_FUNCTION(int16_t, MX_SetCurrentWindow, (void* arg1, uint32_t ver), 0)                                           \
  HOST_FUNCTION(int32_t, MX_ProcessMidiData, (void* arg1, uint32_t ver), -1)                                           \
  HOST_FUNCTION(int16_t, MX_QueryV7Slot,                                                                               \
                (void* arg1, void* arg2, void* arg3, void* arg4, void* arg5, void* arg6, uint32_t ver), 0)             \
  HOST_FUNCTION(int16_t, MX_QueryAuloSlot,                                                                             \
                (void* arg1, void* arg2, void* arg3, void* arg4, void* arg5, void* arg6, void* arg7, void* arg8,       \
                 void* arg9, void* arg10, void* arg11, void* arg12, void* arg13, void* arg14, void* arg15,             \
                 void* arg16, void* arg17, void* arg18, void* arg19, uint32_t ver),                                    \
                0)                                                                                                     \
  HOST_FUNCTION(int16_t, MX_GetCurrentPartID, (uint32_t ver), -1)                                                      \
  HOST_PROCEDURE(MX_SetCurrentPartID, (int16_t part, uint32_t ver))                                                    \
  HOST_PROCEDURE(MX_SetCurrentPartInView, (int16_t arg1, uint32_t ver))                                                \
  HOST_FUNCTION(int16_t, MX_GetNextPartID, (int16_t part, uint32_t ver), -1)                                           \
  HOST_FUNCTION(const char*, MX_GetPartName, (int16_t arg1, uint32_t ver), " ")                                        \
  HOST_FUNCTION(int32_t, MX_CountParts, (uint32_t ver), -1)                                                            \
  HOST_FUNCTION(int32_t, MX_CopyCutMusic, (void* arg1, int16_t arg2, uint32_t ver), 0)                                 \
  HOST_FUNCTION(uint8_t, MX_InsertMergeMusic, (void* arg1, void* arg2, uint8_t arg3, uint32_t ver), 0)                 \
  HOST_FUNCTION(uint8_t, MX_DisposeMelClipFileToken, (void* arg1, uint32_t ver), 0)                                    \
  HOST_FUNCTION(uint8_t, MX_SetDefaultMusicFont, (int16_t arg1, int16_t arg2, uint16_t arg3, uint32_t ver), 0)         \
  HOST_PROCEDURE(MX_OpenHelpItem, (void* arg1, uint32_t ver))                                                          \
  HOST_FUNCTION(int32_t, MX_GetTextEncoding, (uint32_t ver), -2)                                                       \
  HOST_PROCEDURE(MX_GetVRPParts, (void* arg1, uint32_t ver))                                                           \
  HOST_FUNCTION(int16_t, MX_GetPlaybackSystem, (uint32_t ver), -1)                                                     \
  HOST_FUNCTION(int16_t, MX_AutoRehearsalInsert,                                                                       \
                (int16_t arg1, int16_t arg2, int16_t arg3, void* arg4, int16_t arg5, uint32_t ver), 0)                 \
  HOST_FUNCTION(int16_t, MX_GetPercMapRefData, (uint16_t arg1, void* arg2, void* arg3, int16_t arg4, uint32_t ver), 0) \
  HOST_FUNCTION(uint16_t, MX_CreatePercMapRefData, (void* arg1, void* arg2, uint32_t ver), 0)                          \
  HOST_FUNCTION(int16_t, MX_GetEntryMetrics2009a,                                                                      \
                (int16_t arg1, int16_t arg2, void* arg3, void* arg4, void* arg5, int16_t arg6, uint32_t ver), 0)       \
  HOST_FUNCTION(int16_t, MX_GetTGFEntryMetrics2009a, (void* arg1, void* arg2, void* arg3, int16_t arg4, uint32_t ver), \
                0)                                                                                                     \
  HOST_FUNCTION(int16_t, MX_GetMeasureMetrics, (int16_t arg1, int16_t arg2, void* arg3, int16_t arg4, uint32_t ver),   \
                0)                                                                                                     \
  HOST_PROCEDURE(MX_FreeEntryMetrics, (void* arg1, uint32_t ver))                                                      \
  HOST_PROCEDURE(MX_FreeMeasureMetrics, (void* arg1, uint32_t ver))
// clang-format on
