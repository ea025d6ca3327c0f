/*
 * Wraps a host entry record and keeps a collection of note objects, one per note slot the record
 * counts, each tied to its slot in the record. Deleting, copying, making a rest or taking a new
 * record rebuilds the collection from the record through _UpdateNoteCollection, so note objects
 * from before such a call are no longer members. AddNewNote appends to the collection without a
 * rebuild. Pitch searches compare displacement first and raise/lower second. Stem direction
 * consults neighbouring entries through previous_ and next_.
 */
#include <algorithm>
#include <cstring>

#include "framework/entries.h"

namespace {

// Through a copy: the packed records' 32-bit words may not be aligned.
void SetNoteFlag(QXNOTE* note, uint32_t mask, bool set) {
  uint32_t flags = note->noteFlags;
  __MCBase::Set32BitFlag(&flags, mask, set);
  note->noteFlags = flags;
}

// Starting bound for the searches below; a bound left unchanged means no note was seen.
constexpr int16_t NoDisplacementYet = 10000;

}  // namespace

MCNoteEntry::MCNoteEntry(QXENTRY* record, int16_t measure, int16_t staff)
    : record_(record), frame_(nullptr), measure_(measure), staff_(staff) {
  _UpdateNoteCollection();
}

// A null frame gives measure and staff 0, and tuplet and frame-index lookups then find nothing.
MCNoteEntry::MCNoteEntry(QXENTRY* record, QXTGF2005a* frame)
    : record_(record),
      frame_(frame),
      measure_(frame != nullptr ? frame->measure : int16_t{0}),
      staff_(frame != nullptr ? frame->staff : int16_t{0}) {
  _UpdateNoteCollection();
}

// The cached articulations go first (the member), then the notes (the base).
MCNoteEntry::~MCNoteEntry() = default;

// Host counts below 0 read as 0 and counts above MaxNotesPerEntry as that maximum, so a rebuilt
// collection never has more notes than that.
int16_t MCNoteEntry::GetNoteCount() const {
  if (record_ == nullptr) return 0;
  return std::clamp<int16_t>(record_->noteCount, 0, MaxNotesPerEntry);
}

MCNote* MCNoteEntry::GetNoteAt(int32_t index) const { return static_cast<MCNote*>(GetItemAt(index)); }

// Changes the flags through a copy, as SetNoteFlag does; without a record the call is ignored.
void MCNoteEntry::SetEntryFlag(uint32_t mask, bool set) {
  if (record_ == nullptr) return;
  uint32_t flags = record_->entryFlags;
  Set32BitFlag(&flags, mask, set);
  record_->entryFlags = flags;
}

void MCNoteEntry::SetRecordAndFrame(QXENTRY* record, QXTGF2005a* frame) {
  record_ = record;
  frame_ = frame;
  _UpdateNoteCollection();
}

void MCNoteEntry::_UpdateNoteCollection() {
  _Empty();
  const int16_t count = GetNoteCount();
  for (int32_t i = 0; i < count; ++i) Add(new MCNote(i, NoteRecordAt(i), this));
}

// Finds the smallest ID from 1 up that no note uses, restarting the scan after each hit. IDs 3, 1,
// 2 give 4; IDs 2, 3 give 1.
int16_t MCNoteEntry::_FindUniqueNoteID() const {
  int16_t candidate = 1;
  for (int32_t i = 0; i < GetCount(); ++i) {
    if (GetNoteAt(i)->GetNoteID() == candidate) {
      ++candidate;
      i = -1;  // the new candidate may be taken by a note already passed
    }
  }
  return candidate;
}

// Refused when there is no record, when the record is full or when the entry is a rest. The slot
// after the current notes is zeroed, marked new and given an ID unused by the existing notes
// before the note joins the collection.
MCNote* MCNoteEntry::AddNewNote() {
  if (record_ == nullptr || record_->noteCount >= MaxNotesPerEntry || IsRest()) return nullptr;
  const int32_t position = GetCount();
  QXNOTE* noteRecord = NoteRecordAt(position);
  std::memset(noteRecord, 0, sizeof(QXNOTE));
  auto* note = new MCNote(position, noteRecord, this);
  SetNoteFlag(noteRecord, NewNoteFlag, true);
  noteRecord->noteID = _FindUniqueNoteID();
  Add(note);
  // The collection's count rather than the record's: a negative count from the
  // host is not carried on.
  record_->noteCount = static_cast<int16_t>(position + 1);
  return note;
}

// Only a note of this entry is deleted. It is marked, and the record is repacked at once.
bool MCNoteEntry::DeleteNote(MCNote* note) {
  if (note == nullptr || !ElementExists(note)) return false;
  note->SetMarkedForDeletion(1);
  _PackQXENTRYNotes();
  return true;
}

