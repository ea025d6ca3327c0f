// The record thunks: version correction, the three records the host may
// answer badly, and the redirection of preference records to option records.
#include "hostbridge/versioned_records.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "hostbridge/host_functions.h"
#include "hostbridge/preferences.h"

namespace {

enum class Correction : uint8_t {
  Raise,  // replaced when lower
  Lower,  // replaced when higher
  Set,    // always replaced
};

struct VersionCorrection {
  std::array<uint32_t, 2> tags;  // a row of one tag names it twice
  int32_t size;
  Correction correction;
  uint32_t version;
  const char* warning;  // shown whenever the row changes the version; null for none
};

// A newer layout sent with a version of 0x08FFFFFF or lower is a developer's
// mistake: it is raised to 0x09000000, with a warning.
constexpr VersionCorrection VersionCorrections[] = {
    {{0x534F4D53, 0x534F4D53}, 26, Correction::Raise, 0x0A000000, nullptr},  // measure
    {{0x534F4D53, 0x534F4D53}, 24, Correction::Set, 0x09000000, nullptr},
    {{0x534F5353, 0x4F025353}, 28, Correction::Raise, 0x0A000000, nullptr},  // staff system
    {{0x534F5353, 0x4F025353}, 24, Correction::Raise, 0x06000000, nullptr},
    {{0x534F5353, 0x4F025353}, 22, Correction::Set, 0x05000000, nullptr},
    {{0x534F4953, 0x534F4953}, 66, Correction::Set, 0x05000000, nullptr},  // staff
    {{0x534F4953, 0x534F4953}, 102, Correction::Set, 0x08000000, nullptr},
    {{0x53444746, 0x53444746}, 12, Correction::Lower, 0x08000000, nullptr},  // Gfhold, older layout
    {{0x53444746, 0x53444746},
     10,
     Correction::Raise,
     0x09000000,
     "Warning to plug-in developer: QDTGfhold2004 used with wrong version parameter"},
    {{0x534F5458, 0x534F5458}, 48, Correction::Lower, 0x08000000, nullptr},  // text block, older layout
    {{0x534F5458, 0x534F5458},
     26,
     Correction::Raise,
     0x09000000,
     "Warning to plug-in developer: QDTTextBlock2004 used with wrong version parameter"},
    {{0x6F74444F, 0x6F74444F}, 12, Correction::Lower, 0x08000000, nullptr},  // shape expression, older layout
    {{0x6F74444F, 0x6F74444F},
     34,
     Correction::Raise,
     0x09000000,
     "Warning to plug-in developer: QDTShapeExpression2004 used with wrong version parameter"},
};

// Records the host may answer badly on a load.
enum class SpecialLoad : uint8_t {
  FilledOnFailure,     // a host failure that left a non-zero byte in the record counts as success
  StandInWhenMissing,  // missing while its option record exists: an all-zero record
};

struct SpecialRecord {
  uint32_t tag;
  int32_t bytes;
  SpecialLoad treatment;
};

constexpr SpecialRecord SpecialRecords[] = {
    {0x4F044958, 48, SpecialLoad::FilledOnFailure},  // articulation definition
    {0x4F096649, 108, SpecialLoad::FilledOnFailure},
    {0x534F5344, 66, SpecialLoad::StandInWhenMissing},
};

// The option record whose presence vouches for a missing 0x534F5344 record.
constexpr uint32_t StandInProbeTag = 0x6F745344;
constexpr int32_t OptionRecordSize = 12;

// Older hosts keep preference records themselves: saves for them are not
// redirected.
constexpr uint32_t FirstRedirectedSaveVersion = 0x08000000;

constexpr size_t KeySize = 8;

const SpecialRecord* FindSpecialRecord(uint32_t tag) {
  const auto found = std::find_if(std::begin(SpecialRecords), std::end(SpecialRecords),
                                  [tag](const SpecialRecord& record) { return record.tag == tag; });
  return found != std::end(SpecialRecords) ? found : nullptr;
}

// The key's bytes, or zeros without a key.
std::array<uint8_t, KeySize> KeyBytes(const void* numbers) {
  std::array<uint8_t, KeySize> bytes{};
  if (numbers != nullptr) std::copy_n(static_cast<const uint8_t*>(numbers), KeySize, bytes.begin());
  return bytes;
}

int16_t FirstNumber(const void* numbers) {
  const std::array<uint8_t, KeySize> key = KeyBytes(numbers);
  return static_cast<int16_t>(key[0] | key[1] << 8);
}

// Where a preference record lives: a structure spread over option records
// (rows set), or a run of whole option records (redirectTag set), or neither.
// The structure mapping is tried first.
struct PreferenceMapping {
  PREFERENCE_LOCATION_MAPRECORD* rows = nullptr;
  int16_t rowCount = 0;
  uint32_t redirectTag = 0;
  int16_t recordCount = 0;
  int16_t start = 0;
};

PreferenceMapping FindPreferenceMapping(uint32_t tag, const void* numbers) {
  PreferenceMapping mapping;
  const int16_t first = FirstNumber(numbers);
  if (mapPrefStruct(tag, first, &mapping.rows, &mapping.rowCount)) return mapping;
  mapping.rows = nullptr;
  mapPrefTag(tag, first, &mapping.redirectTag, &mapping.recordCount, &mapping.start);
  return mapping;
}

bool AnyNonZero(const uint8_t* bytes, int32_t count) {
  return std::any_of(bytes, bytes + count, [](uint8_t byte) { return byte != 0; });
}

// The first load of a special record: the request's answer, or nothing when
// the request is to go on as any other.
std::optional<int16_t> LoadSpecialRecord(const SpecialRecord& record, uint32_t tag, void* numbers, void* buffer,
                                         int32_t* size, uint32_t version) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  const int32_t capacity = *size;
  switch (record.treatment) {
    case SpecialLoad::FilledOnFailure: {
      if (buffer == nullptr) return std::nullopt;
      // The record's bytes, but never past the buffer: a smaller count is
      // all the caller has room for.
      const int32_t checked = std::clamp(capacity, 0, record.bytes);
      std::fill_n(bytes, checked, uint8_t{0});
      if (host_export::MX_LoadQData(tag, numbers, buffer, size, version) != 0) return std::nullopt;
      return AnyNonZero(bytes, checked) ? 1 : 0;
    }

    case SpecialLoad::StandInWhenMissing: {
      if (host_export::MX_LoadQData(tag, numbers, buffer, size, version) != 0) return std::nullopt;
      // The probe's key: the request's first number, 0, and the request's
      // 32-bit number at bytes 4-7.
      std::array<uint8_t, KeySize> probeKey = KeyBytes(numbers);
      probeKey[2] = 0;
      probeKey[3] = 0;
      uint8_t scratch[OptionRecordSize] = {};
      int32_t scratchSize = OptionRecordSize;
      if (MX_LoadQData(StandInProbeTag, probeKey.data(), scratch, &scratchSize, TargetMelvioVersion) == 0) return 0;
      if (buffer != nullptr) {
        // By the caller's count: the failed load may have left another one.
        *size = capacity;
        std::fill_n(bytes, std::clamp(capacity, 0, record.bytes), uint8_t{0});
      } else {
        *size = record.bytes;
      }
      return 1;
    }
  }
  return std::nullopt;
}

}  // namespace

