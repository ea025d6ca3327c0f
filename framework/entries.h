// Note entries and their detail records.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/base.h"
#include "framework/collections.h"
#include "hostbridge/entry_frames.h"

class MCArticulationDef;
class MCCell;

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

  // The item number of the defining MCArticulationDef: data bytes 0-1,
  // little-endian as the host stores it.
  int16_t GetArticulationDefID() const;
  void SetArticulationDefID(int16_t definition);

  // A new definition loaded with this articulation's definition number (as
  // an unsigned item number), whether or not that loaded. The caller owns it.
  MCArticulationDef* CreateArticulationDef() const;
};

// The articulations of the connected entry, in inci order.
class MCArticulations : public __MCCollectionEntryDetail {
 public:
  const char* ClassName() const override { return "MCArticulations"; }
  // Not connected to an entry; the caller owns it.
  MCArticulation* CreateElement(uint32_t version) override { return new MCArticulation(version); }

  // Whether an element refers to that articulation definition.
  bool ContainsID(int16_t definition) const;
};

// The base of the detail kinds that belong to one note of a chord rather than
// to the whole entry: each record carries the noteID of its note, and the
// records of one entry are told apart by scanning its incis from 0. Concrete
// kinds supply the three operations after _SetEntryFlag.
class __MCEntryDetailNoteID : public __MCEntryDetail {
 public:
  using __MCEntryDetail::__MCEntryDetail;
  const char* ClassName() const override { return "__MCEntryDetailNoteID"; }

  // Writes the note ID into this object's data block.
  virtual void _SetDataNoteID(int16_t noteID) = 0;
  // Whether a loaded record of this kind (at most ScanBufferSize bytes)
  // belongs to the note with that ID.
  virtual bool _IsDataNoteID(const uint8_t* data, int16_t noteID) = 0;
  // Sets or clears this kind's flag in the note's entry.
  virtual void _SetNoteEntryFlag(MCNote* note, bool set) = 0;

  // The inci of the note's record of this kind, or -1 when the walk from
  // inci 0 meets a missing record first. This object is left as it was.
  int16_t _ScanForNoteID(MCNote* note);
  // Stores the data block, with the note's ID written in, as the note's
  // record: over the one it has, else as a new record. On success the key
  // names the record and the kind's flag is set; false, with key and flag
  // unchanged, when the host refuses, and without asking the host for a
  // note whose entry has no number yet.
  bool SaveAt(MCNote* note);
  // Deletes the note's record; the kind's flag goes when the entry has no
  // record at inci 0 left. On success the key names the deleted record with
  // inci -1; false, with key and flag unchanged, when the host refuses or
  // the note has none.
  bool EraseAt(MCNote* note);
};

// A handle on one note record of an entry: it points into the entry record
// and knows its owning entry. It owns nothing. Valid until the owning entry
// rebuilds its notes (every call that changes the note array does) or its
// record moves.
class MCNote : public __MCBase {
 public:
  // The note record is not owned; entry may be null (a detached pitch).
  MCNote(int32_t index, QXNOTE* noteRecord, MCNoteEntry* entry)
      : index_(index), noteRecord_(noteRecord), entry_(entry) {}
  MCNote(const MCNote&) = delete;
  MCNote& operator=(const MCNote&) = delete;

  const char* ClassName() const override { return "MCNote"; }

  // The owning entry's entry number; 0 when it has no record. Needs an
  // owning entry.
  int32_t _GetEntryNumber() const;
  // Set (true) or clear (false) a flag of the owning entry's record, in
  // memory only. Nothing for a note without owning entry or record.
  void _SetNoteDetailEntryFlag(bool set);
  void _SetSpecialAltsEntryFlag(bool set);
  void _SetArticulationEntryFlag(bool set);

  // Same displacement and raiseLower.
  bool IsIdenticalPitch(const MCNote* other) const;
  // Lower displacement, or the same displacement with a lower raiseLower.
  bool IsLowerPitchThan(const MCNote* other) const;

  uint8_t GetMarkedForDeletion() const { return markedForDeletion_; }
  void SetMarkedForDeletion(uint8_t marked) { markedForDeletion_ = marked; }
  int32_t GetIndex() const { return index_; }
  // Valid as long as the note object.
  QXNOTE* GetNoteRecord() const { return noteRecord_; }
  MCNoteEntry* GetEntry() const { return entry_; }

