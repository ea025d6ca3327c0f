// How long the entries of one layer of a measure last, tuplets included. The
// frame store positions entries and answers frame durations with it; the
// score notation finds where tuplets open and close with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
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

  // A whole number: no common divisor to look for.
  static constexpr Exact Whole(int64_t value) {
    Exact whole;
    whole.numerator_ = value;
    return whole;
  }

  Exact operator+(const Exact& other) const;
  Exact operator*(const Exact& other) const;
  // Rounded down, at most INT32_MAX.
  int32_t Floor() const {
    if (!approximate_ && denominator_ == 1 && numerator_ <= std::numeric_limits<int32_t>::max()) return static_cast<int32_t>(numerator_);
    return FloorOfFraction();
  }
  // Adds a whole number in place and answers true, when both are whole and
  // the sum fits; else changes nothing and answers false.
  bool AddWhole(int64_t value) {
    int64_t sum = 0;
    if (approximate_ || denominator_ != 1 || __builtin_add_overflow(numerator_, value, &sum)) return false;
    numerator_ = sum;
    return true;
  }

 private:
  static Exact Approximate(long double value);
  int32_t FloorOfFraction() const;
  long double Value() const;

  int64_t numerator_ = 0;
  int64_t denominator_ = 1;
  bool approximate_ = false;
  long double value_ = 0;
};

// True for a definition whose counts and durations are all above 0.
bool IsUsableTuplet(const QDTTuplet2005& tuplet);

// The walk of durations through a measure, entry after entry: an open tuplet
// counts what is left of its span in the durations of its own level (entries
// at their written length, inner tuplets at their real one), and a tuplet
// that ends hands its real length to the tuplet around it.
class EntryClock {
 public:
  // Where the next entry starts; after the last, where the measure ends.
  const Exact& Elapsed() const { return elapsed_; }
  // One entry: its written duration (below 0 counts as 0) and the tuplets
  // starting at it, outermost (k = 0) first. The k of those that are usable
  // go to opened, when given. Answers how many tuplets end with the entry.
  int Add(int32_t written, const QDTTuplet2005* tuplets, size_t count, std::vector<size_t>* opened = nullptr) {
    // Outside tuplets an entry lasts what is written.
    if (count == 0 && open_.empty() && elapsed_.AddWhole(written > 0 ? written : 0)) return 0;
    return AddInTuplets(written, tuplets, count, opened);
  }
  // Tuplets still open.
  int LeftOpen() const { return static_cast<int>(open_.size()); }

 private:
  int AddInTuplets(int32_t written, const QDTTuplet2005* tuplets, size_t count, std::vector<size_t>* opened);

  struct Open {
    int64_t remaining;
    int64_t realLength;
    Exact scale;
  };
  std::vector<Open> open_;
  Exact elapsed_;
};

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
