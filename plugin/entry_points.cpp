// The six functions the host calls, and the plug-in's only lasting state.
#include "framework/score.h"
#include "hostbridge/host_binding.h"
#include "plugin/extension_interface.h"
#include "plugin/menu_items.h"
#include "plugin/pattern_merge.h"
#include "plugin/region_checks.h"

// The selection remembered by the last SET SOURCE, and whether that command
// accepted it. A rejected selection is stored all the same.
MCMusicRegion sourceregion;
bool source_is_set = false;

namespace {

const char* const SourceErrorTitle = "Source Selection Error";
const char* const CreateErrorTitle = "Orvo Rhythmgraft Error";
const char* const NoSelectionMessage = "There is no selection to take as the rhythm pattern source.";

int16_t LowMenuIndex(uint32_t menuIndex) { return static_cast<int16_t>(menuIndex & 0xFFFF); }

void SetSource(const MCUI& ui, const QREGION* selection) {
  char message[MessageBufferSize] = {};
  if (selection == nullptr) {
    // Nothing to remember: forget the old source rather than keep it under
    // a refusal.
    sourceregion.SetQuorinRegion(nullptr);
    source_is_set = false;
    ui.AlertError(NoSelectionMessage, SourceErrorTitle);
    return;
  }
  sourceregion.SetQuorinRegion(selection);
  source_is_set = SetPatternSource(sourceregion, message);
  if (!source_is_set) ui.AlertError(message, SourceErrorTitle);
}

bool Create(const MCUI& ui, const QREGION* selection) {
  if (!source_is_set) return false;
  const MCMusicRegion destination(selection);
  char message[MessageBufferSize] = {};
  if (CopyPattern(sourceregion, destination, message)) return true;
  ui.AlertError(message, CreateErrorTitle);
  return false;
}

}  // namespace

extern "C" {

uint32_t WINAPI MelvioExtensionVersion(uint32_t hostVersion) {
  SetMelvioFrameworkVersion(hostVersion);
  return hostVersion;
}

int32_t WINAPI MelvioExtensionInit(void*, uint32_t* hostFlags) {
  if (hostFlags != nullptr) *hostFlags |= 1u;
  return 1;
}

int32_t WINAPI MelvioExtensionEnumerate(void*, uint32_t menuIndex, MenuItemRecord* item) {
  return FillMenuItem(LowMenuIndex(menuIndex), item) ? 1 : 0;
}

int32_t WINAPI MelvioExtensionInvoke(HWND hostWindow, uint32_t menuIndex, QREGION* selection, void*) {
  const MCUI ui(hostWindow);
  if (LowMenuIndex(menuIndex) == MenuIndexSetSource) {
    SetSource(ui, selection);
    return 0;
  }
  return Create(ui, selection) ? 1 : 0;
}

void WINAPI MelvioExtensionTerminate(void*) {}

int32_t WINAPI MelvioExtensionGetMenuStatus(uint32_t menuIndex) {
  if (LowMenuIndex(menuIndex) == MenuIndexCreate) return source_is_set ? 1 : 0;
  return 1;
}
}
