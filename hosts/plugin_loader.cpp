/*
 * Finds the plug-in's six entry points through whatever lookup the platform loader supplies, and
 * turns fixed 64-byte menu text fields into strings.
 */
#include "hosts/plugin_loader.h"

#include <cstring>

namespace {

template <typename Function>
bool FindEntryPoint(const PluginModule::Lookup& lookup, const char* name, Function& entryPoint, std::string& error) {
  entryPoint = reinterpret_cast<Function>(lookup(name));
  if (entryPoint == nullptr) error = std::string("the module does not export ") + name;
  return entryPoint != nullptr;
}

}  // namespace

bool PluginModule::FindEntryPoints(const Lookup& lookup, std::string& error) {
  // The && chain stops at the first missing export, leaving error naming it and the later pointers
  // untouched.
  return FindEntryPoint(lookup, "MelvioExtensionVersion", Version, error) &&
         FindEntryPoint(lookup, "MelvioExtensionInit", Init, error) &&
         FindEntryPoint(lookup, "MelvioExtensionEnumerate", Enumerate, error) &&
         FindEntryPoint(lookup, "MelvioExtensionInvoke", Invoke, error) &&
         FindEntryPoint(lookup, "MelvioExtensionTerminate", Terminate, error) &&
         FindEntryPoint(lookup, "MelvioExtensionGetMenuStatus", GetMenuStatus, error);
}

// strnlen stops at 64, so an unterminated field ends at the array's end.
std::string MenuText(const char (&field)[64]) { return std::string(field, strnlen(field, sizeof field)); }
