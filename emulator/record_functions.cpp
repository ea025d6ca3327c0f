// The record requests the emulated application exports. Each is logged as a
// host call first; the record store then answers it (and logs it again, with
// its key).
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "emulator/host.h"
#include "emulator/host_exports.h"

namespace {

using melvio_emu::Address;
using melvio_emu::Host;
using melvio_emu::RecordStore;

// Logs the call in the host's call list and hands back the store, so each exported function below
// chains straight into the matching store method, which then logs the same request a second time
// in its own Requests() with the key bytes and the answer.
RecordStore& Logged(const char* function, std::initializer_list<int64_t> arguments, uint32_t version) {
  Host& host = Host::Instance();
  host.RecordCall(function, arguments, version);
  return host.Records();
}

}  // namespace

extern "C" {

// The count pointer is logged as an address, not its value. The store reads *count as the buffer's
// capacity and overwrites it with the record's size.
int16_t MX_LoadQData(uint32_t tag, void* numbers, void* buffer, int32_t* size, uint32_t ver) {
  return Logged(__func__, {tag, Address(numbers), Address(buffer), Address(size)}, ver)
      .Load(tag, numbers, buffer, size, ver);
}

int16_t MX_SaveQData(uint32_t tag, void* numbers, void* buffer, int32_t size, uint32_t ver) {
  return Logged(__func__, {tag, Address(numbers), Address(buffer), size}, ver).Save(tag, numbers, buffer, size, ver);
}

int16_t MX_CreateQData(uint32_t tag, void* numbers, void* buffer, int32_t size, uint32_t ver) {
  return Logged(__func__, {tag, Address(numbers), Address(buffer), size}, ver).Create(tag, numbers, buffer, size, ver);
}

// A delete carries no buffer or size, so only the tag and the key's address are logged.
int16_t MX_DeleteQData(uint32_t tag, void* numbers, uint32_t ver) {
  return Logged(__func__, {tag, Address(numbers)}, ver).Delete(tag, numbers, ver);
}

int16_t MX_PreviousQData(uint32_t tag, void* numbers, void* buffer, int32_t size, uint32_t ver) {
  return Logged(__func__, {tag, Address(numbers), Address(buffer), size}, ver)
      .Previous(tag, numbers, buffer, size, ver);
}

int16_t MX_NextQData(uint32_t tag, void* numbers, void* buffer, int32_t size, uint32_t ver) {
  return Logged(__func__, {tag, Address(numbers), Address(buffer), size}, ver).Next(tag, numbers, buffer, size, ver);
}
}
