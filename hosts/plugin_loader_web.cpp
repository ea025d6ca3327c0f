// In WebAssembly the plug-in is linked into the program beside its host: the
// module is found by the file name of the path among the parts linked in,
// and its entry points by name, as a loader finds them.
#include "hosts/plugin_loader.h"

namespace {

// The plug-in's name in the program (plugin/linked_plugin_web.cpp).
constexpr const char* LinkedPluginName = "rhythmgraft";

}  // namespace

std::unique_ptr<PluginModule> PluginModule::Load(const std::string& path, std::string& error) {
  const std::string name = path.substr(path.find_last_of('/') + 1);
  const HMODULE module = GetModuleHandleA(name.c_str());
  if (module == nullptr) {
    error = "no module named " + name + " is linked into this program";
    return nullptr;
  }
  auto plugin = std::make_unique<PluginModule>();
  const auto lookup = [module](const char* entryPoint) {
    return reinterpret_cast<void*>(GetProcAddress(module, entryPoint));
  };
  return plugin->FindEntryPoints(lookup, error) ? std::move(plugin) : nullptr;
}

std::string PluginModule::PathBesideProgram() { return LinkedPluginName; }
