// The score's markings as the host keeps them: expressions with their text
// definitions and texts, staff lists, articulation definitions and MIDI
// expressions.
#include <cstring>
#include <string>

#include "emulator/host.h"
#include "emulator/score_markings.h"

namespace melvio_emu {

namespace {

// The number of records the key range holds.
int16_t CountOf(const RecordStore& records, uint32_t tag, const RecordKey& first, const RecordKey& last) {
  // The count serves as the next inci. It equals the next free inci only while the incis of the
  // range run from 0 without gaps.
  return static_cast<int16_t>(records.Keys(tag, first, last).size());
}

}  // namespace

uint16_t ScoreMarkings::NextItem(uint32_t tag) const {
  const std::vector<RecordKey> keys = host_.Records().Keys(tag);
  // Takes the first word of the last key returned, plus one. A last item of 65535 wraps to 0
  // through the cast.
  return keys.empty() ? uint16_t{1} : static_cast<uint16_t>(keys.back().Word(0) + 1);
}

PlacedExpression ScoreMarkings::PutExpression(const ExpressionMark& mark, bool text) {
  RecordStore& records = host_.Records();
  const auto measure = static_cast<uint16_t>(mark.measure);
  PlacedExpression placed;
  // The inci is fixed before any record is written, so the expression takes the next place in its
  // measure.
  placed.inci = CountOf(records, ExpressionTag, RecordKey::Item(measure, 0), RecordKey::Item(measure, INT16_MAX));

  QEXPRESSION expression{};
  // Position 40000 has low bits 0x9C40, read as -25536. The high part is then (40000 + 25536) /
  // 65536 = 1, and 1 * 65536 - 25536 gives 40000 back. Position -1 gives -1 and 0.
  expression.positionLow = static_cast<int16_t>(static_cast<uint32_t>(mark.position) & 0xFFFFu);
  // The low part is signed too: the high part makes up for a negative one.
  expression.positionHigh = static_cast<int16_t>((int64_t{mark.position} - expression.positionLow) / 65536);
  expression.staff = mark.staff;
  expression.staffList = mark.staffList;
  if (text) {
    // The definition and text block numbers are taken before either record is written, so neither
    // NextItem call sees the other's new record.
    placed.definition = NextItem(TextExpressionDefTag);
    placed.textBlock = static_cast<int16_t>(NextItem(TextBlockTag));
    expression.textExpressionDef = placed.definition;

    // The raw text goes under ExpressionTextTag and is keyed by the block's number.
    host_.Layout().PutTextBlock(placed.textBlock, mark.text, ExpressionTextTag);
    // A definition is longer than its first field: the rest is the host's.
    RecordBytes definition(16, 0);
    QTEXTEXPRESSIONDEF start{};
    start.textBlock = static_cast<uint16_t>(placed.textBlock);
    // Only the leading bytes covered by QTEXTEXPRESSIONDEF carry the block number. The rest stay
    // zero.
    std::memcpy(definition.data(), &start, sizeof start);
    records.PutRecord(TextExpressionDefTag, RecordKey::Item(placed.definition), std::move(definition));
  } else {
    // A shape sets only this flag. Its definition field stays zero.
    expression.flags = ExpressionNoDefinitionBit;
  }
  records.PutRecord(ExpressionTag, RecordKey::Item(measure, placed.inci), RecordBytesOf(expression));
  return placed;
}

PlacedExpression ScoreMarkings::PutTextExpression(const ExpressionMark& mark) { return PutExpression(mark, true); }

PlacedExpression ScoreMarkings::PutShapeExpression(const ExpressionMark& mark) { return PutExpression(mark, false); }

// Existing elements of the list are erased first, so a shorter list leaves no old staves behind.
// An empty vector clears the list. The new elements take incis 0, 1, 2 and so on in the order
// given.
Outcome ScoreMarkings::PutStaffList(int kind, uint16_t list, const std::vector<int16_t>& staves) {
  if (kind < 1 || kind > static_cast<int>(StaffListTags.size())) return {"no staff list of that kind"};
  const uint32_t tag = StaffListTags[static_cast<size_t>(kind - 1)];
  RecordStore& records = host_.Records();
  for (const RecordKey& key : records.Keys(tag, RecordKey::Item(list, 0), RecordKey::Item(list, -1))) {
    records.EraseRecord(tag, key);
  }
  for (size_t inci = 0; inci < staves.size(); ++inci) {
    QSTAFFLISTELEMENT element{};
    element.staff = staves[inci];
    records.PutRecord(tag, RecordKey::Item(list, static_cast<int16_t>(inci)), RecordBytesOf(element));
  }
  return {};
}

uint16_t ScoreMarkings::PutArticulationDef(const ArticulationDefinition& definition) {
  QARTICULATIONDEF record{};
  // Without a font, the flag bit is set and the font field stays zero.
  if (definition.font) {
    record.mainSymbolFont = *definition.font;
  } else {
    record.fontFlags = ArticulationDefNoFontBit;
  }
  record.autoPosition = definition.autoPosition;
  const uint16_t number = NextItem(ArticulationDefTag);
  host_.Records().PutRecord(ArticulationDefTag, RecordKey::Item(number), RecordBytesOf(record));
  return number;
}

int16_t ScoreMarkings::PutMidiExpression(int16_t staff, int16_t measure, int32_t position) {
  RecordStore& records = host_.Records();
  // Counts the cell's existing records to pick the inci, like PutExpression does within a measure.
  const int16_t inci =
      CountOf(records, MidiExpressionTag, RecordKey::Cell(staff, measure, 0), RecordKey::Cell(staff, measure, INT16_MAX));
  QMIDIEXPRESSION record{};
  record.position = position;
  records.PutRecord(MidiExpressionTag, RecordKey::Cell(staff, measure, inci), RecordBytesOf(record));
  return inci;
}

}  // namespace melvio_emu