  int16_t GetDisplacement() const { return noteRecord_->displacement; }
  void SetDisplacement(int16_t value) { noteRecord_->displacement = value; }
  int16_t GetRaiseLower() const { return noteRecord_->raiseLower; }
  void SetRaiseLower(int16_t value) { noteRecord_->raiseLower = value; }
  int16_t GetNoteID() const { return noteRecord_->noteID; }
  uint32_t GetNoteFlags() const { return noteRecord_->noteFlags; }

  // Spelling under the key of the owning entry's measure (they need an
  // owning entry). The letter 'A' to 'G', and its alteration in semitones,
  // the key's accidental on that letter included; both 0 for a rest, when
  // the measure does not load and for a key of the host's own (it has no
  // tonic letter to count from).
  char CalcPitchChar() const;
  int16_t CalcPitchRaiseLower() const;
  // The displacement moved by the step offset of the entry's clef and the
  // transposition of the staff in effect at the entry; either counts 0 when
  // its record does not load.
  int16_t CalcActualDisplacement() const;

 protected:
  // For a detached pitch, which points at its own copy.
  void _SetNoteRecord(QXNOTE* noteRecord) { noteRecord_ = noteRecord; }

 private:
  void SetOwnerEntryFlag(uint32_t mask, bool set);

  uint8_t markedForDeletion_ = 0;
  int32_t index_;
  QXNOTE* noteRecord_;
  MCNoteEntry* entry_;
};

// A detached copy of a note's pitch data: index 0, no owning entry. It owns
// its private 10-byte record, so it stays valid after the entry changes.
class MCNotePitch : public MCNote {
 public:
  explicit MCNotePitch(const QXNOTE& source) : MCNote(0, nullptr, nullptr), copy_(source) { _SetNoteRecord(&copy_); }

  const char* ClassName() const override { return "MCNotePitch"; }

 private:
  QXNOTE copy_;
};

// Detached copies of the pitches of a note entry's notes (MCNotePitch
// elements). Made by MCNoteEntry::CreateNotePitches; the caller owns it.
class MCNotePitches : public __MCCollection {
 public:
  ~MCNotePitches() override = default;
  const char* ClassName() const override { return "MCNotePitches"; }
};

// One note entry of the document: a handle on its entry record inside a
// loaded entry frame, and a collection of one MCNote per note record
// (element i is note record i). Nothing is copied: changes are changes of the
// frame in memory. The entry owns its notes and its cached articulations; the
// record, the frame and the linked entries are not owned. Valid while its
// frame is loaded and the record stays where it is. Every call that changes
// the note array rebuilds the notes: MCNote pointers fetched before are
// invalid afterwards.
//
// Host data are not trusted: a note count outside 0..12 is read as the
// nearest of the two and never makes a note array access leave the record.
class MCNoteEntry : public __MCCollection {
 public:
  // Entry flags of this class (the others are in entry_frames.h and with the
  // detail records).
  static constexpr uint32_t SpecialAltsFlag = 0x00001000;
  static constexpr uint32_t StemAnchorFlag = 0x00000800;  // fixes the stem of the unflippable entries after it
  static constexpr uint32_t StemUpFlag = 0x00000001;
  // The note flag of an accidental shown.
  static constexpr uint32_t AccidentalNoteFlag = 0x01000000;
  // Stem references above this let the entry after choose its own stem.
  static constexpr int16_t FlippableStemReference = 1023;

  // The record and frame are not owned and may be null; measure and staff
  // as given, no frame.
  MCNoteEntry(QXENTRY* record, int16_t measure, int16_t staff);
  // Measure and staff taken from the frame (0 without frame).
  MCNoteEntry(QXENTRY* record, QXTGF2005a* frame);
  MCNoteEntry(const MCNoteEntry&) = delete;
  MCNoteEntry& operator=(const MCNoteEntry&) = delete;
  // Destroys the cached articulations, then the notes.
  ~MCNoteEntry() override;

  const char* ClassName() const override { return "MCNoteEntry"; }

