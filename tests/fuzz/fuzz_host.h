// A host for the fuzz targets, a shared object named MELVIO.EXE like any
// host. Every answer it gives (results, record bytes, record sizes, whole
// entry frames with their entry and tuplet records) is taken from the fuzz
// input, so the bridge and the framework meet data no real score would
// hold. What it hands out is allocated to the exact size it claims, so that
// any read or write past it is caught by AddressSanitizer; frames it is
// given back are checked to be its own and still lent.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

#define FUZZ_HOST_API __attribute__((visibility("default")))

namespace fuzz_host {

// The answers of the calls that follow come from input, until End.
FUZZ_HOST_API void Begin(FuzzedDataProvider* input);
// Gives back what the plug-in never did and forgets the input. Aborts when a
// frame was not given back: every frame lent must come back exactly once.
FUZZ_HOST_API void End();
// Frames lent and not yet given back.
FUZZ_HOST_API int32_t LiveFrames();

}  // namespace fuzz_host
