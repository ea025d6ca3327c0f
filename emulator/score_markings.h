
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "emulator/emulator_api.h"

namespace melvio_emu {

class Host;

// The score's markings: expressions with their text definitions, staff
// lists, articulation definitions and MIDI expressions.
//
// An expression (ExpressionTag, RecordKey::Item(measure, inci), a
// QEXPRESSION) lies in a measure at a position and is attached to a staff;
// the incis of a measure follow each other from 0. A text expression names
// its definition (TextExpressionDefTag, RecordKey::Item(definition), a record
// of the host's length whose first word is a text block number); that text
// block (TextBlockTag, a QTEXTBLOCK) names a raw text kept under
// ExpressionTextTag, not RawTextTag. A shape expression has no definition:
// ExpressionNoDefinitionBit is set in its flags. An expression's staff list
// number names the staves it is also shown on: one QSTAFFLISTELEMENT per
// staff under RecordKey::Item(list, inci), filed under the tag of the list's
// kind, StaffListTags[kind - 1] for kinds 1 to 4.
//
// Articulation definitions (ArticulationDefTag, RecordKey::Item(definition),
// a QARTICULATIONDEF); MIDI expressions (MidiExpressionTag,
// RecordKey::Cell(staff, measure, inci), a QMIDIEXPRESSION).
inline constexpr uint32_t ExpressionTag = 0x534F4459;
inline constexpr uint32_t TextExpressionDefTag = 0x534F4454;
inline constexpr uint32_t ExpressionTextTag = 0x74787870;
inline constexpr uint32_t ArticulationDefTag = 0x4F044958;
inline constexpr uint32_t MidiExpressionTag = 0x64744D45;
inline constexpr std::array<uint32_t, 4> StaffListTags = {0x6F744443, 0x6F746463, 0x6F74494F, 0x6F74696F};

// An expression as a musician places it. For a shape the text is ignored.
struct ExpressionMark {
  int16_t measure = 1;
  int16_t staff = 1;
  int32_t position = 0;
  std::string text;
  uint16_t staffList = 0;  // 0: none
};

// The numbers an expression was given: its inci within its measure, and for
// a text expression its definition and text block (the raw text has the
// block's number).
struct PlacedExpression {
  int16_t inci = 0;
  uint16_t definition = 0;
  int16_t textBlock = 0;
};

// An articulation definition: the host's font number of its main symbol, or
// none of its own, and its automatic-positioning word.
struct ArticulationDefinition {
  std::optional<uint8_t> font;
  uint16_t autoPosition = 0;
};

class MELVIO_EMU_API ScoreMarkings {
 public:
  explicit ScoreMarkings(Host& host) : host_(host) {}

  // Each at the next free inci of its measure, a text expression with a new
  // definition, text block and raw text under the next free numbers.
  PlacedExpression PutTextExpression(const ExpressionMark& mark);
  PlacedExpression PutShapeExpression(const ExpressionMark& mark);
  // The staves of a staff list of one kind (1 to 4), replacing the list's
  // elements; refused for another kind.
  Outcome PutStaffList(int kind, uint16_t list, const std::vector<int16_t>& staves);
  // Under the next free definition number, which it answers.
  uint16_t PutArticulationDef(const ArticulationDefinition& definition);
  // At the next free inci of the cell, which it answers.
  int16_t PutMidiExpression(int16_t staff, int16_t measure, int32_t position);

 private:
  PlacedExpression PutExpression(const ExpressionMark& mark, bool text);
  // One above the highest item number of the tag; 1 for the first.
  uint16_t NextItem(uint32_t tag) const;

  Host& host_;
};

}  // namespace melvio_emu
