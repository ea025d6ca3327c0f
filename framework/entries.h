// Note entries and their detail records.
#pragma once

#include <cstdint>

#include "framework/base.h"
#include "framework/collections.h"
#include "hostbridge/entry_frames.h"

// One note entry of the document, a handle on its entry record inside a
// loaded entry frame. This first form carries what the detail records need:
// the record, its measure and staff. The rest of its interface (its notes,
// the frame, the links to the neighbouring entries, cached articulations)
// comes with the note-entry work.
class MCNoteEntry : public __MCCollection {
 public:
  // The record is not owned and may be null; the entry is valid while the
  // record is.
  MCNoteEntry(QXENTRY* record, int16_t measure, int16_t staff) : record_(record), measure_(measure), staff_(staff) {}

  const char* ClassName() const override { return "MCNoteEntry"; }

  // Null for an entry without record. Valid while the entry's frame is loaded.
  QXENTRY* GetRecord() const { return record_; }
  // 0 for an entry without record, or one the host has not numbered yet.
  int32_t GetEntryNumber() const { return record_ != nullptr ? record_->entryNumber : 0; }
  // 0 for an entry without record.
  int32_t GetMeasurePos() const { return record_ != nullptr ? record_->measurePosition : 0; }
  int16_t GetMeasure() const { return measure_; }
  int16_t GetStaff() const { return staff_; }

 private:
  QXENTRY* record_;
  int16_t measure_;
  int16_t staff_;
};

// An articulation attached to a note entry: a reference to its definition
// (MCArticulationDef) and eight bytes of the host's, carried unchanged.
class MCArticulation : public FixedSizeRecord<MCArticulation, __MCEntryDetail, 0x6564494D, 10> {
 public:
  // The entry flag of attached articulations.
  static constexpr uint32_t ArticulationsFlag = 0x00200000;

  // No connected entry; the zeroed buffer is the data block from the start.
  explicit MCArticulation(uint32_t version) : FixedSizeRecord(version) { UseBuffer(); }

  const char* ClassName() const override { return "MCArticulation"; }
  void _SetEntryFlag(MCNoteEntry* entry, bool set) override { SetEntryFlagBits(entry, ArticulationsFlag, set); }
};

// The articulations of the connected entry, in inci order.
class MCArticulations : public __MCCollectionEntryDetail {
 public:
  const char* ClassName() const override { return "MCArticulations"; }
  // Not connected to an entry; the caller owns it.
  MCArticulation* CreateElement(uint32_t version) override { return new MCArticulation(version); }
};

// Detached copies of the pitches of a note entry's notes.
class MCNotePitches : public __MCCollection {
 public:
  ~MCNotePitches() override = default;
  const char* ClassName() const override { return "MCNotePitches"; }
};

// What the collections of note entries (layers, cells, lists of entries) have
// in common. It answers to the plain collection's name.
class __MCNoteEntryCollection : public __MCCollection {
 public:
  ~__MCNoteEntryCollection() override = default;
};

// A list of note entries of its own.
class MCNoteEntries : public __MCNoteEntryCollection {
 public:
  ~MCNoteEntries() override = default;
  const char* ClassName() const override { return "MCNoteEntries"; }
};
