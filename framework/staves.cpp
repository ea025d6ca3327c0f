// Staves with their transposition and full name, staff systems and their
// heights, pages and their systems, clef definitions, and the cells of a
// region.
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "framework/score.h"
#include "framework/text.h"
#include "hostbridge/host_binding.h"
#include "hostbridge/host_functions.h"
#include "hostbridge/record_fields.h"

namespace {

// Sign-extends the low bits of a field.
int32_t SignedBits(uint32_t field, int bits) {
  const uint32_t sign = 1u << (bits - 1);
  const uint32_t value = field & ((1u << bits) - 1);
  return static_cast<int32_t>(value ^ sign) - static_cast<int32_t>(sign);
}

// Top and bottom distances are negated as the host does, in 16 bits:
// -32768 stays itself.
int32_t Negated16(int16_t value) { return static_cast<int16_t>(-value); }

// A 32-bit result of sums the host's numbers may push past its range wraps
// as the host's own 32-bit arithmetic would.
int32_t Wrapped32(int64_t value) { return static_cast<int32_t>(value); }

constexpr uint16_t TransposeByteFormBit = 0x2000;
constexpr uint8_t ScaledBit = 0x02;
constexpr uint16_t PageBreakBit = 0x0800;
// The two scaling factors of a system are in units of which 614400 make 1.
constexpr long double SystemScaleUnit = 614400.0L;

}  // namespace

// --- Staves ---

int32_t MCStaff::GetTransposeInterval() const {
  const auto word = ReadField<uint16_t>(GetDataBlock(), offsetof(QSTAFF, transposition));
  if (word == 0) return 0;
  if ((word & TransposeByteFormBit) != 0) return SignedBits(word, 8);
  return SignedBits(static_cast<uint32_t>(word) >> 6, 6);
}

int32_t MCStaff::GetTransposeAlteration() const {
  const auto word = ReadField<uint16_t>(GetDataBlock(), offsetof(QSTAFF, transposition));
  if (word == 0) return 0;
  if ((word & TransposeByteFormBit) != 0) return SignedBits(static_cast<uint32_t>(word) >> 8, 4);
  return SignedBits(word, 6);
}

MCString* MCStaff::CreateFullNameString() const {
  MCTextBlock block(TargetMelvioVersion);
  // A block that does not load names raw text 0, which gives an empty text.
  block.Load(ReadField<uint16_t>(GetDataBlock(), offsetof(QSTAFF, fullNameBlock)));
  return block.CreateRawTextString();
}

// --- Staff systems ---

int16_t MCStaffSystem::GetTop() const { return ReadField<int16_t>(GetDataBlock(), offsetof(QSTAFFSYSTEM, systemTop)); }

int16_t MCStaffSystem::GetBottom() const {
  return ReadField<int16_t>(GetDataBlock(), offsetof(QSTAFFSYSTEM, systemBottom));
}

uint16_t MCStaffSystem::GetFirstMeasure() const {
  return ReadField<uint16_t>(GetDataBlock(), offsetof(QSTAFFSYSTEM, systemFirstMeasure));
}

bool MCStaffSystem::IsScaled() const {
  return (ReadField<uint8_t>(GetDataBlock(), offsetof(QSTAFFSYSTEM, systemFlags)) & ScaledBit) != 0;
}

int32_t MCStaffSystem::CalcStavesSpan() const {
  MCStaffListIncis incis;
  incis.LoadAllForItem(GetItemNo(), GetVersion());
  if (incis.GetCount() == 0) return 0;
  // The incis load in order: the last element has the highest.
  const auto* last = dynamic_cast<const MCStaffListInci*>(incis.GetItemAt(incis.GetCount() - 1));
  if (last == nullptr) return 0;
  return Wrapped32(-int64_t{ReadField<int32_t>(last->GetDataBlock(), offsetof(QSYSTEMSTAFFINCI, staffSpan))});
}

int32_t MCStaffSystem::CalcHeight(bool scaled) const {
  const int64_t span = CalcStavesSpan();
  const int64_t top = Negated16(GetTop());
  const int64_t bottom = Negated16(GetBottom());
  if (!scaled || !IsScaled()) return Wrapped32(span + top + bottom);
  const long double factors =
      static_cast<long double>(ReadField<int16_t>(GetDataBlock(), offsetof(QSTAFFSYSTEM, scaleSecond))) *
      static_cast<long double>(ReadField<int16_t>(GetDataBlock(), offsetof(QSTAFFSYSTEM, scaleFirst)));
  const long double exact = std::trunc(static_cast<long double>(span + bottom) * factors / SystemScaleUnit);
  // Factors no sound host gives could carry the height past 32 bits, where
  // the conversion would be undefined: it stops at the ends of the range.
  constexpr auto lowest = static_cast<long double>(std::numeric_limits<int32_t>::min());
  constexpr auto highest = static_cast<long double>(std::numeric_limits<int32_t>::max());
  const auto height = static_cast<int32_t>(exact < lowest ? lowest : exact > highest ? highest : exact);
  return Wrapped32(int64_t{height} + top);
}

