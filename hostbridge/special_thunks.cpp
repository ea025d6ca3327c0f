// The thunks that do more than forward: the dialog-control fallback, the
// chord-analysis version floor and the edit-depth counters, with the start
// of an edit that a refusal does not count.
#include <cstdint>

#include "hostbridge/host_functions.h"

int32_t MassEditDepth = 0;
int32_t MelvioEditDepth = 0;

namespace {

// Hosts before this version are not trusted to show or hide a dialog control.
constexpr uint32_t HostShowsDialogItemsFrom = 0x0B020000;
// Chord analysis is asked for with at least this version.
constexpr uint32_t LowestChordAnalysisVersion = 0x0B000000;

}  // namespace

// Answers what the host answers, or, when the window system does the work,
// what ShowWindow answers: non-zero when the control was visible before.
int32_t MX_ShowHideDlgItem(HWND dialog, int32_t item, int16_t show, uint32_t ver) {
  const bool bound = host_export::MX_ShowHideDlgItem.Bind() != nullptr;
  if (ver >= HostShowsDialogItemsFrom && bound) return host_export::MX_ShowHideDlgItem(dialog, item, show, ver);
  return ShowWindow(GetDlgItem(dialog, item), show != 0 ? SW_SHOWNORMAL : SW_HIDE);
}

int16_t MX_AnalyzeChord(void* arg1, void* arg2, void* arg3, uint32_t ver) {
  if (ver < LowestChordAnalysisVersion) ver = LowestChordAnalysisVersion;
  return host_export::MX_AnalyzeChord(arg1, arg2, arg3, ver);
}

int32_t MX_StartMassEdit(void* arg1, void* arg2, uint32_t ver) {
  ++MassEditDepth;
  return host_export::MX_StartMassEdit(arg1, arg2, ver);
}

int32_t MX_EndMassEdit(void* arg1, int16_t arg2, uint32_t ver) {
  --MassEditDepth;
  return host_export::MX_EndMassEdit(arg1, arg2, ver);
}

// The count follows the plug-in's own starts, whether or not the host has
// the function.
int32_t MX_StartMelvioEdit(const char* editName, uint32_t ver) {
  ++MelvioEditDepth;
  return host_export::MX_StartMelvioEdit(editName, ver);
}

bool OpenMelvioEdit(const char* editName, uint32_t ver) {
  if (MX_StartMelvioEdit(editName, ver) != 0 || !HostHas(host_export::MX_StartMelvioEdit)) return true;
  --MelvioEditDepth;
  return false;
}

// An end without a start is taken as done.
int16_t MX_EndMelvioEdit(uint32_t ver) {
  if (MelvioEditDepth <= 0) return 1;
  --MelvioEditDepth;
  return host_export::MX_EndMelvioEdit(ver);
}

void MX_CancelMelvioEdit(uint32_t ver) {
  if (MelvioEditDepth <= 0) return;
  --MelvioEditDepth;
  host_export::MX_CancelMelvioEdit(ver);
}
