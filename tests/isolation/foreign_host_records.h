/* The selection record as the foreign host defines it for itself: it shares
   no header with the plug-in, only the byte layout. */
#ifndef FOREIGN_HOST_RECORDS_H
#define FOREIGN_HOST_RECORDS_H

#include <stdint.h>

#pragma pack(push, 2)
typedef struct {
  uint16_t startSlotScope;
  int16_t startSlot;
  int16_t startMeasure;
  int32_t startPosition;
  uint16_t endSlotScope;
  int16_t endSlot;
  int16_t endMeasure;
  int32_t endPosition;
} QREGION;
#pragma pack(pop)

#endif
