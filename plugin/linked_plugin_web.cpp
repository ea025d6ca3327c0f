// The plug-in as a part of a WebAssembly program: its six entry points listed
// by name, so that the program's host reaches them as it would in a module
// it loaded, and nothing else of the plug-in.
#include <iterator>

#include "platform/linked_modules.h"
#include "plugin/extension_interface.h"

namespace {

const LinkedExport EntryPoints[] = {
    {"MelvioExtensionVersion", LinkedAddress(&MelvioExtensionVersion)},
    {"MelvioExtensionInit", LinkedAddress(&MelvioExtensionInit)},
    {"MelvioExtensionEnumerate", LinkedAddress(&MelvioExtensionEnumerate)},
    {"MelvioExtensionInvoke", LinkedAddress(&MelvioExtensionInvoke)},
    {"MelvioExtensionTerminate", LinkedAddress(&MelvioExtensionTerminate)},
    {"MelvioExtensionGetMenuStatus", LinkedAddress(&MelvioExtensionGetMenuStatus)},
};

}  // namespace

// Named in the link of every program that takes the plug-in, which brings
// this part (and so the registration) in.
extern "C" __attribute__((used)) const bool RhythmgraftLinked = RegisterLinkedModule({"rhythmgraft", EntryPoints, std::size(EntryPoints)});
