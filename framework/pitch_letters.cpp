// The spelling of a note under the key in effect: its letter, the alteration
// of that letter, and its step on the staff under clef and transposition.
#include <memory>

#include "framework/entries.h"
#include "framework/score.h"
#include "hostbridge/host_binding.h"

namespace {

constexpr int LettersPerOctave = 7;

// The measure of the note's entry, loaded for its key. The key signature
// belongs to the measure and goes with it.
struct EntryKey {
  explicit EntryKey(const MCNoteEntry& entry) : measure(TargetMelvioVersion) {
    measure.Load(static_cast<uint16_t>(entry.GetMeasure()));
    if (measure.GetLoadedSize() > 0) key = measure.GetKeySignature();
  }

  MCMeasure measure;
  // Null when the measure did not load.
  MCKeySignature* key = nullptr;
};

// How often the letter (A = 0 ... G = 6) comes among the first count of a
// sequence of letters that climbs by step modulo 7 from first: the order of
// sharps (F C G D A E B) or of flats (B E A D G C F). Past seven accidentals
// the order starts again.
int Occurrences(int letter, int first, int step, int count) {
  int found = 0;
  for (int k = 0; k < count; ++k) {
    if ((first + step * k) % LettersPerOctave == letter) ++found;
  }
  return found;
}

}  // namespace

char MCNote::CalcPitchChar() const {
  if (entry_ == nullptr || entry_->IsRest()) return 0;
  const EntryKey entryKey(*entry_);
  if (entryKey.key == nullptr) return 0;
  // A key of the host's own has no tonic letter to count from: any letter
  // would be a guess.
  const int tonic = entryKey.key->CalcScaleRootIndex();
  if (tonic < 0) return 0;
  int letter = (GetDisplacement() + tonic) % LettersPerOctave;
  if (letter < 0) letter += LettersPerOctave;
  return static_cast<char>('A' + letter);
}

int16_t MCNote::CalcPitchRaiseLower() const {
  if (entry_ == nullptr || entry_->IsRest()) return 0;
  const EntryKey entryKey(*entry_);
  if (entryKey.key == nullptr || entryKey.key->GetKeyValue() >= MCKeySignature::FirstNonStandardKey) return 0;
  const int sharps = entryKey.key->CalcSharps();
  const char letter = CalcPitchChar();
  if (letter == 0) return 0;
  const int index = letter - 'A';
  int adjust = 0;
  if (sharps > 0) {
    constexpr int FirstSharp = 5;  // F
    constexpr int SharpStep = 4;   // a fifth up
    adjust = Occurrences(index, FirstSharp, SharpStep, sharps);
  } else {
    constexpr int FirstFlat = 1;  // B
    constexpr int FlatStep = 3;   // a fifth down
    adjust = -Occurrences(index, FirstFlat, FlatStep, entryKey.key->CalcFlats());
  }
  return static_cast<int16_t>(GetRaiseLower() + adjust);
}

int16_t MCNote::CalcActualDisplacement() const {
  if (entry_ == nullptr) return GetDisplacement();
  const QXENTRY* record = entry_->GetRecord();
  MCClefDef clef(TargetMelvioVersion);
  // Only a record that loaded counts: a host may fill the buffer and still
  // answer failure.
  const int stepOffset = clef.Load(record != nullptr ? record->clef : int16_t{0}) ? clef.GetStepOffset() : 0;
  MCCurrentStaffSpec staff(TargetMelvioVersion);
  const int interval = staff.Load(entry_) ? staff.GetTransposeInterval() : 0;
  return static_cast<int16_t>(GetDisplacement() + stepOffset + interval);
}
