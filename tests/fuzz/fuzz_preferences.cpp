// The preference mapping with arbitrary tags, first numbers, buffers, counts
// and versions, over option records whose words (and whether they load or
// save at all) are the input's. Buffers are exactly as long as the count the
// request gives: a structure or array must never be read or written past
// it. The lookups must give tables that stay inside their structure and
// option records, and the word conversions must undo each other.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "hostbridge/host_functions.h"
#include "hostbridge/preferences.h"
#include "tests/fuzz/fuzz_host.h"

namespace {

// The tags tried most often; Pick takes any 32-bit tag in about one draw of four, so tags outside
// this list are reached as well.
constexpr uint32_t PreferenceTags[] = {
    0x70665046, 0x70664558, 0x7066504C, 0x70665353, 0x70665042, 0x70665250, 0x70664D53, 0x70665349,
    0x70664450, 0x70664764, 0x70664747, 0x70664744, 0x70664762, 0x70664D4D, 0x70664773, 0x70664E44,
    0x70664E64, 0x70665443, 0x7066534E, 0x70665343, 0x70665350, 0x7066536C, 0x70665458, 0x70665449,
    0x70665470, 0x70665473, 0x70660000, 0x6F743737,
};
constexpr int16_t FirstNumbers[] = {0, 1, 2, 4, 5, 9, 10, 15, 16, 128, 129, -1, -2, INT16_MIN, INT16_MAX};
constexpr uint32_t Versions[] = {0, 0x07FFFFFF, 0x08000000, 0x0F000200, 0xFFFFFFFF};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "preference mapping: %s\n", what);
  std::abort();
}

// When the first draw gives 0 (one value of four), any value of the type is returned; otherwise
// one of the listed values, so edge cases come up often while every value stays reachable.
template <typename Value, size_t N>
Value Pick(FuzzedDataProvider& input, const Value (&interesting)[N]) {
  if (input.ConsumeIntegralInRange(0, 3) == 0) return input.ConsumeIntegral<Value>();
  return interesting[input.ConsumeIntegralInRange<size_t>(0, N - 1)];
}

// When mapPrefStruct answers true, its rows describe one structure whose size is the sum of all
// row sizes, and each field must fit both there and within the six words of an option record. For
// example, a four-byte row at word 5 reaches word 7 and fails.
void CheckLookups(uint32_t tag, int16_t firstNumber) {
  PREFERENCE_LOCATION_MAPRECORD* rows = nullptr;
  int16_t count = 0;
  if (mapPrefStruct(tag, firstNumber, &rows, &count)) {
    if (rows == nullptr || count <= 0) Fail("a structure mapping without rows");
    int32_t structureSize = 0;
    for (int16_t i = 0; i < count; ++i) structureSize += rows[i].size;
    for (int16_t i = 0; i < count; ++i) {
      const PREFERENCE_LOCATION_MAPRECORD& row = rows[i];
      if (row.size != 2 && row.size != 4) Fail("a field of neither two nor four bytes");
      if (row.offset < 0 || row.offset + row.size > structureSize) Fail("a field outside its structure");
      if (row.word < 0 || row.word + row.size / 2 > 6) Fail("a field outside its option record");
    }
  }
  // Sentinels: if mapPrefTag leaves its outputs untouched, redirectTag stays nonzero with records
  // -1, so the second check fails.
  uint32_t redirectTag = 0xDEADBEEF;
  int16_t records = -1;
  int16_t start = -1;
  mapPrefTag(tag, firstNumber, &redirectTag, &records, &start);
  if (redirectTag == 0 && (records != 0 || start != 0)) Fail("no array mapping, yet a count or start");
  if (redirectTag != 0 && (records <= 0 || start < 0 || (redirectTag >> 16) != 0x6F74)) {
    Fail("an array mapping to no option records");
  }
}

// Only the two four-byte conversions must give back both words. Every other conversion must yield
// 0 and leave the sentinel words 0x1234 and 0x5678 as they were.
void CheckConversions(FuzzedDataProvider& input) {
  const auto word = input.ConsumeIntegral<int16_t>();
  const auto next = input.ConsumeIntegral<int16_t>();
  const auto conversion = static_cast<MAP_ARRAY_CONVERSION>(input.ConsumeIntegralInRange<uint32_t>(0, 6));
  const int32_t value = makePrefsFourbyte(word, next, conversion);
  int16_t back = 0x1234;
  int16_t backNext = 0x5678;
  makePrefsTwobytes(value, &back, &backNext, conversion);
  const bool fourBytes = conversion == MAP_CONVERSION_HIGH_LOW || conversion == MAP_CONVERSION_LOW_HIGH;
  if (fourBytes && (back != word || backNext != next)) Fail("a four-byte field does not come back to its words");
  if (!fourBytes && (value != 0 || back != 0x1234 || backNext != 0x5678)) {
    Fail("a two-byte conversion made or wrote four bytes");
  }
}

// The key carries firstNumber in its first two bytes, low byte first, and zeros after. For
// example, -2 (0xFFFE) gives 0xFE, 0xFF.
void Request(FuzzedDataProvider& input, uint32_t tag, int16_t firstNumber) {
  uint8_t key[8] = {};
  key[0] = static_cast<uint8_t>(static_cast<uint16_t>(firstNumber) & 0xFF);
  key[1] = static_cast<uint8_t>(static_cast<uint16_t>(firstNumber) >> 8);

  // The count comes either from a size query with no buffer, clamped to -16..4096 and then moved
  // by -4..4, or is drawn directly. A negative count never gets a buffer.
  int32_t count = 0;
  if (input.ConsumeBool()) {
    // Often the size the mapping itself answers, or near it.
    MX_LoadQData(tag, key, nullptr, &count, TargetMelvioVersion);
    count = std::clamp(count, -16, 4096) + input.ConsumeIntegralInRange<int32_t>(-4, 4);
  } else {
    count = input.ConsumeIntegralInRange<int32_t>(-16, 200);
  }
  // One draw in eight passes a null buffer with a non-negative count. Otherwise the buffer is
  // exactly count bytes long, so a step past it is a sanitizer report.
  const bool withBuffer = count >= 0 && input.ConsumeIntegralInRange(0, 7) != 0;
  auto* buffer = withBuffer ? new uint8_t[static_cast<size_t>(count)] : nullptr;
  if (withBuffer) {
    const std::vector<uint8_t> bytes = input.ConsumeBytes<uint8_t>(static_cast<size_t>(count));
    // Filled before the copy, so bytes the input ran short of hold 0xEE instead of uninitialised
    // memory.
    std::fill_n(buffer, count, uint8_t{0xEE});
    std::copy(bytes.begin(), bytes.end(), buffer);
  }
  if (input.ConsumeBool()) {
    int32_t size = count;
    MX_LoadQData(tag, key, buffer, &size, TargetMelvioVersion);
  } else {
    // Saves pass a picked version, while loads always pass TargetMelvioVersion.
    MX_SaveQData(tag, key, buffer, count, Pick(input, Versions));
  }
  delete[] buffer;
}

}  // namespace

// Runs at most eight requests, fewer if the input runs out. End aborts when a frame lent during
// them was never given back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  fuzz_host::Begin(&input);
  for (int requests = 0; requests < 8 && input.remaining_bytes() > 0; ++requests) {
    const uint32_t tag = Pick(input, PreferenceTags);
    const int16_t firstNumber = Pick(input, FirstNumbers);
    CheckLookups(tag, firstNumber);
    CheckConversions(input);
    Request(input, tag, firstNumber);
  }
  fuzz_host::End();
  return 0;
}
