// How long the entries of one layer of a measure last, tuplets included. The
// frame store positions entries and answers frame durations with it; the
// score notation finds where tuplets open and close with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hostbridge/entry_frames.h"

namespace melvio_emu {

// A duration of 0 or more as an exact fraction, so that three triplet
// eighths make exactly a quarter. A fraction that would overflow (only
// absurd tuplet definitions get there) goes on as a floating value instead.
class Exact {
 public:
  constexpr Exact() = default;
  // denominator > 0, numerator >= 0.
  Exact(int64_t numerator, int64_t denominator);

  Exact operator+(const Exact& other) const;
  Exact operator*(const Exact& other) const;
  // Rounded down, at most INT32_MAX.
  int32_t Floor() const;

 private:
  static Exact Approximate(long double value);
  long double Value() const;

  int64_t numerator_ = 0;
  int64_t denominator_ = 1;
  bool approximate_ = false;
  long double value_ = 0;
};

// True for a definition whose counts and durations are all above 0.
bool IsUsableTuplet(const QDTTuplet2005& tuplet);

struct EntryTiming {
  Exact start;
  std::vector<size_t> opened;  // the usable tuplets starting at the entry, by their k
  int closedAfter = 0;         // the tuplets that end with the entry, innermost first
};

struct MeasureTiming {
  std::vector<EntryTiming> entries;
  Exact end;
  int leftOpen = 0;  // tuplets the measure ends inside
};

// written[i] is entry i's written duration (below 0 counts as 0) and
// tuplets[i] the tuplets starting at it, k = 0 (outermost) first; a shorter
// tuplets vector gives the entries after its end none.
MeasureTiming TimeEntries(const std::vector<int32_t>& written, const std::vector<std::vector<QDTTuplet2005>>& tuplets);

}  // namespace melvio_emu
