// The record thunks with arbitrary tags, keys, sizes, versions and buffers,
// against a host whose answers (results, bytes written, sizes reported) are
// the input's. Every buffer is exactly as long as the count the request
// gives, so the bridge must neither read nor write past the count it was
// handed, whatever the host answers. The version correction may only ever
// leave a version alone or replace it by one of its layout versions.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "hostbridge/host_functions.h"
#include "hostbridge/versioned_records.h"
#include "tests/fuzz/fuzz_host.h"

namespace {

// The tags the bridge treats apart, the neighbours of some, and a plain one.
constexpr uint32_t InterestingTags[] = {
    0x534F4D53, 0x534F5353, 0x4F025353, 0x534F4953, 0x53444746, 0x534F5458, 0x6F74444F,  // corrected
    0x4F044958, 0x4F096649, 0x534F5344, 0x6F745344,                                      // special loads
    0x70665046, 0x70665353, 0x70664D53, 0x70664747, 0x7066534E, 0x70665473,              // preferences
    0x6F743737, 0x45035450, 0x6564494D, 0x00000000, 0xFFFFFFFF,
};
constexpr int32_t InterestingSizes[] = {0, 10, 12, 22, 24, 26, 28, 34, 48, 66, 102, 108, 96, 104, 132};
constexpr uint32_t InterestingVersions[] = {0,          0x05000000, 0x07FFFFFF, 0x08000000, 0x08FFFFFF,
                                            0x09000000, 0x0A000000, 0x0F000200, 0xFFFFFFFF};
// Every version the correction may put in place of the caller's.
constexpr uint32_t LayoutVersions[] = {0x05000000, 0x06000000, 0x08000000, 0x09000000, 0x0A000000};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "record thunks: %s\n", what);
  std::abort();
}

template <typename Value, size_t N>
Value Pick(FuzzedDataProvider& input, const Value (&interesting)[N]) {
  if (input.ConsumeBool()) return input.ConsumeIntegral<Value>();
  return interesting[input.ConsumeIntegralInRange<size_t>(0, N - 1)];
}

void CheckCorrection(FuzzedDataProvider& input) {
  uint32_t tag = Pick(input, InterestingTags);
  const int32_t size = Pick(input, InterestingSizes);
  const uint32_t original = Pick(input, InterestingVersions);
  const uint32_t asked = tag;
  uint32_t version = original;
  HandleQuorinVersion(tag, size, version);
  if (tag != asked) Fail("the correction changed the tag");
  if (size == 0 && version != original) Fail("a size of 0 changed the version");
  if (version != original && std::find(std::begin(LayoutVersions), std::end(LayoutVersions), version) ==
                                 std::end(LayoutVersions)) {
    Fail("the correction made up a version");
  }
}

void Request(FuzzedDataProvider& input) {
  const uint32_t tag = Pick(input, InterestingTags);
  const uint32_t version = Pick(input, InterestingVersions);
  std::vector<uint8_t> key = input.ConsumeBytes<uint8_t>(8);
  key.resize(8);
  void* numbers = input.ConsumeIntegralInRange(0, 15) == 0 ? nullptr : key.data();

  // The count, and a buffer of exactly that many bytes (or none).
  const int32_t count = input.ConsumeBool() ? Pick(input, InterestingSizes) : input.ConsumeIntegral<int32_t>();
  const bool withBuffer = input.ConsumeIntegralInRange(0, 3) != 0 && count >= 0 && count <= 4096;
  std::vector<uint8_t>* storage = nullptr;
  void* buffer = nullptr;
  if (withBuffer) {
    storage = new std::vector<uint8_t>(input.ConsumeBytes<uint8_t>(static_cast<size_t>(count)));
    storage->resize(static_cast<size_t>(count));
    storage->shrink_to_fit();
    // A buffer of no bytes is still an address; nothing may be read there.
    buffer = count > 0 ? storage->data() : static_cast<void*>(new uint8_t[0]);
  }

  switch (input.ConsumeIntegralInRange(0, 6)) {
    case 0: {
      int32_t size = count;
      MX_LoadQData(tag, numbers, buffer, &size, version);
      break;
    }
    case 1:
      MX_LoadQData(tag, numbers, buffer, nullptr, version);
      break;
    case 2:
      MX_SaveQData(tag, numbers, buffer, count, version);
      break;
    case 3:
      MX_CreateQData(tag, numbers, buffer, count, version);
      break;
    case 4:
      MX_DeleteQData(tag, numbers, version);
      break;
    case 5:
      MX_PreviousQData(tag, numbers, buffer, count, version);
      break;
    default:
      MX_NextQData(tag, numbers, buffer, count, version);
      break;
  }
  if (withBuffer && count == 0) delete[] static_cast<uint8_t*>(buffer);
  delete storage;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  fuzz_host::Begin(&input);
  for (int requests = 0; requests < 16 && input.remaining_bytes() > 0; ++requests) {
    if (input.ConsumeIntegralInRange(0, 3) == 0) {
      CheckCorrection(input);
    } else {
      Request(input);
    }
  }
  fuzz_host::End();
  return 0;
}
