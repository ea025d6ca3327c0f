// What a destination stretch held in the document before CREATE wrote it, so
// that a write the host refuses part-way can be undone: the stretch is then
// left as it was, never half-written.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "framework/entries.h"

class StretchBackup {
 public:
  // Reads the tuplet and articulation records of the stretch's entries; the
  // stretch's frames stay loaded in the layer, which must outlive the backup
  // and keep its frames as they were read (only PutBack changes them).
  explicit StretchBackup(MCNoteEntryLayer& stretch);

  // Whether the host stores the kinds of detail records the merge may have
  // to write, those the source or the stretch carries: one record of each
  // kind, the stretch's own or else the source's, is written back unchanged.
  // Asked before the first write, so that a host storing none leaves the
  // stretch untouched rather than one that cannot be put back.
  bool HostStoresDetails(const MCNoteEntryLayer& source) const;

  // Writes back those of the stretch's detail records and frames that the
  // host no longer holds as they were, and deletes the details filed under
  // the copy's entry numbers (beyond those the stretch itself held under
  // the same number). An entry
  // whose first record of a kind could not be written back loses that
  // kind's flag, so that no entry claims details it no longer has. True
  // when the host holds everything as it was again.
  bool PutBack(const MCNoteEntryLayer& copy);

 private:
  struct DetailRecord {
    uint32_t tag;
    uint32_t flag;  // the entry flag of the kind
    int32_t entryNumber;
    int32_t inci;
    std::array<uint8_t, 8> key;
    std::vector<uint8_t> bytes;
  };

  void ReadDetails(uint32_t tag, uint32_t flag, int32_t entryNumber);
  // The record as the host holds it; empty when the host has none (or
  // refused to read it).
  static std::optional<DetailRecord> LoadDetail(uint32_t tag, uint32_t flag, int32_t entryNumber, int32_t inci);
  // The first record of the kind the stretch held, else the first the
  // source holds; empty when neither has one.
  std::optional<DetailRecord> FindSampleDetail(uint32_t tag, uint32_t flag, const MCNoteEntryLayer& source) const;
  static bool Store(const DetailRecord& record);
  // Whether the host holds the frame's entries, or the record, exactly as
  // they are here; false when it cannot tell.
  static bool IsStoredAsIs(const QXTGF2005a* frame);
  static bool IsStoredAsIs(const DetailRecord& record);
  // How many records of the kind the stretch's entry of that number held
  // (0 for a number it did not hold): incis 0 on, as they were read.
  int32_t CountOwnDetails(uint32_t tag, int32_t entryNumber) const;
  // Clears the flag of the stretch's entry with that number.
  void ClearEntryFlag(int32_t entryNumber, uint32_t flag);

  MCNoteEntryLayer& stretch_;
  std::vector<DetailRecord> details_;
};
