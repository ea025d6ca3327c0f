// Expressions and their text definitions, articulation definitions, staff
// lists and MIDI expressions, and the browsers that hand the expressions of a
// region to a handler.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "framework/entries.h"
#include "framework/score.h"
#include "framework/text.h"
#include "hostbridge/host_binding.h"
#include "hostbridge/host_functions.h"
#include "hostbridge/host_records.h"
#include "hostbridge/record_fields.h"

namespace {

// The bytes of a fixed-size record that its last load (or clone) filled.
template <class Record>
int32_t FixedLoadedBytes(const Record& record) {
  return std::min(record.GetLoadedSize(), Record::RecordSize);
}

template <class Field, class Record>
Field RecordField(const Record& record, size_t offset) {
  return ReadLoadedField<Field>(record.GetDataBlock(), FixedLoadedBytes(record), offset);
}

// Staff-list element tags by mode 1 to 4.
constexpr uint32_t StaffListTags[] = {0x6F744443, 0x6F746463, 0x6F74494F, 0x6F74696F};

// Automatic positioning sides by mode; modes 5 to 7 have none.
constexpr int32_t AutoPositionSides[] = {2, 3, 5, 4, 1, 0, 0, 0};
static_assert(std::size(AutoPositionSides) == AutoPositionModeMask + 1u);

MCString* EmptyString() {
  auto* string = new MCString;
  string->SetCString("");
  return string;
}

}  // namespace

// --- Articulation definitions ---

bool MCArticulationDef::NameMainSymbolFont(char (&name)[FontNameSize]) const {
  if (GetLoadedSize() <= 0) return false;
  if ((RecordField<uint8_t>(*this, offsetof(QARTICULATIONDEF, fontFlags)) & ArticulationDefNoFontBit) != 0) {
    name[0] = '\0';
    return true;
  }
  const uint8_t font = RecordField<uint8_t>(*this, offsetof(QARTICULATIONDEF, mainSymbolFont));
  if (MX_FontNumToName(font, name, TargetMelvioVersion) == 0) return false;
  // The host's name need not end within the buffer.
  name[FontNameSize - 1] = '\0';
  return true;
}

void MCArticulationDef::GetMainSymbolFont(char* name) const {
  if (name == nullptr) return;
  // The host writes into a buffer of our own, so that a failing host leaves
  // the caller's name as it was.
  char named[FontNameSize] = {};
  if (NameMainSymbolFont(named)) std::memcpy(name, named, FontNameSize);
}

bool MCArticulationDef::IsMainSymbolFont(const char* name) const {
  char named[FontNameSize] = {};
  return name != nullptr && NameMainSymbolFont(named) && std::strncmp(named, name, FontNameSize) == 0;
}

int32_t MCArticulationDef::GetAutoPosSide() const {
  const auto word = RecordField<uint16_t>(*this, offsetof(QARTICULATIONDEF, autoPosition));
  if ((word & AutoPositionEnabledBit) == 0) return 0;
  return AutoPositionSides[word & AutoPositionModeMask];
}

MCArticulationDef* MCArticulation::CreateArticulationDef() const {
  auto* definition = new MCArticulationDef(TargetMelvioVersion);
  definition->Load(static_cast<uint16_t>(GetArticulationDefID()));
  return definition;
}

// --- Text expression definitions ---

uint16_t MCTextExpressionDef::GetTextBlockNumber() const {
  return ReadLoadedField<uint16_t>(GetDataBlock(), LoadedBytes(), offsetof(QTEXTEXPRESSIONDEF, textBlock));
}

int32_t MCTextExpressionDef::LoadedBytes() const { return std::min(GetLoadedSize(), GetBlockCapacity()); }

MCString* MCTextExpressionDef::CreateTextString() const {
  // A definition that names no block has no text: block 0 is no block.
  if (LoadedBytes() < static_cast<int32_t>(sizeof(QTEXTEXPRESSIONDEF))) return EmptyString();
  MCTextBlock textBlock(TargetMelvioVersion);
  // A block that does not load holds no raw-text number: its zeroed buffer
  // would name raw text 0, which is some other text or none.
  if (!textBlock.Load(GetTextBlockNumber())) return EmptyString();
  MCRawText rawText(TargetMelvioVersion);
  rawText.SetCustomTag(TextTag);
  rawText.Load(textBlock.GetRawTextNumber());
  return rawText.CreateString();
}

// --- Expressions ---

uint16_t MCExpression::GetTextExpressionDefID() const {
  return RecordField<uint16_t>(*this, offsetof(QEXPRESSION, textExpressionDef));
}

