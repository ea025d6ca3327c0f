// Note records under a key: the host stores a pitch relative to the key of
// its measure, the notation writes it in C major.
#include <limits>

#include "emulator/score_notation.h"

namespace melvio_emu {

namespace {

constexpr int Steps = 7;  // letters C D E F G A B, C = 0
constexpr uint16_t FirstNonStandardKey = 512;
constexpr int FifthUp = 4;  // steps
// The first sharp is F, the first flat B; each next one a fifth up, or down.
constexpr int FirstSharp = 3;
constexpr int FirstFlat = 6;
// A minor tonic lies two steps below the major one of the same signature.
constexpr int MinorBelowMajor = 2;

int Modulo(int value) { return ((value % Steps) + Steps) % Steps; }

struct Key {
  int accidentals = 0;  // sharps positive, flats negative
  bool minor = false;
};

Key KeyOf(uint16_t value) {
  if (value >= FirstNonStandardKey) return Key{};
  return Key{static_cast<int8_t>(value & 0xFF), (value >> 8) == 1};
}

// The tonic's letter, C = 0.
int TonicStep(const Key& key) {
  return Modulo(FifthUp * key.accidentals - (key.minor ? MinorBelowMajor : 0));
}

// The key signature's alteration of a letter: past seven accidentals the
// letters are altered again, as the framework counts them.
int KeyAlteration(const Key& key, int step) {
  const int count = key.accidentals < 0 ? -key.accidentals : key.accidentals;
  const int first = key.accidentals < 0 ? FirstFlat : FirstSharp;
  const int stride = key.accidentals < 0 ? Steps - FifthUp : FifthUp;
  int alteration = 0;
  for (int k = 0; k < count; ++k) {
    if (Modulo(first + stride * k) == step) ++alteration;
  }
  return key.accidentals < 0 ? -alteration : alteration;
}

bool Fits16(int value) {
  return value >= std::numeric_limits<int16_t>::min() && value <= std::numeric_limits<int16_t>::max();
}

}  // namespace

bool StoredInKey(QXNOTE& note, uint16_t value) {
  const Key key = KeyOf(value);
  const int displacement = note.displacement - TonicStep(key);
  const int raiseLower = note.raiseLower - KeyAlteration(key, Modulo(note.displacement));
  if (!Fits16(displacement) || !Fits16(raiseLower)) return false;
  note.displacement = static_cast<int16_t>(displacement);
  note.raiseLower = static_cast<int16_t>(raiseLower);
  return true;
}

void WrittenInCMajor(QXNOTE& note, uint16_t value) {
  const Key key = KeyOf(value);
  const int displacement = note.displacement + TonicStep(key);
  note.raiseLower = static_cast<int16_t>(note.raiseLower + KeyAlteration(key, Modulo(displacement)));
  note.displacement = static_cast<int16_t>(displacement);
}

}  // namespace melvio_emu
