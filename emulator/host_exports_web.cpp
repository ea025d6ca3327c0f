// The emulated host as a part of a WebAssembly program: its MX_ functions
// listed by name, one row each from the host function table, and registered
// under the host's module name, so that the plug-in binds them by name as it
// does in the application.
#include <iterator>

#include "emulator/host_exports.h"
#include "platform/linked_modules.h"

// Weak: a function the emulated host does not define has a null row, which
// GetProcAddress answers as a missing export, as a loader would.
#define MELVIO_WEAK_FUNCTION(Result, Name, Params, Unbound) extern "C" __attribute__((weak)) Result Name Params;
#define MELVIO_WEAK_PROCEDURE(Name, Params) extern "C" __attribute__((weak)) void Name Params;
RG_HOST_FUNCTIONS(MELVIO_WEAK_FUNCTION, MELVIO_WEAK_PROCEDURE, MELVIO_WEAK_FUNCTION, MELVIO_WEAK_PROCEDURE)
#undef MELVIO_WEAK_FUNCTION
#undef MELVIO_WEAK_PROCEDURE

namespace {

#define MELVIO_EXPORT_ROW(Result, Name, Params, Unbound) {#Name, LinkedAddress(&Name)},
#define MELVIO_PROCEDURE_ROW(Name, Params) {#Name, LinkedAddress(&Name)},
const LinkedExport HostExports[] = {
    RG_HOST_FUNCTIONS(MELVIO_EXPORT_ROW, MELVIO_PROCEDURE_ROW, MELVIO_EXPORT_ROW, MELVIO_PROCEDURE_ROW)};
#undef MELVIO_EXPORT_ROW
#undef MELVIO_PROCEDURE_ROW

}  // namespace

// Named in the link of every program that takes the host, which brings this
// part (and so the registration) in.
extern "C" __attribute__((used)) const bool MelvioHostLinked = RegisterLinkedModule({"MELVIO.EXE", HostExports, std::size(HostExports)});
