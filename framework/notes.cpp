/*
 * Lets a note reach its owning entry: entry flags set through a note land on the entry's record,
 * and a note without an entry ignores them. The pitch comparisons order notes by displacement,
 * then by raise/lower.
 */
#include "framework/entries.h"

int32_t MCNote::_GetEntryNumber() const { return entry_ != nullptr ? entry_->GetEntryNumber() : 0; }

void MCNote::_SetNoteDetailEntryFlag(bool set) { SetOwnerEntryFlag(__MCEntryDetail::NoteDetailsFlag, set); }

void MCNote::_SetSpecialAltsEntryFlag(bool set) { SetOwnerEntryFlag(MCNoteEntry::SpecialAltsFlag, set); }

void MCNote::_SetArticulationEntryFlag(bool set) { SetOwnerEntryFlag(MCArticulation::ArticulationsFlag, set); }

void MCNote::SetOwnerEntryFlag(uint32_t mask, bool set) {
  if (entry_ != nullptr) entry_->SetEntryFlag(mask, set);
}

bool MCNote::IsIdenticalPitch(const MCNote* other) const {
  return noteRecord_->displacement == other->noteRecord_->displacement &&
         noteRecord_->raiseLower == other->noteRecord_->raiseLower;
}

// Displacement 2 with raise/lower -1 is lower than displacement 2 with raise/lower 0.
bool MCNote::IsLowerPitchThan(const MCNote* other) const {
  const int16_t displacement = noteRecord_->displacement;
  const int16_t otherDisplacement = other->noteRecord_->displacement;
  if (displacement != otherDisplacement) return displacement < otherDisplacement;
  return noteRecord_->raiseLower < other->noteRecord_->raiseLower;
}
