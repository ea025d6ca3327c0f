/* A host program written apart from the project, in plain C and from the
 * published interface only: it loads its own MELVIO.EXE (the foreign host
 * module), then the plug-in, finds the six entry points by name, runs both
 * commands, and shows the plug-in's alerts through its own MessageBoxA.
 * Exits 0 when every check passed, printing each failure otherwise. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "foreign_host_records.h"

#if defined(__i386__)
#define STDCALL __attribute__((stdcall))
#else
#define STDCALL
#endif

#pragma pack(push, 2)
typedef struct {
  char itemText[64];
  char itemDescription[64];
  char itemPath[64];
  int16_t itemWordA;
  int16_t itemWordB;
} MENUITEM;
#pragma pack(pop)

_Static_assert(sizeof(QREGION) == 20, "the region record is 20 bytes");
_Static_assert(sizeof(MENUITEM) == 196, "the menu-item record is 196 bytes");

#define END_OF_MEASURE 0x7FFFFFFF

typedef uint32_t(STDCALL* VersionFn)(uint32_t hostVersion);
typedef int32_t(STDCALL* InitFn)(void* unused, uint32_t* hostFlags);
typedef int32_t(STDCALL* EnumerateFn)(void* unused, uint32_t menuIndex, MENUITEM* item);
typedef int32_t(STDCALL* InvokeFn)(void* window, uint32_t menuIndex, QREGION* selection, void* unused);
typedef void(STDCALL* TerminateFn)(void* unused);
typedef int32_t(STDCALL* MenuStatusFn)(uint32_t menuIndex);

static int failures;

static void Check(int ok, const char* what) {
  if (ok) return;
  printf("FAILED: %s\n", what);
  ++failures;
}

/* The window system of this program: the plug-in's alerts land here, in
 * preference to the plug-in's own stand-in. */
static struct {
  int count;
  void* owner;
  char caption[128];
  char text[512];
} messageBoxes;

__attribute__((visibility("default"))) int STDCALL MessageBoxA(void* owner, const char* text, const char* caption,
                                                                unsigned type) {
  (void)type;
  ++messageBoxes.count;
  messageBoxes.owner = owner;
  snprintf(messageBoxes.caption, sizeof messageBoxes.caption, "%s", caption != NULL ? caption : "(null)");
  snprintf(messageBoxes.text, sizeof messageBoxes.text, "%s", text != NULL ? text : "(null)");
  return 1;
}

/* dlsym answers an object pointer; copying it is how C turns it into a
 * function pointer without relying on a conversion the language leaves out. */
static int Find(void* module, const char* name, void* function, size_t size) {
  void* address = dlsym(module, name);
  if (address == NULL || size != sizeof address) {
    printf("FAILED: no %s\n", name);
    return 0;
  }
  memcpy(function, &address, size);
  return 1;
}

#define FIND(module, name, function) Find(module, name, &(function), sizeof(function))

static QREGION WholeMeasures(int16_t firstSlot, int16_t lastSlot, int16_t firstMeasure, int16_t lastMeasure) {
  QREGION region;
  memset(&region, 0, sizeof region);
  region.startSlot = firstSlot;
  region.startMeasure = firstMeasure;
  region.startPosition = 0;
  region.endSlot = lastSlot;
  region.endMeasure = lastMeasure;
  region.endPosition = END_OF_MEASURE;
  return region;
}

static int BoxShown(const char* caption, const char* text, void* owner) {
  return messageBoxes.count == 1 && strcmp(messageBoxes.caption, caption) == 0 &&
         (text == NULL || strcmp(messageBoxes.text, text) == 0) && messageBoxes.owner == owner;
}

static void ForgetBoxes(void) { memset(&messageBoxes, 0, sizeof messageBoxes); }

#if defined(__i386__)
/* Calls an entry point with four argument words on a 16-byte aligned stack
 * and answers how many of their bytes the callee removed: a stdcall function
 * removes its own arguments, a cdecl one leaves them to its caller. A typed
 * call cannot show the difference in an unoptimised build, where the frame
 * pointer quietly repairs the stack. */
static int BytesRemovedByCallee(void* function, const uint32_t words[4]) {
  int left;
  __asm__ volatile(
      "mov %%esp, %%esi\n\t"
      "and $-16, %%esp\n\t"
      "mov %%esp, %%edi\n\t"
      "pushl 12(%[words])\n\t"
      "pushl 8(%[words])\n\t"
      "pushl 4(%[words])\n\t"
      "pushl (%[words])\n\t"
      "call *%[function]\n\t"
      "mov %%edi, %%eax\n\t"
      "sub %%esp, %%eax\n\t"
      "mov %%esi, %%esp\n\t"
      : "=a"(left)
      : [function] "r"(function), [words] "r"(words)
      : "ecx", "edx", "esi", "edi", "memory", "cc");
  return 16 - left;
}

static void CheckCallingConvention(void* plugin) {
  static uint32_t flags;
  static MENUITEM item;
  /* Arguments that change nothing: the version already given, a menu index
   * past the last, a SET SOURCE without a selection (refused with a box). */
  const struct {
    const char* name;
    uint32_t words[4];
    int argumentBytes;
  } entryPoints[] = {
      {"MelvioExtensionVersion", {0x0F000200u, 0, 0, 0}, 4},
      {"MelvioExtensionInit", {0, (uint32_t)(uintptr_t)&flags, 0, 0}, 8},
      {"MelvioExtensionEnumerate", {0, 2, (uint32_t)(uintptr_t)&item, 0}, 12},
      {"MelvioExtensionGetMenuStatus", {0, 0, 0, 0}, 4},
      {"MelvioExtensionInvoke", {0x00ABCDEFu, 0, 0, 0}, 16},
      {"MelvioExtensionTerminate", {0, 0, 0, 0}, 4},
  };
  for (size_t i = 0; i < sizeof entryPoints / sizeof entryPoints[0]; ++i) {
    void* function = dlsym(plugin, entryPoints[i].name);
    if (function == NULL) continue; /* reported already */
    if (BytesRemovedByCallee(function, entryPoints[i].words) != entryPoints[i].argumentBytes) {
      printf("FAILED: %s does not remove its own %d bytes of arguments (stdcall)\n", entryPoints[i].name,
             entryPoints[i].argumentBytes);
      ++failures;
    }
  }
}
#endif