// Copies the records of unmarked notes in order to the front of the note array, then rebuilds.
// Nothing changes when no note is marked. When all are marked, the note-entry flag is cleared and
// the count set to 0, while the old note data stays in place.
void MCNoteEntry::_PackQXENTRYNotes() {
  QXNOTE kept[MaxNotesPerEntry] = {};
  int16_t keptCount = 0;
  for (int32_t i = 0; i < GetCount(); ++i) {
    const MCNote* note = GetNoteAt(i);
    if (note->GetMarkedForDeletion() == 0) kept[keptCount++] = *note->GetNoteRecord();
  }
  if (keptCount == GetCount()) return;
  if (keptCount == 0) {
    SetEntryFlag(NoteEntryFlag, false);
    record_->noteCount = 0;
  } else {
    std::memcpy(record_->notes, kept, sizeof(QXNOTE) * static_cast<size_t>(keptCount));
    record_->noteCount = keptCount;
  }
  _UpdateNoteCollection();
}

// The count is clamped by GetNoteCount, and the source's note IDs are copied unchanged.
void MCNoteEntry::CopyNotes(const MCNoteEntry* source) {
  if (record_ == nullptr || source == nullptr || source->record_ == nullptr) return;
  const int16_t count = source->GetNoteCount();
  // memmove: the source may be an entry on the same record.
  std::memmove(record_->notes, source->record_->notes, sizeof(QXNOTE) * static_cast<size_t>(count));
  record_->noteCount = count;
  _UpdateNoteCollection();
}

void MCNoteEntry::CopyNote(const MCNote* note) {
  if (record_ == nullptr || note == nullptr) return;
  // Copied out first: the note may be one of this entry's.
  QXNOTE copy = *note->GetNoteRecord();
  // The single copied note always gets ID 1.
  copy.noteID = 1;
  record_->notes[0] = copy;
  record_->noteCount = 1;
  _UpdateNoteCollection();
}

// Each added note takes only the displacement and raise/lower of its source note. Adding stops
// when the record is full, so the result can be below the source count.
int32_t MCNoteEntry::AddPitches(const MCNoteEntry* source) {
  if (source == nullptr || IsRest() || source->IsRest()) return 0;
  // Counted before: when the source is this entry, its new notes are not added again.
  const int32_t sourceCount = source->GetCount();
  int32_t added = 0;
  for (int32_t i = 0; i < sourceCount; ++i) {
    MCNote* note = AddNewNote();
    if (note == nullptr) break;
    const MCNote* pitch = source->GetNoteAt(i);
    note->SetDisplacement(pitch->GetDisplacement());
    note->SetRaiseLower(pitch->GetRaiseLower());
    ++added;
  }
  return added;
}

// Clears the count and the flags for notes, note details, special alterations and articulations;
// the note data itself stays in the record.
void MCNoteEntry::MakeRest() {
  if (record_ == nullptr) return;
  record_->noteCount = 0;
  _UpdateNoteCollection();
  SetEntryFlag(NoteEntryFlag, false);
  SetEntryFlag(__MCEntryDetail::NoteDetailsFlag, false);
  SetEntryFlag(SpecialAltsFlag, false);
  SetEntryFlag(MCArticulation::ArticulationsFlag, false);
}

bool MCNoteEntry::IsTied() const {
  if (IsRest()) return false;
  for (int32_t i = 0; i < GetCount(); ++i) {
    if ((GetNoteAt(i)->GetNoteFlags() & TieStartFlag) != 0) return true;
  }
  return false;
}

void MCNoteEntry::SetAllNoteFlags(uint32_t mask, bool set) {
  if (IsRest()) return;
  for (int32_t i = 0; i < GetCount(); ++i) SetNoteFlag(GetNoteAt(i)->GetNoteRecord(), mask, set);
}

void MCNoteEntry::TieAll(bool tie) { SetAllNoteFlags(TieStartFlag, tie); }

void MCNoteEntry::SetAccidentals(bool set) { SetAllNoteFlags(AccidentalNoteFlag, set); }

MCNote* MCNoteEntry::FindPitch(const MCNote* pitch) const {
  if (pitch == nullptr || IsRest()) return nullptr;
  for (int32_t i = 0; i < GetCount(); ++i) {
    if (GetNoteAt(i)->IsIdenticalPitch(pitch)) return GetNoteAt(i);
  }
  return nullptr;
}

// With a limit, only notes lower than the limit count, which finds the next note down. Equal
// displacements go to the higher raise/lower, and fully equal notes keep the first one found.
MCNote* MCNoteEntry::FindHighestNote(const MCNote* limit) const {
  MCNote* best = nullptr;
  int16_t bestDisplacement = -NoDisplacementYet;
  for (int32_t i = 0; i < GetCount(); ++i) {
    MCNote* note = GetNoteAt(i);
    if (limit != nullptr && !note->IsLowerPitchThan(limit)) continue;
    if (note->GetDisplacement() > bestDisplacement) {
      best = note;
      bestDisplacement = note->GetDisplacement();
    } else if (best != nullptr && note->GetDisplacement() == bestDisplacement &&
               note->GetRaiseLower() > best->GetRaiseLower()) {
      best = note;
    }
  }
  return best;
}

