// Exact durations and the walk of tuplets through a measure.
#include "emulator/entry_timing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace melvio_emu {

Exact::Exact(int64_t numerator, int64_t denominator) {
  const int64_t divisor = std::gcd(numerator, denominator);
  numerator_ = numerator / divisor;
  denominator_ = denominator / divisor;
}

Exact Exact::Approximate(long double value) {
  Exact approximate;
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
    const int64_t divisor = std::gcd(denominator_, other.denominator_);
    int64_t common = 0;
    int64_t left = 0;
    int64_t right = 0;
    int64_t sum = 0;
    if (!__builtin_mul_overflow(denominator_ / divisor, other.denominator_, &common) &&
        !__builtin_mul_overflow(numerator_, common / denominator_, &left) &&
        !__builtin_mul_overflow(other.numerator_, common / other.denominator_, &right) &&
        !__builtin_add_overflow(left, right, &sum)) {
      return Exact(sum, common);
    }
  }
  return Approximate(Value() + other.Value());
}

Exact Exact::operator*(const Exact& other) const {
  if (!approximate_ && !other.approximate_) {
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

int32_t Exact::Floor() const {
  constexpr int32_t Highest = std::numeric_limits<int32_t>::max();
  if (approximate_) {
    const long double floor = std::floor(value_);
    return floor >= static_cast<long double>(Highest) ? Highest : static_cast<int32_t>(std::max(floor, 0.0L));
  }
  return static_cast<int32_t>(std::min<int64_t>(numerator_ / denominator_, Highest));
}

bool IsUsableTuplet(const QDTTuplet2005& tuplet) {
  return tuplet.count > 0 && tuplet.unit > 0 && tuplet.referenceCount > 0 && tuplet.referenceUnit > 0;
}

MeasureTiming TimeEntries(const std::vector<int32_t>& written, const std::vector<std::vector<QDTTuplet2005>>& tuplets) {
  // An open tuplet counts what is left of its span in the durations of its
  // own level: entries at their written length, inner tuplets at their real
  // one. A tuplet that ends hands its real length to the tuplet around it.
  struct Open {
    int64_t remaining;
    int64_t realLength;
    Exact scale;
  };
  std::vector<Open> open;
  MeasureTiming timing;
  Exact elapsed;
  for (size_t index = 0; index < written.size(); ++index) {
    EntryTiming entry;
    entry.start = elapsed;
    if (index < tuplets.size()) {
      for (size_t k = 0; k < tuplets[index].size(); ++k) {
        const QDTTuplet2005& tuplet = tuplets[index][k];
        if (!IsUsableTuplet(tuplet)) continue;
        const int64_t span = int64_t{tuplet.count} * tuplet.unit;
        const int64_t realLength = int64_t{tuplet.referenceCount} * tuplet.referenceUnit;
        open.push_back(Open{span, realLength, Exact(realLength, span)});
        entry.opened.push_back(k);
      }
    }
    const int64_t duration = std::max(written[index], 0);
    Exact length(duration, 1);
    for (const Open& tuplet : open) length = length * tuplet.scale;
    elapsed = elapsed + length;

    int64_t consumed = duration;
    while (!open.empty()) {
      open.back().remaining -= consumed;
      if (open.back().remaining > 0) break;
      consumed = open.back().realLength;
      open.pop_back();
      ++entry.closedAfter;
    }
    timing.entries.push_back(std::move(entry));
  }
  timing.end = elapsed;
  timing.leftOpen = static_cast<int>(open.size());
  return timing;
}

}  // namespace melvio_emu
