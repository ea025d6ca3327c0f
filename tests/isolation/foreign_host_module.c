/* A host module written apart from the project, in plain C: it exports a few
 * MX_ functions under their own names, as the application does, and keeps a
 * record of which of them were called so that a test can tell whether, and
 * in which module, the plug-in bound them. It is built twice, once under each
 * name a host goes by; FOREIGN_HOST_DOCUMENT, the number of its one open
 * document, tells the two apart.
 *
 * MX_GetMaxLayers, MX_GetCurQRegions and MX_GetMeasureDuration are left out
 * on purpose: the plug-in must cope with a host that lacks them. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "foreign_host_records.h"

#ifndef FOREIGN_HOST_DOCUMENT
#error "FOREIGN_HOST_DOCUMENT must name the host's document number"
#endif

#define EXPORT __attribute__((visibility("default")))


_Static_assert(sizeof(QREGION) == 20, "the host's region record is 20 bytes");

enum { MaxRecordedCalls = 256 };

static const char* recordedCalls[MaxRecordedCalls];
static int callCount;
static QREGION lastRegion;
static int nextDocumentProvided;
static int nextDocumentLookups;

static void Record(const char* function) {
  if (callCount < MaxRecordedCalls) recordedCalls[callCount] = function;
  ++callCount;
}

/* The record, for the program or test that loaded the module. */
EXPORT int foreign_host_call_count(void) { return callCount; }

EXPORT const char* foreign_host_call_name(int index) {
  return index >= 0 && index < callCount && index < MaxRecordedCalls ? recordedCalls[index] : NULL;
}

EXPORT const QREGION* foreign_host_last_region(void) { return &lastRegion; }

EXPORT int16_t MX_GetCurrentQuorinDocument(uint32_t ver) {
  (void)ver;
  Record(__func__);
  return FOREIGN_HOST_DOCUMENT;
}

EXPORT void MX_SetCurQRegion(const QREGION* region, uint32_t ver) {
  (void)ver;
  Record(__func__);
  if (region != NULL) memcpy(&lastRegion, region, sizeof lastRegion);
}

/* MX_GetNextQuorinDocument is an indirect function: every lookup of the name
 * runs the resolver below, which counts the lookups and finds the function
 * only once foreign_host_provide_next_document has been called. So a test can
 * see how often the plug-in looked the name up, and whether a lookup that
 * failed is repeated once the function could be found. */
static int16_t NextDocument(int16_t document, uint32_t ver) {
  (void)ver;
  Record("MX_GetNextQuorinDocument");
  return document == 0 ? FOREIGN_HOST_DOCUMENT : 0;
}

typedef int16_t NextDocumentFunction(int16_t document, uint32_t ver);

static NextDocumentFunction* ResolveNextDocument(void) {
  ++nextDocumentLookups;
  return nextDocumentProvided ? NextDocument : NULL;
}

EXPORT int16_t MX_GetNextQuorinDocument(int16_t document, uint32_t ver)
    __attribute__((ifunc("ResolveNextDocument")));

EXPORT void foreign_host_provide_next_document(void) { nextDocumentProvided = 1; }

EXPORT int foreign_host_next_document_lookups(void) { return nextDocumentLookups; }
