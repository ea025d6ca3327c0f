// The framework's root class: flag words and class names.
#include "framework/base.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "framework/score.h"

namespace {

// The mask is ORed in when set is true and cleared with & ~mask when it is false. Bits outside the
// mask never change, and setting a bit already set or clearing one already clear leaves the word
// as it was. For example, clearing 0x8001 from 0xFFFF gives 0x7FFE, changing the top and bottom
// bits at once.
TEST(FlagTest, Set16BitFlagSetsOrClearsOnlyTheMask) {
  const struct {
    uint16_t word;
    uint16_t mask;
    bool set;
    uint16_t result;
  } cases[] = {
      {0x0006, 0x0004, false, 0x0002}, {0x0002, 0x0004, true, 0x0006},  {0x0006, 0x0004, true, 0x0006},
      {0x0002, 0x0004, false, 0x0002}, {0xFFFF, 0x8001, false, 0x7FFE}, {0x0000, 0x8001, true, 0x8001},
  };
  for (const auto& c : cases) {
    uint16_t word = c.word;
    __MCBase::Set16BitFlag(&word, c.mask, c.set);
    // The failure message spells out the operation, for example 6 & ~4.
    EXPECT_EQ(word, c.result) << std::hex << c.word << (c.set ? " | " : " & ~") << c.mask;
  }
}

// The cases include the top bit 0x80000000, so both ends of the 32-bit word are checked.
TEST(FlagTest, Set32BitFlagSetsOrClearsOnlyTheMask) {
  const struct {
    uint32_t word;
    uint32_t mask;
    bool set;
    uint32_t result;
  } cases[] = {
      {0x00000000, 0x00400000, true, 0x00400000},
      {0xFFFFFFFF, 0x00400000, false, 0xFFBFFFFF},
      {0x80000000, 0x00000001, true, 0x80000001},
      {0x80000001, 0x80000000, false, 0x00000001},
  };
  for (const auto& c : cases) {
    uint32_t word = c.word;
    __MCBase::Set32BitFlag(&word, c.mask, c.set);
    EXPECT_EQ(word, c.result) << std::hex << c.word << (c.set ? " | " : " & ~") << c.mask;
  }
}

// ClassName is called through a __MCBase pointer and still gives MCMusicRegion and MCCell. MCUI
// answers "__MCBase", so it reports the base class's name.
TEST(ClassNameTest, ReportedThroughTheBaseClass) {
  const MCMusicRegion region;
  const MCCell cell(1, 1);
  const MCUI ui(nullptr);
  const struct {
    const __MCBase* object;
    const char* name;
  } cases[] = {{&region, "MCMusicRegion"}, {&cell, "MCCell"}, {&ui, "__MCBase"}};
  for (const auto& c : cases) EXPECT_STREQ(c.object->ClassName(), c.name);
}

}  // namespace