// Mirrors FindHighestNote without a limit; among equal notes the first one found is kept.
MCNote* MCNoteEntry::FindLowestNote() const {
  MCNote* best = nullptr;
  int16_t bestDisplacement = NoDisplacementYet;
  for (int32_t i = 0; i < GetCount(); ++i) {
    MCNote* note = GetNoteAt(i);
    if (note->GetDisplacement() < bestDisplacement) {
      best = note;
      bestDisplacement = note->GetDisplacement();
    } else if (best != nullptr && note->GetDisplacement() == bestDisplacement &&
               note->GetRaiseLower() < best->GetRaiseLower()) {
      best = note;
    }
  }
  return best;
}

// Returns 0 when there are no notes.
int16_t MCNoteEntry::CalcHighestDisplacement() const {
  int16_t highest = -NoDisplacementYet;
  for (int32_t i = 0; i < GetCount(); ++i) highest = std::max(highest, GetNoteAt(i)->GetDisplacement());
  return highest == -NoDisplacementYet ? int16_t{0} : highest;
}

// Displacements 4, -2 and 1 give a range of 6; no notes give 0.
int16_t MCNoteEntry::CalcDisplacementRange() const {
  int16_t highest = -NoDisplacementYet;
  int16_t lowest = NoDisplacementYet;
  for (int32_t i = 0; i < GetCount(); ++i) {
    highest = std::max(highest, GetNoteAt(i)->GetDisplacement());
    lowest = std::min(lowest, GetNoteAt(i)->GetDisplacement());
  }
  if (highest == -NoDisplacementYet) return 0;
  return static_cast<int16_t>(highest - lowest);
}

// Checked in order: a stem-anchored entry is flippable, and so is a first entry. An entry followed
// by another in the same measure is not. Otherwise the entry is flippable only when its stem
// reference differs from the previous entry's and that reference exceeds FlippableStemReference.
bool MCNoteEntry::CalcFlippable() const {
  if (IsRest()) return false;
  if ((GetEntryFlags() & StemAnchorFlag) != 0) return true;
  if (previous_ == nullptr) return true;
  if (next_ != nullptr && next_->measure_ == measure_) return false;
  // A previous entry without record reads as reference 0.
  const int16_t previousReference = previous_->record_ != nullptr ? previous_->record_->stemReference : int16_t{0};
  if (record_->stemReference == previousReference) return false;
  return previousReference > FlippableStemReference;
}

// When the entry is not flippable, the nearest earlier stem-anchored entry decides. When there is
// none, or the entry is flippable, the entry's own flag decides.
bool MCNoteEntry::CalcStemUp() const {
  if (!CalcFlippable()) {
    for (const MCNoteEntry* entry = previous_; entry != nullptr; entry = entry->previous_) {
      if ((entry->GetEntryFlags() & StemAnchorFlag) != 0) return (entry->GetEntryFlags() & StemUpFlag) != 0;
    }
  }
  return (GetEntryFlags() & StemUpFlag) != 0;
}

// Copies the definition of the first of the frame's tuplets that names this entry's number and the
// given tuplet number. Returns false without a frame, tuplets or a match.
bool MCNoteEntry::_GetTupletDef(int16_t tupletNumber, QDTTuplet2005* definition) const {
  if (definition == nullptr || frame_ == nullptr || frame_->tuplets == nullptr || frame_->tupletCount <= 0 ||
      frame_->entries == nullptr) {
    return false;
  }
  const int32_t entryNumber = GetEntryNumber();
  for (int32_t i = 0; i < frame_->tupletCount; ++i) {
    const QXTUPLET& tuplet = frame_->tuplets[i];
    // An index outside the entry array names no entry.
    if (tuplet.entryIndex < 0 || tuplet.entryIndex >= frame_->entryCount) continue;
    if (frame_->entries[tuplet.entryIndex].entryNumber != entryNumber || tuplet.tupletNumber != tupletNumber) continue;
    std::memcpy(definition, &tuplet.definition, sizeof(QDTTuplet2005));
    return true;
  }
  return false;
}

// Finds the record by address in the frame's entry array; returns -1 when the record is not one of
// them.
int32_t MCNoteEntry::_CalcTGFIndex() const {
  if (frame_ == nullptr || frame_->entries == nullptr) return -1;
  for (int32_t i = 0; i < frame_->entryCount; ++i) {
    if (&frame_->entries[i] == record_) return i;
  }
  return -1;
}

// The clone shares the record and the frame but builds its own note objects over that record.
MCNoteEntry* MCNoteEntry::CreateShallowClone() const {
  auto* clone = new MCNoteEntry(record_, measure_, staff_);
  clone->frame_ = frame_;
  return clone;
}

// Returns a new collection of copies of the note records; a rest gives an empty one.
MCNotePitches* MCNoteEntry::CreateNotePitches() const {
  auto* pitches = new MCNotePitches;
  if (IsRest()) return pitches;
  for (int32_t i = 0; i < GetCount(); ++i) pitches->Add(new MCNotePitch(*GetNoteAt(i)->GetNoteRecord()));
  return pitches;
}
