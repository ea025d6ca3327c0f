/*
 * Exact musical time for the import: a Fraction is kept reduced with a positive denominator, and
 * its sums, products and comparisons are widened to 128 bits so that cross-multiplying cannot
 * overflow. Results too large for 64 bits are clamped at Bound. The rest converts between text and
 * host units (decimal durations, note type names with dots) and transposes pitches by diatonic and
 * chromatic steps.
 */
#include "musicxml/score_time.h"

#include <array>
#include <cstring>
#include <limits>

namespace musicxml {

namespace {

struct TypeRow {
  const char* type;
  int64_t duration;
};
// Longest first, so that the first type a duration fits is its own.
constexpr std::array<TypeRow, 13> NoteTypes = {{
    {"long", 16 * QuarterUnits},
    {"breve", 8 * QuarterUnits},
    {"whole", 4 * QuarterUnits},
    {"half", 2 * QuarterUnits},
    {"quarter", QuarterUnits},
    {"eighth", QuarterUnits / 2},
    {"16th", QuarterUnits / 4},
    {"32nd", QuarterUnits / 8},
    {"64th", QuarterUnits / 16},
    {"128th", QuarterUnits / 32},
    {"256th", QuarterUnits / 64},
    {"512th", QuarterUnits / 128},
    {"1024th", QuarterUnits / 256},
}};
constexpr int MaxDots = 4;

// Each dot adds half of the previous addition, as a right shift that truncates: a quarter (1024)
// with two dots is 1024 + 512 + 256 = 1792, while a 1024th (4) with three dots is 4 + 2 + 1 + 0 =
// 7.
int64_t Dotted(int64_t duration, int dots) {
  int64_t total = duration;
  for (int dot = 1; dot <= dots; ++dot) total += duration >> dot;
  return total;
}

}  // namespace

namespace {

// Sums and products are taken in 128 bits and reduced; a result that still
// does not fit 64 bits (only hostile input gets there) is held at a bound
// far beyond any measure, which every caller refuses as a duration.
__extension__ using Wide = __int128;
constexpr int64_t Bound = int64_t{1} << 62;

Wide WideGcd(Wide a, Wide b) {
  if (a < 0) a = -a;
  if (b < 0) b = -b;
  while (b != 0) {
    const Wide rest = a % b;
    a = b;
    b = rest;
  }
  return a;
}

// The gcd reduction comes before the bound check, so a large but reducible sum still fits.
Fraction Reduced(Wide n, Wide d) {
  if (d == 0) return Fraction(Bound);
  if (d < 0) {
    n = -n;
    d = -d;
  }
  const Wide divisor = WideGcd(n, d);
  if (divisor > 1) {
    n /= divisor;
    d /= divisor;
  }
  if (n > Bound || n < -Bound || d > Bound) return Fraction(n < 0 ? -Bound : Bound);
  return Fraction(static_cast<int64_t>(n), static_cast<int64_t>(d));
}

}  // namespace

// The same normalization in 64 bits: the sign moves to the numerator, and a zero denominator gives
// a numerator of Bound.
Fraction::Fraction(int64_t n, int64_t d) {
  if (d == 0) {
    numerator = Bound;
    return;
  }
  if (d < 0) {
    n = -n;
    d = -d;
  }
  const int64_t divisor = std::gcd(n, d);
  numerator = divisor > 1 ? n / divisor : n;
  denominator = divisor > 1 ? d / divisor : d;
}

// Division truncates toward zero, and the denominator is positive, so a negative remainder means a
// negative non-integer: -7/2 gives quotient -3 and remainder -1, so the floor is -4.
int64_t Fraction::Floor() const {
  const int64_t quotient = numerator / denominator;
  return numerator % denominator < 0 ? quotient - 1 : quotient;
}

Fraction operator+(const Fraction& a, const Fraction& b) {
  return Reduced(Wide{a.numerator} * b.denominator + Wide{b.numerator} * a.denominator,
                 Wide{a.denominator} * b.denominator);
}

Fraction operator-(const Fraction& a, const Fraction& b) { return a + Fraction(-b.numerator, b.denominator); }

Fraction operator*(const Fraction& a, const Fraction& b) {
  return Reduced(Wide{a.numerator} * b.numerator, Wide{a.denominator} * b.denominator);
}

// Cross-multiplying keeps the order correct only because both denominators are positive.
bool operator<(const Fraction& a, const Fraction& b) {
  return Wide{a.numerator} * b.denominator < Wide{b.numerator} * a.denominator;
}

// Takes one optional sign and at most one point, since a second point fails the digit test. "1.25"
// becomes 125/100 and then 5/4; ".5" is accepted as 1/2.
std::optional<Fraction> ParseDecimal(std::string_view text) {
  while (!text.empty() && std::strchr(" \t\r\n", text.front()) != nullptr) text.remove_prefix(1);
  while (!text.empty() && std::strchr(" \t\r\n", text.back()) != nullptr) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int64_t numerator = 0;
  int64_t denominator = 1;
  bool digits = false;
  bool point = false;
  for (const char c : text) {
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    // Durations beyond this are no music; they would overflow the arithmetic.
    if (numerator > 1'000'000'000 || denominator > 1'000'000) return std::nullopt;
    numerator = numerator * 10 + (c - '0');
    if (point) denominator *= 10;
    digits = true;
  }
  if (!digits) return std::nullopt;
  return Fraction(negative ? -numerator : numerator, denominator);
}

// More than MaxDots dots are counted as MaxDots.
std::optional<int64_t> TypedDuration(std::string_view type, int dots) {
  while (!type.empty() && std::strchr(" \t\r\n", type.front()) != nullptr) type.remove_prefix(1);
  while (!type.empty() && std::strchr(" \t\r\n", type.back()) != nullptr) type.remove_suffix(1);
  for (const TypeRow& row : NoteTypes) {
    if (type == row.type) return Dotted(row.duration, std::min(dots, MaxDots));
  }
  return std::nullopt;
}

// Rows run longest first and dots stop once the shift reaches zero. For 1536, no longer row
// matches, and a quarter with one dot does.
std::optional<NoteType> TypeOfDuration(int64_t written) {
  for (const TypeRow& row : NoteTypes) {
    for (int dots = 0; dots <= MaxDots && (row.duration >> dots) > 0; ++dots) {
      if (Dotted(row.duration, dots) == written) return NoteType{row.type, dots};
    }
  }
  return std::nullopt;
}

// Expects step to be one of the letters. The letter follows from the diatonic count, and the
// alteration makes up the semitone difference: D4 moved by -1 diatonic and -2 chromatic gives C4
// with alter 0. The octave is floor division, so it stays correct below zero.
Pitch Transpose(const Pitch& pitch, const Transposition& by) {
  static constexpr int Natural[] = {0, 2, 4, 5, 7, 9, 11};
  const char* letters = "CDEFGAB";
  const int step = static_cast<int>(std::strchr(letters, pitch.step) - letters);
  const int diatonic = pitch.octave * 7 + step + by.diatonic;
  const int semitones = pitch.octave * 12 + Natural[step] + pitch.alter + by.chromatic;
  const int octave = diatonic >= 0 ? diatonic / 7 : -((-diatonic + 6) / 7);
  const int newStep = diatonic - octave * 7;
  return Pitch{letters[newStep], semitones - (octave * 12 + Natural[newStep]), octave, pitch.tied};
}

}  // namespace musicxml
