// What a destination stretch held in the document before CREATE wrote it, so
// that a write the host refuses part-way can be undone: the stretch is then
// left as it was, never half-written.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "framework/entries.h"

class StretchBackup {
 public:
  // Reads the tuplet and articulation records of the stretch's entries; the
  // stretch's frames stay loaded in the layer, which must outlive the backup
  // and keep its frames as they were read.
  explicit StretchBackup(const MCNoteEntryLayer& stretch);

  // Writes back those of the stretch's frames and detail records that the
  // host no longer holds as they were, and deletes the details filed under
  // the copy's entry numbers (those the stretch itself never held). True
  // when the host took every write.
  bool PutBack(const MCNoteEntryLayer& copy) const;

 private:
  struct DetailRecord {
    uint32_t tag;
    std::array<uint8_t, 8> key;
    std::vector<uint8_t> bytes;
  };

  void ReadDetails(uint32_t tag, int32_t entryNumber);
  // Whether the host holds the frame's entries, or the record, exactly as
  // they are here; false when it cannot tell.
  static bool IsStoredAsIs(const QXTGF2005a* frame);
  static bool IsStoredAsIs(const DetailRecord& record);
  bool HoldsEntryNumber(int32_t entryNumber) const;

  const MCNoteEntryLayer& stretch_;
  std::vector<DetailRecord> details_;
};
