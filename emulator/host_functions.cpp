// The host functions the emulated application exports, over the model of
// emulator/host.cpp. Each records its call first; a refused function then
// answers as failed without doing anything.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "emulator/host.h"
#include "emulator/host_exports.h"

namespace {

using melvio_emu::Address;
using melvio_emu::Document;
using melvio_emu::Host;

// Records the call; true when the function is to answer as failed.
bool Refused(const char* function, std::initializer_list<int64_t> arguments, uint32_t version) {
  Host& host = Host::Instance();
  host.RecordCall(function, arguments, version);
  return host.IsRefused(function);
}

Document* Current() { return Host::Instance().CurrentDocument(); }

}  // namespace

extern "C" {

// The frame store's layer count.
int16_t MX_GetMaxLayers(uint32_t ver) {
  if (Refused(__func__, {}, ver)) return 0;
  return Host::Instance().Frames().LayerCount();
}

int16_t MX_AlertMessage(HWND owner, uint16_t style, const char* caption, const char* text, uint32_t ver) {
  if (Refused(__func__, {Address(owner), style, Address(caption), Address(text)}, ver)) return 0;
  Host::Instance().RaiseHostAlert(reinterpret_cast<uintptr_t>(owner), style, caption, text);
  return 1;
}

// The emulated host has no dialogs of its own: the request is only recorded.
int32_t MX_ShowHideDlgItem(HWND dialog, int32_t item, int16_t show, uint32_t ver) {
  return Refused(__func__, {Address(dialog), item, show}, ver) ? 0 : 1;
}

int16_t MX_SlotToInst(int16_t slot, uint16_t scope, uint32_t ver) {
  if (Refused(__func__, {slot, scope}, ver) || Current() == nullptr) return 0;
  return Current()->StaffOfSlot(slot);
}

int16_t MX_InstToSlot(int16_t staff, uint16_t scope, uint32_t ver) {
  if (Refused(__func__, {staff, scope}, ver) || Current() == nullptr) return 0;
  return Current()->SlotOfStaff(staff);
}

// The first argument points at a 32-bit value of the host's own; the
// emulated host puts the current document number there.
int16_t MX_GetCurQRegions(void* reserved, QREGION* selection, QREGION* wholeDocument, uint32_t ver) {
  if (Refused(__func__, {Address(reserved), Address(selection), Address(wholeDocument)}, ver)) return 0;
  const Document* document = Current();
  if (document == nullptr) return 0;
  if (reserved != nullptr) *static_cast<uint32_t*>(reserved) = static_cast<uint32_t>(document->Number());
  if (selection != nullptr) *selection = document->Selection();
  if (wholeDocument != nullptr) *wholeDocument = document->WholeDocument();
  return 1;
}

int32_t MX_RedrawMusic(const QREGION* region, uint32_t ver) {
  if (Refused(__func__, {Address(region)}, ver) || region == nullptr) return 0;
  Host::Instance().RecordRedraw(*region);
  return 1;
}

int32_t MX_GetMeasureDuration(int16_t staff, int16_t measure, uint32_t ver) {
  if (Refused(__func__, {staff, measure}, ver)) return 0;
  const Document* document = Current();
  if (document == nullptr || document->SlotOfStaff(staff) == 0) return 0;
  return document->MeasureDuration(measure);
}

// The model keeps no undo history, so mass edits are only recorded.
int32_t MX_StartMassEdit(void* arg1, void* arg2, uint32_t ver) {
  return Refused(__func__, {Address(arg1), Address(arg2)}, ver) ? 0 : 1;
}

int32_t MX_EndMassEdit(void* arg1, int16_t arg2, uint32_t ver) {
  return Refused(__func__, {Address(arg1), arg2}, ver) ? 0 : 1;
}

void MX_SetCurQRegion(const QREGION* region, uint32_t ver) {
  if (Refused(__func__, {Address(region)}, ver) || region == nullptr || Current() == nullptr) return;
  Current()->Select(*region);
}

int16_t MX_SetCurrentQuorinDocument(int16_t document, uint32_t ver) {
  if (Refused(__func__, {document}, ver)) return 0;
  return Host::Instance().SetCurrentDocument(document) ? 1 : 0;
}

int16_t MX_GetCurrentQuorinDocument(uint32_t ver) {
  if (Refused(__func__, {}, ver) || Current() == nullptr) return 0;
  return Current()->Number();
}

int16_t MX_GetNextQuorinDocument(int16_t document, uint32_t ver) {
  if (Refused(__func__, {document}, ver)) return 0;
  return Host::Instance().NextDocumentAfter(document);
}

// Named edits are recorded with their nesting (Host::Edits); an end or
// cancel with no edit open answers 0.
int32_t MX_StartMelvioEdit(const char* editName, uint32_t ver) {
  if (Refused(__func__, {Address(editName)}, ver)) return 0;
  Host::Instance().StartEdit(editName);
  return 1;
}

int16_t MX_EndMelvioEdit(uint32_t ver) {
  if (Refused(__func__, {}, ver)) return 0;
  return Host::Instance().EndEdit(__func__, false) ? 1 : 0;
}

void MX_CancelMelvioEdit(uint32_t ver) {
  if (Refused(__func__, {}, ver)) return;
  Host::Instance().EndEdit(__func__, true);
}

int16_t MX_ExecuteMenuItem(int32_t menuItem, uint32_t ver) {
  if (Refused(__func__, {menuItem}, ver)) return 0;
  Host::Instance().RecordMenuItem(menuItem);
  return 1;
}

// The chord is not analysed; the request is only recorded.
int16_t MX_AnalyzeChord(void* arg1, void* arg2, void* arg3, uint32_t ver) {
  return Refused(__func__, {Address(arg1), Address(arg2), Address(arg3)}, ver) ? 0 : 1;
}

// The name buffer is the host's documented 256 bytes.
int16_t MX_FontNumToName(int16_t font, char* name, uint32_t ver) {
  if (Refused(__func__, {font, Address(name)}, ver) || name == nullptr) return 0;
  const std::optional<std::string> found = Host::Instance().FontName(font);
  if (!found) return 0;
  constexpr size_t NameSize = 256;
  const bool unterminated = Host::Instance().LeavesLongFontNamesUnterminated();
  const size_t length = std::min(found->size(), unterminated ? NameSize : NameSize - 1);
  std::memcpy(name, found->data(), length);
  if (length < NameSize) name[length] = '\0';
  return 1;
}

// Fills only the fields the host is known to have; a window exists while a
// document is open.
int16_t MX_GetCurrentWindowInfo(HostWindowInfo* info, uint32_t ver) {
  if (Refused(__func__, {Address(info)}, ver) || info == nullptr || Current() == nullptr) return 0;
  const melvio_emu::WindowState& window = Host::Instance().Window();
  info->documentWindow = window.documentWindow;
  info->pageView = window.pageView ? 1 : 0;
  info->currentPage = window.currentPage;
  return 1;
}

// The current document's current part; -1 without a current document.
int16_t MX_GetCurrentPartID(uint32_t ver) {
  if (Refused(__func__, {}, ver)) return 0;
  return Current() != nullptr ? Current()->CurrentPart() : int16_t{-1};
}

void MX_SetCurrentPartID(int16_t part, uint32_t ver) {
  if (Refused(__func__, {part}, ver) || Current() == nullptr) return;
  Current()->SetCurrentPart(part);
}

// The current document's part after the given one; -1 after the last.
int16_t MX_GetNextPartID(int16_t part, uint32_t ver) {
  if (Refused(__func__, {part}, ver)) return 0;
  return Current() != nullptr ? Current()->NextPartAfter(part) : int16_t{-1};
}

// The path buffer is the host's documented 260 bytes. A path that long or
// longer fills all of them, with no terminator, as a real host may.
int16_t MX_GetDocumentPath(int16_t document, char* path, uint32_t ver) {
  if (Refused(__func__, {document, Address(path)}, ver) || path == nullptr) return 0;
  const Document* found = Host::Instance().FindDocument(document);
  if (found == nullptr) return 0;
  constexpr size_t PathSize = 260;
  const std::string& text = found->Path();
  const size_t length = std::min(text.size(), PathSize);
  std::memcpy(path, text.data(), length);
  if (length < PathSize) path[length] = '\0';
  return 1;
}

// The layout is not modelled: the request is only recorded.
int32_t MX_UpdateLayout(int16_t page, int16_t flag, uint32_t ver) {
  return Refused(__func__, {page, flag}, ver) ? 0 : 1;
}
}
