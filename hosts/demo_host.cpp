// A host program that does what the application does with a plug-in: load
// it, hand it the host's version, list its menu, and run its commands on a
// small score held by the emulated host, printing what happens.
//
//   demo_host [path/to/rhythmgraft.so]
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "emulator/melvio_emulator.h"
#include "hosts/plugin_loader.h"

namespace {

using melvio_emu::Host;
using melvio_emu::WholeMeasures;

constexpr uint32_t HostVersion = 0x0F000200;
HWND const HostWindow = reinterpret_cast<HWND>(0x1000);

std::string Describe(const QREGION& region) {
  char text[160];
  std::snprintf(text, sizeof text, "slots %d-%d, measures %d-%d, positions %d to %s", region.startSlot,
                region.endSlot, region.startMeasure, region.endMeasure, region.startPosition,
                region.endPosition == RegionToEndOfMeasure ? "end of measure"
                                                           : std::to_string(region.endPosition).c_str());
  return text;
}

void PrintMenu(PluginModule& plugin) {
  std::printf("Menu items:\n");
  for (uint32_t index = 0; index < 2; ++index) {
    MenuItemRecord item{};
    if (plugin.Enumerate(nullptr, index, &item) == 0) continue;
    std::printf("  [%u] %s\n      description: \"%s\"\n      path: %s, words %d %d\n", index,
                MenuText(item.itemText).c_str(), MenuText(item.itemDescription).c_str(),
                MenuText(item.itemPath).c_str(), item.itemWordA, item.itemWordB);
  }
}

void PrintStatus(PluginModule& plugin) {
  std::printf("  menu status: SET SOURCE %s, CREATE %s\n", plugin.GetMenuStatus(0) ? "enabled" : "disabled",
              plugin.GetMenuStatus(1) ? "enabled" : "disabled");
}

// Selects the region in the host, as the user would, and runs the command.
void Run(PluginModule& plugin, uint32_t menuIndex, const char* what, QREGION selection) {
  Host& host = Host::Instance();
  host.CurrentDocument()->Select(selection);
  host.ClearAlerts();
  std::printf("\n%s %s: %s\n", menuIndex == 0 ? "SET SOURCE" : "CREATE", what, Describe(selection).c_str());
  const int32_t result = plugin.Invoke(HostWindow, menuIndex, &selection, nullptr);
  std::printf("  result %d\n", result);
  for (const melvio_emu::Alert& alert : host.Alerts())
    std::printf("  message box \"%s\": %s\n", alert.caption.c_str(), alert.text.c_str());
  if (host.Alerts().empty()) std::printf("  no message\n");
  PrintStatus(plugin);
}

void PrintBoundFunctions() {
  std::printf("\nHost functions the plug-in called, bound by name:");
  std::vector<std::string> seen;
  for (const melvio_emu::HostCall& call : Host::Instance().Calls()) {
    if (std::find(seen.begin(), seen.end(), call.function) != seen.end()) continue;
    seen.push_back(call.function);
    std::printf(" %s", call.function.c_str());
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : PluginModule::PathBesideProgram();
  std::string error;
  std::unique_ptr<PluginModule> plugin = PluginModule::Load(path, error);
  if (plugin == nullptr) {
    std::fprintf(stderr, "demo_host: %s\n", error.c_str());
    return 1;
  }

  Host& host = Host::Instance();
  host.OpenDocument({.staves = {3, 1, 2}, .measureCount = 8, .measureDuration = 4 * melvio_emu::QuarterNote});
  std::printf("Emulated Melvio 0x%08X with document 1: slots 1-3 show staves 3, 1, 2; 8 measures of 4/4\n",
              HostVersion);
  std::printf("Loaded %s\n", path.c_str());

  std::printf("MelvioExtensionVersion(0x%08X) = 0x%08X\n", HostVersion, plugin->Version(HostVersion));
  uint32_t flags = 0;
  const int32_t initialised = plugin->Init(nullptr, &flags);
  std::printf("MelvioExtensionInit = %d, host flags now 0x%X\n", initialised, flags);
  PrintMenu(*plugin);
  PrintStatus(*plugin);

  QREGION partial = WholeMeasures(1, 1, 1, 2);
  partial.endPosition = 2 * melvio_emu::QuarterNote - 1;
  Run(*plugin, 0, "(ends inside a measure)", partial);
  Run(*plugin, 0, "(two staves)", WholeMeasures(1, 2, 1, 2));
  Run(*plugin, 0, "(whole measures of one staff)", WholeMeasures(1, 1, 1, 2));
  Run(*plugin, 1, "(5 measures do not hold a 2-measure source a whole number of times)", WholeMeasures(1, 3, 3, 7));
  Run(*plugin, 1, "(6 measures, three repetitions)", WholeMeasures(1, 3, 3, 8));
  PrintBoundFunctions();

  plugin->Terminate(nullptr);
  return 0;
}