bool MCStaffSystem::HasPageBreak() const {
  MCMeasure measure(TargetMelvioVersion);
  if (!measure.Load(GetFirstMeasure())) return false;
  return (ReadField<uint16_t>(measure.GetDataBlock(), offsetof(QMEASURE, newflag)) & PageBreakBit) != 0;
}

int32_t MCStaffSystems::UpdateFullLayout() { return MX_UpdateLayout(1, 0, TargetMelvioVersion); }

// --- Pages ---

int16_t MCPage::GetFirstSystem() const { return ReadField<int16_t>(GetDataBlock(), offsetof(QPAGE, firstSystem)); }

int32_t MCPage::GetHeight() const { return ReadField<int32_t>(GetDataBlock(), offsetof(QPAGE, pageHeight)); }

int16_t MCPage::GetTopMargin() const {
  return static_cast<int16_t>(Negated16(ReadField<int16_t>(GetDataBlock(), offsetof(QPAGE, topMargin))));
}

int16_t MCPage::GetBottomMargin() const { return ReadField<int16_t>(GetDataBlock(), offsetof(QPAGE, bottomMargin)); }

int16_t MCPage::GetPercent() const { return ReadField<int16_t>(GetDataBlock(), offsetof(QPAGE, pagePercent)); }

bool MCPage::IsScaled() const {
  return (ReadField<uint8_t>(GetDataBlock(), offsetof(QPAGE, pageFlags)) & ScaledBit) != 0;
}

bool MCPage::UpdateLayout(bool flag) {
  const uint16_t page = GetItemNo();
  MX_UpdateLayout(static_cast<int16_t>(page), flag ? 1 : 0, TargetMelvioVersion);
  return Load(page);
}

int16_t MCPage::CalcLastSystem() const {
  constexpr int16_t NoSystem = 0;
  constexpr int16_t SystemOnEarlierPage = -1;
  const int16_t first = GetFirstSystem();
  if (first <= 0) return first;

  // 32-bit counters: a host that has every page, or every system, up to the
  // end of the 16-bit range still ends the walk.
  MCPage page(TargetMelvioVersion);
  for (int32_t next = int32_t{GetItemNo()} + 1; next <= std::numeric_limits<uint16_t>::max(); ++next) {
    if (!page.Load(static_cast<uint16_t>(next))) break;
    const int16_t system = page.GetFirstSystem();
    if (system == NoSystem) return NoSystem;
    if (system == SystemOnEarlierPage) continue;
    return static_cast<int16_t>(system - 1);
  }

  // The last page: its systems run to the last one the host has. The answer
  // is 16-bit signed, so the walk stops where that range ends.
  MCStaffSystem system(TargetMelvioVersion);
  int32_t last = first;
  while (last < std::numeric_limits<int16_t>::max() && system.Load(static_cast<uint16_t>(last + 1))) ++last;
  return static_cast<int16_t>(last);
}

int32_t MCPage::CalcInteriorHeight(bool scaled) const {
  int64_t height = int64_t{GetHeight()} - Negated16(ReadField<int16_t>(GetDataBlock(), offsetof(QPAGE, topMargin))) -
                   GetBottomMargin();
  height = Wrapped32(height);
  // A percentage of 0 cannot scale: the page is taken at its own size.
  if (scaled && IsScaled() && GetPercent() != 0) height = height * 100 / GetPercent();
  return Wrapped32(height);
}

// --- Clef definitions ---

int16_t MCClefDef::GetStepOffset() const {
  return ReadField<int16_t>(GetDataBlock(), offsetof(QCLEFDEF, stepOffset));
}

// --- Cells ---

void MCCells::ApplyRegion(const MCMusicRegion* region) {
  _Empty();
  if (region == nullptr) return;
  const QREGION& bounds = region->GetQuorinRegion();
  for (int32_t measure = bounds.startMeasure; measure <= bounds.endMeasure; ++measure) {
    for (int32_t slot = bounds.startSlot; slot <= bounds.endSlot; ++slot) {
      const int16_t staff = MX_SlotToInst(static_cast<int16_t>(slot), bounds.startSlotScope, TargetMelvioVersion);
      Add(new MCCell(measure, staff));
    }
  }
}

int32_t MCCells::ForEachMatching(bool (*matches)(const MCCell&, int32_t), int32_t value, MCIteratorHandler* handler) {
  if (handler == nullptr) return 0;
  int32_t visited = 0;
  // The count is read anew at every step: a handler may add or remove cells.
  for (int32_t index = 0; index < GetCount(); ++index) {
    auto* const cell = dynamic_cast<MCCell*>(GetItemAt(index));
    if (cell == nullptr || !matches(*cell, value)) continue;
    if (!handler->OnElement(cell)) break;
    ++visited;
  }
  return visited;
}

int32_t MCCells::ForEachAtMeasure(int32_t measure, MCIteratorHandler* handler) {
  return ForEachMatching([](const MCCell& cell, int32_t value) { return cell.GetMeasure() == value; }, measure,
                         handler);
}

int32_t MCCells::ForEachAtStaff(int32_t staff, MCIteratorHandler* handler) {
  return ForEachMatching([](const MCCell& cell, int32_t value) { return cell.GetStaff() == value; }, staff, handler);
}
