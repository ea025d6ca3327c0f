// The records of the plug-in's two menu items, byte for byte.
#include "plugin/menu_items.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

// Fill byte for guarded records. The beyond bytes keep it unless something writes past the record.
constexpr unsigned char Sentinel = 0xA5;

// A record with room behind it, so that a write past the record shows.
struct GuardedRecord {
  MenuItemRecord record;
  unsigned char beyond[64];
};
// Beyond must start right after the record's last byte, with no padding between where an overrun
// could hide unseen.
static_assert(offsetof(GuardedRecord, beyond) == sizeof(MenuItemRecord));

GuardedRecord SentinelFilled() {
  GuardedRecord guarded;
  // The whole struct is filled, padding included, so the byte-for-byte comparisons see known bytes
  // everywhere.
  std::memset(&guarded, Sentinel, sizeof(guarded));
  return guarded;
}

bool BeyondUntouched(const GuardedRecord& guarded) {
  for (unsigned char byte : guarded.beyond) {
    if (byte != Sentinel) return false;
  }
  return true;
}

// The record the host must see: texts cut to 64 characters, zero-padded.
MenuItemRecord Expected(std::string_view text, std::string_view description, std::string_view path, int16_t wordA,
                        int16_t wordB) {
  // Zeroing first makes the padding and each text field's unused tail zero. The min() cuts long
  // texts to the field size with no terminator; for example, a 70-character description keeps its
  // first 64.
  MenuItemRecord record;
  std::memset(&record, 0, sizeof(record));
  std::memcpy(record.itemText, text.data(), std::min(text.size(), sizeof(record.itemText)));
  std::memcpy(record.itemDescription, description.data(), std::min(description.size(), sizeof(record.itemDescription)));
  std::memcpy(record.itemPath, path.data(), std::min(path.size(), sizeof(record.itemPath)));
  record.itemWordA = wordA;
  record.itemWordB = wordB;
  return record;
}

TEST(MenuItemTest, FillsEachItemExactlyAndNothingBeyond) {
  const struct {
    int16_t index;
    MenuItemRecord record;
  } cases[] = {
      {0, Expected("Orvo Rhythmgraft - SET SOURCE", "Sets the rhythm pattern source prior to a rhythmgraft.",
                   "Rhythmgraft/SET", 1, 0)},
      // The description is longer than its field: its first 64 characters
      // fill the field, with no terminating zero.
      {1, Expected("Orvo Rhythmgraft - CREATE", "Merges the pattern of the source with the harmonic changes of th",
                   "Rhythmgraft/CREATE", 1, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    GuardedRecord guarded = SentinelFilled();
    // ASSERT stops this case if the fill fails, since comparing an unfilled record would only add
    // noise.
    ASSERT_TRUE(FillMenuItem(c.index, &guarded.record));
    // On a mismatch, each field is printed as a fixed 64-byte view, because a field filled to its
    // end has no terminating zero.
    EXPECT_EQ(std::memcmp(&guarded.record, &c.record, sizeof(MenuItemRecord)), 0)
        << std::string_view(guarded.record.itemText, 64) << "|" << std::string_view(guarded.record.itemDescription, 64)
        << "|" << std::string_view(guarded.record.itemPath, 64) << "|" << guarded.record.itemWordA << ","
        << guarded.record.itemWordB;
    EXPECT_TRUE(BeyondUntouched(guarded));
  }
}

TEST(MenuItemTest, OtherIndicesWriteNothing) {
  // Indices other than 0 and 1, including negative ones and the lowest int16_t, must return false.
  // They must also leave every byte, the record's included, at the sentinel.
  for (int16_t index : {int16_t{2}, int16_t{-1}, int16_t{100}, int16_t{INT16_MIN}}) {
    SCOPED_TRACE(index);
    GuardedRecord guarded = SentinelFilled();
    const GuardedRecord untouched = SentinelFilled();
    EXPECT_FALSE(FillMenuItem(index, &guarded.record));
    EXPECT_EQ(std::memcmp(&guarded, &untouched, sizeof(GuardedRecord)), 0);
  }
  // A null record must be refused even for valid indices, rather than written through.
  EXPECT_FALSE(FillMenuItem(0, nullptr));
  EXPECT_FALSE(FillMenuItem(1, nullptr));
}

}  // namespace
