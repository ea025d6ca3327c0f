
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "emulator/emulator_api.h"
#include "emulator/record_store.h"
#include "hostbridge/host_records.h"

namespace melvio_emu {

class Host;

// Staves, staff systems, pages and clefs.
//
// Staff records: StaffTag, RecordKey::Item(staff), a QSTAFF. The staff in
// effect at a note entry (StaffSpecTag, keyed by RecordKey::Numbers(staff,
// measure, measure position)) is computed by the host: a load of it answers
// the staff record of the key's staff, unless a record was put under that
// very key (a staff changed from that point on). Only loads derive it;
// stepping and the other requests see the stored records alone.
//
// Clef definitions: ClefTag, RecordKey::Numbers(clef), a QCLEFDEF. Every new
// document has DefaultClefs, numbered from 0. A clef's step offset, added to
// a note's displacement in C major, gives the note's place on the staff in
// steps above the middle line (treble -6: B4 on the middle line).
//
// Staff systems (StaffSystemTag, RecordKey::Item(system), a QSTAFFSYSTEM),
// pages (PageTag, RecordKey::Item(page), a QPAGE) and the staff-list incis of
// a system (StaffListInciTag, RecordKey::Item(system, inci), a
// QSYSTEMSTAFFINCI) are stored as put. MX_UpdateLayout is recorded and
// answers 1; the layout does not change.
inline constexpr uint32_t StaffTag = 0x534F4953;
inline constexpr uint32_t StaffSpecTag = 0x534F5343;
inline constexpr uint32_t ClefTag = 0x67626366;
inline constexpr uint32_t StaffSystemTag = 0x534F5353;
inline constexpr uint32_t PageTag = 0x534F5053;
inline constexpr uint32_t StaffListInciTag = 0x534F4975;

struct ClefDefinition {
  const char* name;
  int16_t stepOffset;
};
inline constexpr std::array<ClefDefinition, 4> DefaultClefs = {
    {{"treble", -6}, {"alto", 0}, {"tenor", 2}, {"bass", 6}}};

// The record a load of tag under key answers when the store has none there;
// empty for a record that is not derived.
MELVIO_EMU_API std::optional<RecordName> DerivedRecordSource(uint32_t tag, const RecordKey& key);

// The staff-side records of the score in the host's record store.
class MELVIO_EMU_API StaffLayout {
 public:
  explicit StaffLayout(Host& host) : host_(host) {}

  // A staff with its transposition word and, unless fullName is empty, its
  // full name in text block nameBlock (and its raw text).
  void PutStaff(int16_t staff, uint16_t transposition, std::string_view fullName = {}, int16_t nameBlock = 0);
  void PutStaffRecord(int16_t staff, const QSTAFF& record);
  // The staff as it is in effect from a measure position on, apart from its
  // own record.
  void PutStaffAt(int16_t staff, int16_t measure, int32_t position, const QSTAFF& record);
  void PutClef(int16_t clef, int16_t stepOffset);
  void PutDefaultClefs();
  void PutSystem(uint16_t system, const QSTAFFSYSTEM& record);
  // The system's staff-list incis, inci 0 first, each with its span value.
  void PutSystemStaffSpans(uint16_t system, const std::vector<int32_t>& spans);
  void PutPage(uint16_t page, const QPAGE& record);

 private:
  Host& host_;
};

}  // namespace melvio_emu
