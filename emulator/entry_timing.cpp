// Exact durations and the walk of tuplets through a measure.
#include "emulator/entry_timing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace melvio_emu {

Exact::Exact(int64_t numerator, int64_t denominator) {
  // The fraction is kept in lowest terms: (6, 4) becomes 3/2. With numerator 0 the gcd is the
  // denominator, so 0/d becomes 0/1.
  const int64_t divisor = std::gcd(numerator, denominator);
  numerator_ = numerator / divisor;
  denominator_ = denominator / divisor;
}

Exact Exact::Approximate(long double value) {
  Exact approximate;
  // An approximate value keeps only value_. Its numerator and denominator stay 0/1, and every
  // operation tests approximate_ before reading them.
  approximate.approximate_ = true;
  approximate.value_ = value;
  return approximate;
}

long double Exact::Value() const {
  if (approximate_) return value_;
  return static_cast<long double>(numerator_) / static_cast<long double>(denominator_);
}

Exact Exact::operator+(const Exact& other) const {
  if (!approximate_ && !other.approximate_) {
    int64_t sum = 0;
    // Outside tuplets every duration is whole.
    if (denominator_ == 1 && other.denominator_ == 1 && !__builtin_add_overflow(numerator_, other.numerator_, &sum)) {
      return Whole(sum);
    }
    // The common denominator is the least common multiple. For 1/3 + 1/6 the divisor is 3, common
    // is 3/3*6 = 6, left is 1*2 = 2 and right is 1*1 = 1, giving 3/6, which the constructor
    // reduces to 1/2.
    const int64_t divisor = std::gcd(denominator_, other.denominator_);
    int64_t common = 0;
    int64_t left = 0;
    int64_t right = 0;
    if (!__builtin_mul_overflow(denominator_ / divisor, other.denominator_, &common) &&
        !__builtin_mul_overflow(numerator_, common / denominator_, &left) &&
        !__builtin_mul_overflow(other.numerator_, common / other.denominator_, &right) &&
        !__builtin_add_overflow(left, right, &sum)) {
      return Exact(sum, common);
    }
  }
  // Reached when either side is already approximate or a step above would overflow; from here on
  // the sum is floating.
  return Approximate(Value() + other.Value());
}

Exact Exact::operator*(const Exact& other) const {
  if (!approximate_ && !other.approximate_) {
    // Cross-cancelling before multiplying keeps the products small. For 2/3 * 3/4, first is gcd(2,
    // 4) = 2 and second is gcd(3, 3) = 3, so the product is (1*1)/(1*2) = 1/2.
    const int64_t first = std::gcd(numerator_, other.denominator_);
    const int64_t second = std::gcd(other.numerator_, denominator_);
    int64_t numerator = 0;
    int64_t denominator = 0;
    if (first > 0 && second > 0 && !__builtin_mul_overflow(numerator_ / first, other.numerator_ / second, &numerator) &&
        !__builtin_mul_overflow(denominator_ / second, other.denominator_ / first, &denominator)) {
      return Exact(numerator, denominator);
    }
  }
  return Approximate(Value() * other.Value());
}

int32_t Exact::FloorOfFraction() const {
  constexpr int32_t Highest = std::numeric_limits<int32_t>::max();
  if (approximate_) {
    const long double floor = std::floor(value_);
    // A negative floating value answers 0, and one at or above INT32_MAX answers INT32_MAX.
    return floor >= static_cast<long double>(Highest) ? Highest : static_cast<int32_t>(std::max(floor, 0.0L));
  }
  // Integer division rounds toward zero, which is rounding down for the non-negative fractions
  // kept here.
  return static_cast<int32_t>(std::min<int64_t>(numerator_ / denominator_, Highest));
}

bool IsUsableTuplet(const QDTTuplet2005& tuplet) {
  return tuplet.count > 0 && tuplet.unit > 0 && tuplet.referenceCount > 0 && tuplet.referenceUnit > 0;
}

int EntryClock::AddInTuplets(int32_t written, const QDTTuplet2005* tuplets, size_t count,
                             std::vector<size_t>* opened) {
  // A negative written duration counts as 0, as in Add's fast path.
  const int64_t duration = std::max(written, 0);
  for (size_t k = 0; k < count; ++k) {
    const QDTTuplet2005& tuplet = tuplets[k];
    if (!IsUsableTuplet(tuplet)) continue;
    // Count units of unit length span count*unit of written time at the tuplet's own level and
    // last referenceCount*referenceUnit in real time; each entry inside is scaled by real/span.
    // Three eighths in the time of two give span 3*512 = 1536, real 2*512 = 1024 and scale 2/3.
    const int64_t span = int64_t{tuplet.count} * tuplet.unit;
    const int64_t realLength = int64_t{tuplet.referenceCount} * tuplet.referenceUnit;
    open_.push_back(Open{span, realLength, Exact(realLength, span)});
    if (opened != nullptr) opened->push_back(k);
  }
  Exact length = Exact::Whole(duration);
  // The entry is scaled by every open tuplet, outer ones included, so an entry in a triplet nested
  // in a triplet is shortened by both scales.
  for (const Open& tuplet : open_) length = length * tuplet.scale;
  elapsed_ = elapsed_ + length;

  int closed = 0;
  // An ending tuplet's remaining drops to 0 or below, and its real length is then charged to the
  // tuplet around it in that tuplet's units. The loop stops at the first tuplet that still has
  // room. With the triplet above, the third eighth takes remaining from 512 to 0, closing it and
  // charging 1024 to any outer tuplet.
  int64_t consumed = duration;
  while (!open_.empty()) {
    open_.back().remaining -= consumed;
    if (open_.back().remaining > 0) break;
    consumed = open_.back().realLength;
    open_.pop_back();
    ++closed;
  }
  return closed;
}

MeasureTiming TimeEntries(const std::vector<int32_t>& written, const std::vector<std::vector<QDTTuplet2005>>& tuplets) {
  EntryClock clock;
  MeasureTiming timing;
  for (size_t index = 0; index < written.size(); ++index) {
    EntryTiming entry;
    // The start is the clock's reading before the entry is added.
    entry.start = clock.Elapsed();
    // An entry past the end of tuplets gets a null pointer and count 0, which Add takes as no
    // tuplets starting.
    const QDTTuplet2005* starting = index < tuplets.size() ? tuplets[index].data() : nullptr;
    const size_t count = index < tuplets.size() ? tuplets[index].size() : 0;
    entry.closedAfter = clock.Add(written[index], starting, count, &entry.opened);
    timing.entries.push_back(std::move(entry));
  }
  timing.end = clock.Elapsed();
  timing.leftOpen = clock.LeftOpen();
  return timing;
}

}  // namespace melvio_emu
