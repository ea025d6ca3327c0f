#include "hosts/plugin_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace {

template <typename Function>
bool FindEntryPoint(void* module, const char* name, Function& entryPoint, std::string& error) {
  entryPoint = reinterpret_cast<Function>(dlsym(module, name));
  if (entryPoint == nullptr) error = std::string("the module does not export ") + name;
  return entryPoint != nullptr;
}

}  // namespace

std::unique_ptr<PluginModule> PluginModule::Load(const std::string& path, std::string& error) {
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* reason = dlerror();
    error = reason != nullptr ? reason : "cannot load " + path;
    return nullptr;
  }
  auto plugin = std::make_unique<PluginModule>();
  const bool complete = FindEntryPoint(module, "MelvioExtensionVersion", plugin->Version, error) &&
                        FindEntryPoint(module, "MelvioExtensionInit", plugin->Init, error) &&
                        FindEntryPoint(module, "MelvioExtensionEnumerate", plugin->Enumerate, error) &&
                        FindEntryPoint(module, "MelvioExtensionInvoke", plugin->Invoke, error) &&
                        FindEntryPoint(module, "MelvioExtensionTerminate", plugin->Terminate, error) &&
                        FindEntryPoint(module, "MelvioExtensionGetMenuStatus", plugin->GetMenuStatus, error);
  return complete ? std::move(plugin) : nullptr;
}

std::string PluginModule::PathBesideProgram() {
  char program[PATH_MAX] = {};
  const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
  std::string folder = length > 0 ? std::string(program, static_cast<size_t>(length)) : std::string("./program");
  folder.erase(folder.find_last_of('/') + 1);
  return folder + "rhythmgraft.so";
}

std::string MenuText(const char (&field)[64]) { return std::string(field, strnlen(field, sizeof field)); }