  // Frees every note and makes one MCNote per note record.
  void _UpdateNoteCollection();
  // Appends a note with flag NewNoteFlag, a unique ID and pitch 0 (the caller
  // sets it). Null for a rest or an entry with 12 notes. Owned by the entry.
  MCNote* AddNewNote();
  // The smallest ID from 1 up that no note of the entry has.
  int16_t _FindUniqueNoteID() const;
  // False, with nothing changed, for a note that is not this entry's.
  // Deleting the last note leaves a rest.
  bool DeleteNote(MCNote* note);
  // Drops the notes marked for deletion and closes the gaps; records beyond
  // the new count keep their bytes.
  void _PackQXENTRYNotes();
  // Takes the source's note records byte for byte; entry flags unchanged.
  void CopyNotes(const MCNoteEntry* source);
  // One note, a copy of the given one with ID 1; entry flags unchanged.
  void CopyNote(const MCNote* note);
  // Appends the source's pitches as new notes until the entry is full; the
  // number added, 0 when either entry is a rest.
  int32_t AddPitches(const MCNoteEntry* source);
  // No notes and no note, detail, special-alteration or articulation flag;
  // the detail records themselves stay in the document.
  void MakeRest();
  bool IsTied() const;
  void TieAll(bool tie);
  void SetAccidentals(bool set);
  // The first note with the same pitch (an MCNotePitch will do); null for a
  // rest. Owned by the entry.
  MCNote* FindPitch(const MCNote* pitch) const;
  // The highest note, only among those lower than limit when one is given;
  // null when none qualifies. Owned by the entry.
  MCNote* FindHighestNote(const MCNote* limit) const;
  // Null when the entry has no notes. Owned by the entry.
  MCNote* FindLowestNote() const;
  // 0 when the entry has no notes.
  int16_t CalcHighestDisplacement() const;
  int16_t CalcDisplacementRange() const;
  // Whether the stem direction is the entry's own.
  bool CalcFlippable() const;
  bool CalcStemUp() const;
  // Copies the definition of tuplet number tupletNumber starting at this
  // entry from the frame's tuplet records; false when there is none.
  bool _GetTupletDef(int16_t tupletNumber, QDTTuplet2005* definition) const;
  // The record's index in its frame's entry array; -1 when not there.
  int32_t _CalcTGFIndex() const;
  // A new entry on the same record and frame, without links or cached
  // articulations; valid while this entry's frame is loaded. The caller owns
  // it.
  MCNoteEntry* CreateShallowClone() const;
  // Copies of the pitches, empty for a rest. The caller owns the result.
  MCNotePitches* CreateNotePitches() const;

  // Null for an entry without record. Valid while the entry's frame is loaded.
  QXENTRY* GetRecord() const { return record_; }
  // Null when none was given. Not owned.
  QXTGF2005a* GetFrame() const { return frame_; }
  // Points the entry at another record and frame (a reloaded frame) and
  // rebuilds its notes.
  void SetRecordAndFrame(QXENTRY* record, QXTGF2005a* frame);
  // 0 for an entry without record, or one the host has not numbered yet.
  int32_t GetEntryNumber() const { return record_ != nullptr ? record_->entryNumber : 0; }
  // 0 for an entry without record.
  int32_t GetMeasurePos() const { return record_ != nullptr ? record_->measurePosition : 0; }
  int16_t GetMeasure() const { return measure_; }
  int16_t GetStaff() const { return staff_; }
  // 0 for an entry without record.
  uint32_t GetEntryFlags() const { return record_ != nullptr ? record_->entryFlags : 0; }
  // Sets or clears mask in the record's entry flags; nothing without record.
  void SetEntryFlag(uint32_t mask, bool set);
  // A note or chord; false for a rest and for an entry without record.
  bool IsNote() const { return (GetEntryFlags() & NoteEntryFlag) != 0; }
  bool IsRest() const { return !IsNote(); }
  // The record's note count read into 0..MaxNotesPerEntry.
  int16_t GetNoteCount() const;
  // Null when index is outside the notes. Owned by the entry.
  MCNote* GetNoteAt(int32_t index) const;

  // Plain links, not owned.
  MCNoteEntry* GetPrevious() const { return previous_; }
  void SetPrevious(MCNoteEntry* entry) { previous_ = entry; }
  MCNoteEntry* GetNext() const { return next_; }
  void SetNext(MCNoteEntry* entry) { next_ = entry; }

  // Null until articulations are cached. Owned by the entry.
  MCArticulations* GetCachedArticulations() const { return cachedArticulations_.get(); }
  // The entry takes ownership, destroying any it held.
  void _SetCachedArticulations(MCArticulations* articulations) { cachedArticulations_.reset(articulations); }
  // Loads the entry's articulations and caches them, so that they can still
  // be read after the entry's records are replaced; an entry without any
  // keeps the cache it had. False when the host refused a load part-way, so
  // that the cache lacks some of them.
  bool CacheArticulations();
  // Writes copies of the source's articulations (its cache when it has one,
  // else those the host holds for it) onto this entry, in their order, at the
  // incis right after the ones it has. With skipExisting, the definitions
  // this entry already carries are left out; the incis stay without a gap,
  // since the articulations are read from inci 0 up to the first missing
  // one. Sets the articulation flag when something was written. The
  // number written; 0, with nothing written, for an entry the host has not
  // numbered or a null source. A cached source's articulations are re-keyed
  // to this entry. When complete is given, it tells whether every
  // articulation that was to be copied was written: false when the host
  // refused a save, or a load part-way (then nothing is written), and for an
  // unnumbered entry.
  int32_t AddArticulations(MCNoteEntry* source, bool skipExisting, bool* complete = nullptr);

