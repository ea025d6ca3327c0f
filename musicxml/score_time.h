// Durations and pitches between MusicXML and the host: exact fractions of
// host units (a quarter note is 1024), note types, and transposition.
#pragma once

#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>

namespace musicxml {

inline constexpr int64_t QuarterUnits = 1024;

// A non-negative or negative rational, always reduced, denominator positive.
struct Fraction {
  int64_t numerator = 0;
  int64_t denominator = 1;

  Fraction() = default;
  Fraction(int64_t n, int64_t d = 1);

  int64_t Floor() const;

  friend Fraction operator+(const Fraction& a, const Fraction& b);
  friend Fraction operator-(const Fraction& a, const Fraction& b);
  friend Fraction operator*(const Fraction& a, const Fraction& b);
  friend bool operator==(const Fraction& a, const Fraction& b) = default;
  friend bool operator<(const Fraction& a, const Fraction& b);
  friend bool operator>(const Fraction& a, const Fraction& b) { return b < a; }
};

// A decimal number as MusicXML writes durations and alterations ("480",
// "-1", "0.5"); empty for anything else.
std::optional<Fraction> ParseDecimal(std::string_view text);

// The written duration of a note type ("quarter") with so many dots; empty
// for an unknown type.
std::optional<int64_t> TypedDuration(std::string_view type, int dots);

// The note type and dots that write a duration; empty when none does.
struct NoteType {
  const char* type;
  int dots;
};
std::optional<NoteType> TypeOfDuration(int64_t written);

// A spelled pitch: a step letter, an alteration in semitones and an octave
// (C4 middle C).
struct Pitch {
  char step = 'C';
  int alter = 0;
  int octave = 4;
  bool tied = false;  // a tie starts at it
};

// A transposing part's interval from written to sounding pitch.
struct Transposition {
  int diatonic = 0;   // steps, octaves included
  int chromatic = 0;  // semitones, octaves included

  friend bool operator==(const Transposition&, const Transposition&) = default;
  Transposition Inverse() const { return Transposition{-diatonic, -chromatic}; }
};

// The pitch moved by the interval, its spelling kept: D4 up a major second
// down is C4, F#4 is E4.
Pitch Transpose(const Pitch& pitch, const Transposition& by);

}  // namespace musicxml
