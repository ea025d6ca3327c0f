// Staves: the two encodings of their transposition, their full name from a
// text block, and the staff in effect at a note entry as the host derives it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "emulator/melvio_emulator.h"
#include "framework/entries.h"
#include "framework/score.h"
#include "framework/text.h"
#include "tests/support/emulated_host.h"

namespace {

class StaffTest : public EmulatedHostTest {
 protected:
  void SetUp() override {
    EmulatedHostTest::SetUp();
    host().OpenDocument({.staves = {1, 2}, .measureCount = 4});
  }

  static melvio_emu::StaffLayout& staves() { return host().Staves(); }

  static std::string FullNameOf(int16_t staffNumber) {
    MCStaff staff(TargetMelvioVersion);
    EXPECT_TRUE(staff.Load(static_cast<uint16_t>(staffNumber)));
    const std::unique_ptr<MCString> name(staff.CreateFullNameString());
    if (name == nullptr) return "(no string)";
    return name->GetCString();
  }
};

TEST_F(StaffTest, TranspositionInBothEncodings) {
  const struct {
    uint16_t word;
    int32_t interval;
    int32_t alteration;
  } cases[] = {
      {0x0000, 0, 0},
      // Six-bit fields: interval in bits 6-11, alteration in bits 0-5.
      {0x0047, 1, 7},
      {0x003F, 0, -1},
      {0x0FC0, -1, 0},
      {0x0800, -32, 0},
      {0x07DF, 31, 31},
      {0x0020, 0, -32},
      {0xC047, 1, 7},  // bits 12-15 are not read
      {0x4000, 0, 0},
      // Byte form (bit 0x2000): interval in bits 0-7, alteration in bits 8-11.
      {0x2FFE, -2, -1},
      {0x207F, 127, 0},
      {0x2780, -128, 7},
      {0x2800, 0, -8},
      {0xE102, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "transposition 0x" << std::hex << c.word);
    staves().PutStaff(2, c.word);
    MCStaff staff(TargetMelvioVersion);
    ASSERT_TRUE(staff.Load(2));
    EXPECT_EQ(staff.GetTransposeInterval(), c.interval);
    EXPECT_EQ(staff.GetTransposeAlteration(), c.alteration);
  }
}

TEST_F(StaffTest, AStaffNotLoadedIsNotTransposed) {
  const MCStaff staff(TargetMelvioVersion);
  EXPECT_EQ(staff.GetTransposeInterval(), 0);
  EXPECT_EQ(staff.GetTransposeAlteration(), 0);
}

TEST_F(StaffTest, FullNameComesFromTheStaffsTextBlock) {
  staves().PutStaff(1, 0, "Clarinet in Bb", 5);
  staves().PutStaff(2, 0, "Viola", 9);
  EXPECT_EQ(FullNameOf(1), "Clarinet in Bb");
  EXPECT_EQ(FullNameOf(2), "Viola");
}

TEST_F(StaffTest, FullNameOfAMissingBlockOrTextIsEmpty) {
  // No name: the record names block 0, which the host does not have.
  staves().PutStaff(1, 0);
  EXPECT_EQ(FullNameOf(1), "");
  // A block whose raw text is gone.
  staves().PutStaff(2, 0, "Horn in F", 3);
  ASSERT_TRUE(host().Records().EraseRecord(melvio_emu::RawTextTag, melvio_emu::RecordKey::Numbers(3)));
  EXPECT_EQ(FullNameOf(2), "");
}

// The host answers the staff in effect at an entry from the entry's staff,
// or from a record of that very place when the staff changes there.
TEST_F(StaffTest, StaffInEffectAtAnEntry) {
  staves().PutStaff(1, 0x0042);  // interval 1
  staves().PutStaff(2, 0x20FE);  // interval -2
  QSTAFF changed{};
  changed.transposition = 0x00C0;  // interval 3
  staves().PutStaffAt(2, 3, 2048, changed);
  // A change at a position past 16 bits whose low half is the one above.
  QSTAFF later{};
  later.transposition = 0x0140;  // interval 5
  staves().PutStaffAt(2, 3, 65536 + 2048, later);

  const struct {
    int16_t staff;
    int16_t measure;
    int32_t position;
    bool loads;
    int32_t interval;
  } cases[] = {
      {1, 1, 0, true, 1},  {1, 4, 3072, true, 1}, {2, 1, 0, true, -2},
      {2, 3, 2048, true, 3}, {2, 3, 1024, true, -2}, {7, 1, 0, false, 0},
      {2, 3, 65536 + 2048, true, 5}, {2, 3, 2 * 65536 + 2048, true, -2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "staff " << c.staff << ", measure " << c.measure << ", position "
                                    << c.position);
    QXENTRY record{};
    record.measurePosition = c.position;
    const MCNoteEntry entry(&record, c.measure, c.staff);
    MCCurrentStaffSpec staffInEffect(TargetMelvioVersion);
    EXPECT_EQ(staffInEffect.Load(&entry), c.loads);
    EXPECT_EQ(staffInEffect.GetTransposeInterval(), c.interval);
  }
}

TEST_F(StaffTest, TheStaffInEffectIsDerivedOnlyForLoads) {
  staves().PutStaff(1, 0x0042);
  // Stepping and the store itself see no derived record.
  EXPECT_TRUE(host().Records().Keys(melvio_emu::StaffSpecTag).empty());
  EXPECT_EQ(host().Records().FindRecord(melvio_emu::StaffSpecTag, melvio_emu::RecordKey::Numbers(1, 1, 0)), nullptr);
  const melvio_emu::RecordBytes* derived =
      host().Records().FindForLoad(melvio_emu::StaffSpecTag, melvio_emu::RecordKey::Numbers(1, 1, 0));
  ASSERT_NE(derived, nullptr);
  EXPECT_EQ(derived, host().Records().FindRecord(melvio_emu::StaffTag, melvio_emu::RecordKey::Item(1)));
}

}  // namespace
