// What the record-class tests share: the emulated record store, the requests
// it received, the bytes an object holds, and the host's version for a while.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "emulator/melvio_emulator.h"
#include "framework/base.h"
#include "hostbridge/host_binding.h"
#include "tests/records/record_bytes.h"
#include "tests/support/emulated_host.h"

// A record request as the host saw it.
struct Sent {
  std::string function;
  uint32_t tag = 0;
  melvio_emu::RecordKey key;
  bool withBuffer = false;
  int32_t size = 0;
  uint32_t version = 0;

  friend bool operator==(const Sent& a, const Sent& b) = default;
};

inline void PrintTo(const Sent& sent, std::ostream* os) {
  *os << sent.function << "(tag 0x" << std::hex << sent.tag << std::dec << ", ";
  melvio_emu::PrintTo(sent.key, os);
  *os << (sent.withBuffer ? ", buffer" : ", no buffer") << ", size " << sent.size << ", version 0x" << std::hex
      << sent.version << std::dec << ")";
}

class RecordTest : public EmulatedHostTest {
 protected:
  static melvio_emu::RecordStore& store() { return host().Records(); }

  // The record requests since the last ClearRequests, oldest first.
  static std::vector<Sent> sent() {
    std::vector<Sent> requests;
    for (const melvio_emu::RecordRequest& r : store().Requests()) {
      requests.push_back(Sent{r.function, r.tag, r.key, r.withBuffer, r.size, r.version});
    }
    return requests;
  }

  // The functions of the record requests since the last ClearRequests.
  static std::vector<std::string> requestedFunctions() {
    std::vector<std::string> names;
    for (const melvio_emu::RecordRequest& r : store().Requests()) names.push_back(r.function);
    return names;
  }
};

// The bytes an object holds as loaded: its loaded size from its data block.
inline melvio_emu::RecordBytes LoadedBytes(const __MCBaseData& record) {
  const uint8_t* block = record.GetDataBlock();
  if (block == nullptr || record.GetLoadedSize() <= 0) return {};
  return melvio_emu::RecordBytes(block, block + record.GetLoadedSize());
}

inline melvio_emu::RecordKey KeyOf(const __MCBaseData& record) {
  return melvio_emu::RecordKey::FromBytes(record.GetRecordKey());
}

// RunningMelvioVersion set for the life of the object, and restored after.
class ScopedRunningVersion {
 public:
  explicit ScopedRunningVersion(uint32_t version) : saved_(RunningMelvioVersion) { RunningMelvioVersion = version; }
  ~ScopedRunningVersion() { RunningMelvioVersion = saved_; }
  ScopedRunningVersion(const ScopedRunningVersion&) = delete;
  ScopedRunningVersion& operator=(const ScopedRunningVersion&) = delete;

 private:
  uint32_t saved_;
};
