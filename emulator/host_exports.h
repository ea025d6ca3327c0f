// The host functions as the emulated application exports them. Declared from
// the host function table, so that every definition has exactly the
// parameters and result the plug-in's thunks call it with.
#pragma once

#include <cstdint>

#include "hostbridge/host_function_table.h"

// Exported from the host module: the shared object on POSIX, the host
// program itself on Windows, where the plug-in finds them with
// GetProcAddress as in the real application.
#if defined(_WIN32)
#define MELVIO_HOST_EXPORT __declspec(dllexport)
#else
#define MELVIO_HOST_EXPORT __attribute__((visibility("default")))
#endif
#define MELVIO_DECLARE_EXPORT(Result, Name, Params, Unbound) extern "C" MELVIO_HOST_EXPORT Result Name Params;
#define MELVIO_DECLARE_PROCEDURE(Name, Params) extern "C" MELVIO_HOST_EXPORT void Name Params;
RG_HOST_FUNCTIONS(MELVIO_DECLARE_EXPORT, MELVIO_DECLARE_PROCEDURE, MELVIO_DECLARE_EXPORT, MELVIO_DECLARE_PROCEDURE)
#undef MELVIO_DECLARE_EXPORT
#undef MELVIO_DECLARE_PROCEDURE

namespace melvio_emu {

// A pointer argument as the call log records it.
inline int64_t Address(const void* pointer) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(pointer)); }

}  // namespace melvio_emu