 private:
  // Note record index of the record; index is within 0..MaxNotesPerEntry-1.
  QXNOTE* NoteRecordAt(int32_t index) const { return &record_->notes[index]; }
  void SetAllNoteFlags(uint32_t mask, bool set);

  QXENTRY* record_;
  QXTGF2005a* frame_;
  int16_t measure_;
  int16_t staff_;
  MCNoteEntry* previous_ = nullptr;
  MCNoteEntry* next_ = nullptr;
  std::unique_ptr<MCArticulations> cachedArticulations_;
};

// What the collections of note entries (layers, cells, lists of entries) have
// in common. It answers to the plain collection's name.
class __MCNoteEntryCollection : public __MCCollection {
 public:
  ~__MCNoteEntryCollection() override = default;

  // Replaces the entries of target by copies of the source's records: every
  // byte but the target's entry number, without the flags of attached
  // details (those belong to the source entries' numbers). The entries of
  // this collection are not touched; the caller sets them up afresh. False
  // for a null frame, and when the host refused to empty the target or to
  // make room in it (the target then holds no complete copy and must not
  // be saved).
  bool _CopyEntries(QXTGF2005a* source, QXTGF2005a* target);

 protected:
  // Appends an entry on every record of the frame, in record order, each
  // linked after previous (which may be null); the last entry made, or
  // previous when the frame has none.
  MCNoteEntry* _AppendFrameEntries(QXTGF2005a* frame, MCNoteEntry* previous);
};

// A list of note entries of its own.
class MCNoteEntries : public __MCNoteEntryCollection {
 public:
  ~MCNoteEntries() override = default;
  const char* ClassName() const override { return "MCNoteEntries"; }
};

// One layer of one staff over a range of measures: one frame per measure,
// its entries linked across the measure boundaries. It owns its entries and
// its frames; the frames are given back to the host (without saving) when
// the layer is reloaded or destroyed.
class MCNoteEntryLayer : public __MCNoteEntryCollection {
 public:
  // Nothing is loaded. A lastMeasure of -1 means the document's last
  // measure.
  MCNoteEntryLayer(int16_t layer, int16_t staff, int16_t firstMeasure, int16_t lastMeasure);
  // Frees the entries, then releases the frames.
  ~MCNoteEntryLayer() override;

  const char* ClassName() const override { return "MCNoteEntryLayer"; }

  // One frame per measure of the range (none for a hidden layer while
  // shownLayersOnly holds) and their entries. False, with nothing held, when
  // the range is empty or the host refuses a frame.
  bool Load();
  // Saves every loaded frame, and reloads those that had unnumbered entries
  // so that the entries see the host's numbers. False when any save failed;
  // the others are saved all the same.
  bool Save();
  // A new layer at the given place holding copies of this layer's entries
  // (taken afresh from the document); empty when it could not be made. The
  // caller owns it.
  MCNoteEntryLayer* CreateCloneEntries(int16_t layer, int16_t staff, int16_t firstMeasure);
  // Stores the tuplets of the source's entries for this layer's entries,
  // pairing by index. False, with nothing changed, when the counts differ;
  // false as well when a tuplet could not be stored: the host refused it,
  // or the entry has no number yet (nothing is ever filed under number 0).
  // An entry's tuplet flag is set only when its first tuplet was stored.
  bool CloneTuplets(MCNoteEntryLayer* source);
  // The host's duration of the measure's frame; 0 outside the range and for
  // a measure without frame.
  int32_t CalcFrameDuration(int32_t measure);
  // Hands every entry inside the region to the handler; the number of true
  // answers, stopping at the first false.
  int32_t ForEachInRegion(MCIteratorHandler* handler, MCMusicRegion* region);
  // Shallow clones of the entries inside the region, linked among
  // themselves. The caller owns the result.
  MCNoteEntries* CreateRegionEntries(MCMusicRegion* region);
  // Inserts count blank entries after the given one (in its frame); the
  // first new entry, or null for an entry not in this layer or a count
  // below 1. Entry objects stay valid: those of the frame are re-pointed
  // into its new entry array.
  MCNoteEntry* InsertEntriesAfter(MCNoteEntry* entry, int32_t count);