int main(void) {
  void* host = dlopen(FOREIGN_MELVIO_MODULE, RTLD_NOW | RTLD_GLOBAL);
  if (host == NULL) {
    printf("FAILED: cannot load the host module: %s\n", dlerror());
    return 1;
  }
  void* plugin = dlopen(RHYTHMGRAFT_MODULE, RTLD_NOW | RTLD_LOCAL);
  if (plugin == NULL) {
    printf("FAILED: cannot load the plug-in: %s\n", dlerror());
    return 1;
  }

  VersionFn version;
  InitFn init;
  EnumerateFn enumerate;
  InvokeFn invoke;
  TerminateFn terminate;
  MenuStatusFn menuStatus;
  int (*callCount)(void);
  const char* (*callName)(int);
  if (!(FIND(plugin, "MelvioExtensionVersion", version) & FIND(plugin, "MelvioExtensionInit", init) &
        FIND(plugin, "MelvioExtensionEnumerate", enumerate) & FIND(plugin, "MelvioExtensionInvoke", invoke) &
        FIND(plugin, "MelvioExtensionTerminate", terminate) &
        FIND(plugin, "MelvioExtensionGetMenuStatus", menuStatus) & FIND(host, "foreign_host_call_count", callCount) &
        FIND(host, "foreign_host_call_name", callName)))
    return 1;

  Check(version(0x0F000200u) == 0x0F000200u, "Version returns the host's version");

  uint32_t flags = 6;
  Check(init(NULL, &flags) == 1, "Init returns 1");
  Check(flags == 7, "Init sets bit 0 of the flag word and keeps the others");

  /* The host owns the record; the plug-in writes the 196 bytes and no more. */
  struct {
    MENUITEM item;
    unsigned char guard[16];
  } record;
  const char* const texts[] = {"Orvo Rhythmgraft - SET SOURCE", "Orvo Rhythmgraft - CREATE"};
  for (uint32_t index = 0; index < 2; ++index) {
    memset(&record, 0xAB, sizeof record);
    Check(enumerate(NULL, index, &record.item) == 1, "Enumerate fills items 0 and 1");
    Check(strncmp(record.item.itemText, texts[index], sizeof record.item.itemText) == 0, "menu item text");
    Check(record.guard[0] == 0xAB && record.guard[15] == 0xAB, "Enumerate writes past the record");
  }
  memset(&record, 0xAB, sizeof record);
  Check(enumerate(NULL, 2, &record.item) == 0, "Enumerate has no item 2");
  Check((unsigned char)record.item.itemText[0] == 0xAB, "Enumerate writes for item 2");

  Check(menuStatus(1) == 0, "CREATE is disabled before a source is set");

  void* const window = (void*)(uintptr_t)0x00C0FFEE;
  QREGION twoStaves = WholeMeasures(1, 2, 1, 1);
  ForgetBoxes();
  Check(invoke(window, 0, &twoStaves, NULL) == 0, "SET SOURCE returns 0");
  Check(BoxShown("Source Selection Error", "Only one individual staff is allowed as the selected source region.", window),
        "a two-staff source is refused through the host's own MessageBoxA, owned by the host's window");
  Check(menuStatus(1) == 0, "CREATE stays disabled after a refused source");

  QREGION oneStaff = WholeMeasures(2, 2, 3, 3);
  ForgetBoxes();
  Check(invoke(window, 0, &oneStaff, NULL) == 0, "SET SOURCE returns 0");
  Check(messageBoxes.count == 0, "a one-staff whole-measure source is accepted without a box");
  Check(menuStatus(1) == 1, "CREATE is enabled once a source is set");

  QREGION partial = WholeMeasures(1, 1, 5, 6);
  partial.endPosition = 512;
  ForgetBoxes();
  Check(invoke(window, 1, &partial, NULL) == 0, "CREATE over a partial destination returns 0");
  Check(BoxShown("Orvo Rhythmgraft Error", "Partial selections are not allowed for this plug-in.", window),
        "CREATE refuses a partial destination");

  QREGION fitting = WholeMeasures(1, 3, 5, 7);
  ForgetBoxes();
  Check(invoke(window, 1, &fitting, NULL) == 0, "CREATE returns 0 when the source cannot be read");
  Check(BoxShown("Orvo Rhythmgraft Error", "Source region didn't contain any entries in layer 1.", window),
        "CREATE over a fitting destination passes the checks and finds no source entries in a host without frames");

  int askedForDocument = 0;
  for (int i = 0; i < callCount(); ++i)
    if (callName(i) != NULL && strcmp(callName(i), "MX_GetCurrentQuorinDocument") == 0) askedForDocument = 1;
  Check(askedForDocument, "the plug-in called MX_GetCurrentQuorinDocument in the host module");

#if defined(__i386__)
  CheckCallingConvention(plugin);
#endif

  terminate(NULL);
  if (failures != 0) return 1;
  printf("foreign host: all checks passed\n");
  return 0;
}