void HandleQuorinVersion(uint32_t& tag, int32_t size, uint32_t& version) {
  if (size == 0) return;
  const auto row = std::find_if(
      std::begin(VersionCorrections), std::end(VersionCorrections), [&](const VersionCorrection& correction) {
        return correction.size == size &&
               std::find(correction.tags.begin(), correction.tags.end(), tag) != correction.tags.end();
      });
  if (row == std::end(VersionCorrections)) return;

  uint32_t corrected = version;
  switch (row->correction) {
    case Correction::Raise:
      corrected = std::max(version, row->version);
      break;
    case Correction::Lower:
      corrected = std::min(version, row->version);
      break;
    case Correction::Set:
      corrected = row->version;
      break;
  }
  if (row->warning != nullptr && corrected != version) {
    MX_AlertMessage(nullptr, 0, nullptr, row->warning, TargetMelvioVersion);
  }
  version = corrected;
}

int16_t MX_LoadQData(uint32_t tag, void* numbers, void* buffer, int32_t* size, uint32_t ver) {
  uint32_t version = ver;
  // Without a count there is nothing to correct by, nor to answer through:
  // only the host can answer such a request.
  if (size == nullptr) return host_export::MX_LoadQData(tag, numbers, buffer, size, version);
  HandleQuorinVersion(tag, *size, version);

  if (const SpecialRecord* special = FindSpecialRecord(tag)) {
    const int32_t capacity = *size;
    if (const auto answer = LoadSpecialRecord(*special, tag, numbers, buffer, size, version)) return *answer;
    // The request is made again with the count the first load left; a record
    // larger than the buffer must not make it claim more room than it has.
    if (buffer != nullptr) *size = std::min(*size, capacity);
  }

  const PreferenceMapping mapping = FindPreferenceMapping(tag, numbers);
  if (mapping.rows != nullptr) {
    LoadPrefStruct(mapping.rows, mapping.rowCount, buffer, size);
    return 1;
  }
  if (mapping.redirectTag != 0) {
    return LoadPrefArray(mapping.redirectTag, mapping.recordCount, mapping.start, buffer, size);
  }

  return host_export::MX_LoadQData(tag, numbers, buffer, size, version);
}

int16_t MX_SaveQData(uint32_t tag, void* numbers, void* buffer, int32_t size, uint32_t ver) {
  uint32_t version = ver;
  HandleQuorinVersion(tag, size, version);
  if (ver < FirstRedirectedSaveVersion) return host_export::MX_SaveQData(tag, numbers, buffer, size, version);

  const PreferenceMapping mapping = FindPreferenceMapping(tag, numbers);
  if (mapping.rows != nullptr) return SavePrefStruct(mapping.rows, mapping.rowCount, buffer, size);
  if (mapping.redirectTag != 0) {
    return SavePrefArray(mapping.redirectTag, mapping.recordCount, mapping.start, buffer, size);
  }

  return host_export::MX_SaveQData(tag, numbers, buffer, size, version);
}

int16_t MX_CreateQData(uint32_t tag, void* numbers, void* buffer, int32_t size, uint32_t ver) {
  uint32_t version = ver;
  HandleQuorinVersion(tag, size, version);
  return host_export::MX_CreateQData(tag, numbers, buffer, size, version);
}

int16_t MX_DeleteQData(uint32_t tag, void* numbers, uint32_t ver) {
  return host_export::MX_DeleteQData(tag, numbers, ver);
}

int16_t MX_PreviousQData(uint32_t tag, void* numbers, void* buffer, int32_t size, uint32_t ver) {
  uint32_t version = ver;
  HandleQuorinVersion(tag, size, version);
  return host_export::MX_PreviousQData(tag, numbers, buffer, size, version);
}

int16_t MX_NextQData(uint32_t tag, void* numbers, void* buffer, int32_t size, uint32_t ver) {
  uint32_t version = ver;
  HandleQuorinVersion(tag, size, version);
  return host_export::MX_NextQData(tag, numbers, buffer, size, version);
}
