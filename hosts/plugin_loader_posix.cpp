/*
 * Loads the plug-in with dlopen and finds the running program's folder through /proc/self/exe.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "hosts/plugin_loader.h"

std::unique_ptr<PluginModule> PluginModule::Load(const std::string& path, std::string& error) {
  // RTLD_NOW resolves every symbol at load, so a missing dependency fails here, not at a later
  // call.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* reason = dlerror();
    error = reason != nullptr ? reason : "cannot load " + path;
    return nullptr;
  }
  auto plugin = std::make_unique<PluginModule>();
  const auto lookup = [module](const char* name) { return dlsym(module, name); };
  return plugin->FindEntryPoints(lookup, error) ? std::move(plugin) : nullptr;
}

std::string PluginModule::PathBesideProgram() {
  char program[PATH_MAX] = {};
  const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
  // readlink adds no terminator, so length bounds the copy; on failure "./program" is trimmed to
  // the folder "./".
  std::string folder = length > 0 ? std::string(program, static_cast<size_t>(length)) : std::string("./program");
  folder.erase(folder.find_last_of('/') + 1);
  return folder + "rhythmgraft.so";
}
