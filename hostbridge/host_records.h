// Records the host and the plug-in exchange. Their byte layouts are the
// host's: two-byte packing, fixed-width fields, offsets checked below.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 2)

// A selection: a range of staff slots crossed with a range of measures,
// optionally starting and ending inside a measure.
struct QREGION {
  uint16_t startSlotScope;  // passed along with startSlot to every slot conversion
  int16_t startSlot;
  int16_t startMeasure;
  int32_t startPosition;  // 0 = from the start of the measure
  uint16_t endSlotScope;
  int16_t endSlot;
  int16_t endMeasure;
  int32_t endPosition;  // inclusive; RegionToEndOfMeasure = to the end of the measure
};

// What MX_GetCurrentWindowInfo fills. Only three fields are read; the record
// is kept larger than the part we read so that a host writing a longer
// record than we know of does not write past it.
struct HostWindowInfo {
  uint8_t unread[260];
  uint32_t documentWindow;
  uint8_t unread2[4];
  int16_t pageView;  // not 0 when the window shows the page view
  uint8_t unread3[2];
  int16_t currentPage;
  uint8_t reserve[238];
};

#pragma pack(pop)

inline constexpr int32_t RegionToEndOfMeasure = 0x7FFFFFFF;

static_assert(sizeof(QREGION) == 20);
static_assert(offsetof(QREGION, startSlotScope) == 0);
static_assert(offsetof(QREGION, startSlot) == 2);
static_assert(offsetof(QREGION, startMeasure) == 4);
static_assert(offsetof(QREGION, startPosition) == 6);
static_assert(offsetof(QREGION, endSlotScope) == 10);
static_assert(offsetof(QREGION, endSlot) == 12);
static_assert(offsetof(QREGION, endMeasure) == 14);
static_assert(offsetof(QREGION, endPosition) == 16);

static_assert(sizeof(HostWindowInfo) >= 274);
static_assert(offsetof(HostWindowInfo, documentWindow) == 260);
static_assert(offsetof(HostWindowInfo, pageView) == 268);
static_assert(offsetof(HostWindowInfo, currentPage) == 272);
