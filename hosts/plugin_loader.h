// Loading the plug-in module as the host application does, and reaching its
// six entry points.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "plugin/extension_interface.h"

struct PluginModule {
  decltype(&MelvioExtensionVersion) Version = nullptr;
  decltype(&MelvioExtensionInit) Init = nullptr;
  decltype(&MelvioExtensionEnumerate) Enumerate = nullptr;
  decltype(&MelvioExtensionInvoke) Invoke = nullptr;
  decltype(&MelvioExtensionTerminate) Terminate = nullptr;
  decltype(&MelvioExtensionGetMenuStatus) GetMenuStatus = nullptr;

  // Loads the module and finds every entry point; null, with the reason in
  // error, when either fails. The module stays loaded for the life of the
  // process, as in the host application.
  static std::unique_ptr<PluginModule> Load(const std::string& path, std::string& error);

  // rhythmgraft.so in the folder of the running program; in WebAssembly, the
  // name the plug-in has in the program.
  static std::string PathBesideProgram();

  // An exported function by name, null when the module has none.
  using Lookup = std::function<void*(const char* name)>;
  // Finds every entry point; false, with the missing one in error, when one is.
  bool FindEntryPoints(const Lookup& lookup, std::string& error);
};

// A text field of a menu-item record, which need not be terminated.
std::string MenuText(const char (&field)[64]);
