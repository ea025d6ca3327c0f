// The staff-side records of the score as the host keeps them: staves and the
// staff in effect at an entry, clefs, staff systems with their staff-list
// incis, and pages.
#include <string>

#include "emulator/host.h"
#include "emulator/staff_layout.h"

namespace melvio_emu {

namespace {

RecordKey StaffSpecKey(int16_t staff, int16_t measure, int32_t position) {
  return RecordKey::Numbers(staff, measure, position);
}

}  // namespace

std::optional<RecordName> DerivedRecordSource(uint32_t tag, const RecordKey& key) {
  // The staff in effect anywhere on a staff is the staff's own record.
  if (tag == StaffSpecTag) return RecordName{StaffTag, RecordKey::Item(key.Word(0))};
  return std::nullopt;
}

void StaffLayout::PutStaff(int16_t staff, uint16_t transposition, std::string_view fullName, int16_t nameBlock) {
  QSTAFF record{};
  record.transposition = transposition;
  if (!fullName.empty()) {
    record.fullNameBlock = static_cast<uint16_t>(nameBlock);
    host_.Layout().PutTextBlock(nameBlock, fullName);
  }
  PutStaffRecord(staff, record);
}

void StaffLayout::PutStaffRecord(int16_t staff, const QSTAFF& record) {
  host_.Records().PutRecord(StaffTag, RecordKey::Item(static_cast<uint16_t>(staff)), RecordBytesOf(record));
}

void StaffLayout::PutStaffAt(int16_t staff, int16_t measure, int32_t position, const QSTAFF& record) {
  host_.Records().PutRecord(StaffSpecTag, StaffSpecKey(staff, measure, position), RecordBytesOf(record));
}

void StaffLayout::PutClef(int16_t clef, int16_t stepOffset) {
  QCLEFDEF record{};
  record.stepOffset = stepOffset;
  host_.Records().PutRecord(ClefTag, RecordKey::Numbers(clef), RecordBytesOf(record));
}

void StaffLayout::PutDefaultClefs() {
  for (size_t clef = 0; clef < DefaultClefs.size(); ++clef) {
    PutClef(static_cast<int16_t>(clef), DefaultClefs[clef].stepOffset);
  }
}

void StaffLayout::PutSystem(uint16_t system, const QSTAFFSYSTEM& record) {
  host_.Records().PutRecord(StaffSystemTag, RecordKey::Item(system), RecordBytesOf(record));
}

void StaffLayout::PutSystemStaffSpans(uint16_t system, const std::vector<int32_t>& spans) {
  for (size_t inci = 0; inci < spans.size(); ++inci) {
    QSYSTEMSTAFFINCI record{};
    record.staffSpan = spans[inci];
    host_.Records().PutRecord(StaffListInciTag, RecordKey::Item(system, static_cast<int16_t>(inci)), RecordBytesOf(record));
  }
}

void StaffLayout::PutPage(uint16_t page, const QPAGE& record) {
  host_.Records().PutRecord(PageTag, RecordKey::Item(page), RecordBytesOf(record));
}

}  // namespace melvio_emu