int32_t MCExpression::GetMeasurePos() const {
  const auto low = RecordField<int16_t>(*this, offsetof(QEXPRESSION, positionLow));
  const auto high = RecordField<int16_t>(*this, offsetof(QEXPRESSION, positionHigh));
  // high * 65536 + low, taken to 32 bits: the two parts reach a little past
  // the 32-bit range at both ends.
  return static_cast<int32_t>(int64_t{high} * 65536 + low);
}

int16_t MCExpression::GetStaff() const { return RecordField<int16_t>(*this, offsetof(QEXPRESSION, staff)); }

bool MCExpression::IsTextExpression() const {
  return (RecordField<uint8_t>(*this, offsetof(QEXPRESSION, flags)) & ExpressionNoDefinitionBit) == 0;
}

uint16_t MCExpression::GetStaffListID() const {
  return RecordField<uint16_t>(*this, offsetof(QEXPRESSION, staffList));
}

MCTextExpressionDef* MCExpression::CreateTextExpressionDef() const {
  if (!IsTextExpression()) return nullptr;
  auto* definition = new MCTextExpressionDef(TargetMelvioVersion);
  definition->Load(GetTextExpressionDefID());
  return definition;
}

bool MCExpression::IsVisibleOnStaff(int16_t staff, int mode) const {
  if (GetLoadedSize() <= 0) return false;
  if (staff == GetStaff()) return true;
  const uint16_t staffList = GetStaffListID();
  if (staffList == 0 || mode == MCStaffListElement::STAFFLIST_MODE_0) return false;
  MCStaffListElements list;
  list.SetCustomTag(MCStaffListElement::TagOfMode(mode));
  list.LoadAllForItem(staffList, TargetMelvioVersion);
  // The list names further staves the expression shows on: the staff asked
  // about is looked for among them.
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    const auto* element = dynamic_cast<const MCStaffListElement*>(list.GetItemAt(i));
    if (element != nullptr && element->GetStaff() == staff) return true;
  }
  return false;
}

void MCExpressions::LoadAllInCell(const MCCell* cell, int mode, uint32_t version) {
  _Empty();
  if (cell == nullptr) return;
  const std::unique_ptr<MCExpression> working = _AdoptWorking(CreateElement(version));
  if (working == nullptr) return;
  const auto measure = static_cast<uint16_t>(cell->GetMeasure());
  const auto staff = static_cast<int16_t>(cell->GetStaff());
  // Wider than the inci, so that a measure holding every inci ends the walk.
  for (int32_t inci = 0; inci <= INT16_MAX && working->Load(measure, static_cast<int16_t>(inci)); ++inci) {
    if (working->IsVisibleOnStaff(staff, mode)) Add(working->CreateClone());
  }
}

// --- Staff lists and MIDI expressions ---

uint32_t MCStaffListElement::TagOfMode(int mode) {
  if (mode < STAFFLIST_MODE_1 || mode > STAFFLIST_MODE_4) return DefaultTag;
  return StaffListTags[mode - STAFFLIST_MODE_1];
}

int16_t MCStaffListElement::GetStaff() const {
  return RecordField<int16_t>(*this, offsetof(QSTAFFLISTELEMENT, staff));
}

int32_t MCMidiExpression::GetMeasurePos() const {
  return RecordField<int32_t>(*this, offsetof(QMIDIEXPRESSION, position));
}

// --- Browsers ---

bool MCBrowserExpressions::RegionIterateCellHandler(MCCell* cell, MCIteratorHandler* handler,
                                                     MCMusicRegion* region) {
  if (cell == nullptr || handler == nullptr || region == nullptr) return false;
  MCExpressions expressions;
  // Mode 0: only the expressions attached to the cell's own staff.
  expressions.LoadAllInCell(cell, MCStaffListElement::STAFFLIST_MODE_0, TargetMelvioVersion);
  bool going = true;
  for (int32_t i = 0; going && i < expressions.GetCount(); ++i) {
    auto* expression = dynamic_cast<MCExpression*>(expressions.GetItemAt(i));
    if (expression != nullptr && region->IsCellPosWithin(cell, expression->GetMeasurePos())) {
      going = handler->OnElement(expression);
    }
  }
  return going;
}

bool MCBrowserMidiExpressions::RegionIterateCellHandler(MCCell* cell, MCIteratorHandler* handler,
                                                         MCMusicRegion* region) {
  if (cell == nullptr || handler == nullptr || region == nullptr) return false;
  MCMidiExpression working(TargetMelvioVersion);
  working.SetConnectedCell(cell);
  if (!working.LoadFirst()) return true;
  do {
    if (region->IsCellPosWithin(cell, working.GetMeasurePos()) && !handler->OnElement(&working)) return false;
  } while (working.LoadNext());
  return true;
}