  int16_t GetLayer() const { return layer_; }
  int16_t GetStaff() const { return staff_; }
  int16_t GetFirstMeasure() const { return firstMeasure_; }
  int16_t GetLastMeasure() const { return lastMeasure_; }
  bool GetShownLayersOnly() const { return shownLayersOnly_; }
  void SetShownLayersOnly(bool shownOnly) { shownLayersOnly_ = shownOnly; }
  int32_t GetFrameCount() const { return frameCount_; }
  // Null for an index outside the slots and for a slot without frame.
  QXTGF2005a* GetFrameAt(int32_t index) const;
  // Shorthand for the entry at index (null outside the collection).
  MCNoteEntry* GetEntryAt(int32_t index) const { return static_cast<MCNoteEntry*>(GetItemAt(index)); }

  // Creates the entries of the loaded frames, linked across them.
  void _SetupEntries();
  // Makes this layer (still describing the source) hold copies of its
  // entries at the new place, and take over that place.
  bool _LoadRedir(int16_t layer, int16_t staff, int16_t firstMeasure);
  // Reloads a saved frame and re-points its entries into the reloaded one,
  // which it returns, the saved one being released. When the reload fails
  // the saved frame is kept and returned.
  QXTGF2005a* _SilentTGFUpdate(QXTGF2005a* frame);

 private:
  // Frees the entries, releases the frames, drops the slots.
  void ReleaseAll();
  // Releases everything and makes one empty slot per measure of the range;
  // false, with no slots, for an empty range.
  bool PrepareSlots();
  // Whether the layer index is to be skipped as hidden.
  bool SkipsHiddenLayer() const;
  // Frame slot i, for 0 <= i < frameCount_.
  QXTGF2005a*& Slot(int32_t i) const { return frames_[static_cast<size_t>(i)]; }

  int16_t layer_;
  int16_t staff_;
  int16_t firstMeasure_;
  int16_t lastMeasure_;
  bool shownLayersOnly_ = true;
  int32_t frameCount_ = 0;
  std::unique_ptr<QXTGF2005a*[]> frames_;
};

// All shown layers of one staff in one measure: one frame per layer, its
// entries linked within each layer. It owns its entries and its frames.
class MCNoteEntryCell : public __MCNoteEntryCollection {
 public:
  // The most layers a cell holds; a host that reports more has the rest
  // ignored.
  static constexpr int32_t MaxLayers = 20;

  // Nothing is loaded. The low 16 bits of each go to the host.
  MCNoteEntryCell(int32_t measure, int32_t staff);
  // Frees the entries, then releases the frames.
  ~MCNoteEntryCell() override;

  const char* ClassName() const override { return "MCNoteEntryCell"; }

  // False, with nothing held, when the host refuses a frame.
  bool Load();
  // Saves every loaded frame (no reload); true only if all saves succeeded.
  bool Save();
  // The entry at index when it lies within the region's positions (both ends
  // inclusive), else null.
  MCNoteEntry* GetRegionItemAt(int32_t index, MCMusicRegion* region) const;
  // The entry whose position is nearest, closer than 20000 units; the
  // earlier one on a tie; null when none is that close.
  MCNoteEntry* FindClosestPos(int32_t position) const;

  int32_t GetMeasure() const { return measure_; }
  int32_t GetStaff() const { return staff_; }
  // Null for a layer outside 0..MaxLayers-1 or without frame.
  QXTGF2005a* GetFrameAt(int32_t layer) const;
  MCNoteEntry* GetEntryAt(int32_t index) const { return static_cast<MCNoteEntry*>(GetItemAt(index)); }

 private:
  // The number of layer slots in use: the host's layer count, at most
  // MaxLayers.
  static int32_t UsedLayers();
  void ReleaseAll();
  QXTGF2005a*& Slot(int32_t layer) { return frames_[static_cast<size_t>(layer)]; }

  QXTGF2005a* frames_[MaxLayers] = {};
  int32_t measure_;
  int32_t staff_;
};

// Walks the entries of a region cell by cell, loading each cell as an
// MCNoteEntryCell; when the handler sets its save flag, the cell is saved
// after its entries were visited.
class MCBrowserNoteEntries : public __MCBrowserRegionBase {
 public:
  // Entries live only as long as their cell: there is nothing to hand out.
  __MCBase* FindFirst(MCIteratorHandler* handler) override;
  bool RegionIterateCellHandler(MCCell* cell, MCIteratorHandler* handler, MCMusicRegion* region) override;
};
