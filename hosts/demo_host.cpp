// A host program that does what the application does with a plug-in: load
// it, hand it the host's version, list its menu, and run its commands on a
// small score held by the emulated host, printing what happens and the score
// before and after CREATE.
//
//   demo_host [path/to/rhythmgraft.so]
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "emulator/melvio_emulator.h"
#include "hosts/demo_scenario.h"
#include "hosts/plugin_loader.h"

namespace {

using melvio_emu::Host;
using melvio_emu::WholeMeasures;

using demo_scenario::HostVersion;
using demo_scenario::MeasureCount;
using demo_scenario::Score;
using demo_scenario::StaffScore;
// Handed to every Invoke as the host's window; this file never creates a window behind it or reads
// it back.
HWND const HostWindow = reinterpret_cast<HWND>(0x1000);

using Measures = std::map<std::pair<int16_t, int16_t>, std::string>;  // by staff and measure

// Captures the notation of each staff in Score for measures 1 to MeasureCount, keyed by staff and
// measure, so a later capture can be compared with this one entry by entry.
Measures Notated() {
  Measures measures;
  for (const StaffScore& staff : Score) {
    for (int16_t measure = 1; measure <= MeasureCount; ++measure)
      measures[{staff.staff, measure}] = Host::Instance().Frames().Notate(staff.staff, measure, measure, 0);
  }
  return measures;
}

void PrintLegend() {
  std::printf(
      "\nHow to read the score: a pitch is a letter and an octave (C4 is middle C, # sharp, b flat), [..] a\n"
      "chord, r a rest; durations: w whole, h half, q quarter, e eighth, s sixteenth, . dotted; ~ tied to\n"
      "the next note; 3:2{...} three notes in the time of two (a triplet); @1 the articulation numbered 1.\n");
}

// Layer 1 of each staff, measure by measure; with an earlier state, each
// measure says whether it changed.
void PrintScore(const char* title, const Measures& now, const Measures* before = nullptr) {
  std::printf("\n%s\n", title);
  for (const StaffScore& staff : Score) {
    std::printf("  staff %d (%s), layer 1\n", staff.staff, staff.name);
    for (int16_t measure = 1; measure <= MeasureCount; ++measure) {
      // at() throws std::out_of_range on a missing key; both maps passed here come from Notated,
      // which fills every staff and measure pair that this loop reads.
      const std::string& text = now.at({staff.staff, measure});
      const char* mark = "";
      // Only marks measures when an earlier capture is given: text equal to the earlier text
      // prints "(unchanged)", anything else "(rewritten)".
      if (before != nullptr) mark = before->at({staff.staff, measure}) == text ? "  (unchanged)" : "  (rewritten)";
      std::printf("    m%d | %s%s\n", measure, text.empty() ? "(empty)" : text.c_str(), mark);
    }
  }
}

std::string Describe(const QREGION& region) {
  char text[160];
  // The std::to_string temporary lives until the end of the full expression, so its c_str() stays
  // valid while snprintf runs; text longer than 159 characters is cut off.
  std::snprintf(text, sizeof text, "slots %d-%d, measures %d-%d, positions %d to %s", region.startSlot,
                region.endSlot, region.startMeasure, region.endMeasure, region.startPosition,
                region.endPosition == RegionToEndOfMeasure ? "end of measure"
                                                           : std::to_string(region.endPosition).c_str());
  return text;
}

void PrintMenu(PluginModule& plugin) {
  std::printf("Menu items:\n");
  // Only indices 0 and 1 are asked for, the two commands PrintStatus and Run name SET SOURCE and
  // CREATE; an index the plug-in answers with 0 is skipped.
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
  // The selection is made in the document before Invoke and is also passed to it, so the plug-in
  // sees the same region either way.
  host.CurrentDocument()->Select(selection);
  // Cleared first so that the alerts printed below are only those raised by this command.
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
    // Keeps each function's first appearance in call order and prints it once, however often it
    // was called.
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
  // OpenScore answers with an empty string when the score opened, and otherwise with the reason it
  // did not.
  if (const std::string refused = demo_scenario::OpenScore(); !refused.empty()) {
    std::fprintf(stderr, "demo_host: %s\n", refused.c_str());
    return 1;
  }
  std::printf("Emulated Melvio 0x%08X with document 1: slots 1-2 show staves 1 and 2; %d measures of 4/4\n",
              HostVersion, MeasureCount);
  std::printf("Loaded %s\n", path.c_str());

  // Version is asked before Init, as a host would; Init may change flags, which is printed
  // afterwards.
  std::printf("MelvioExtensionVersion(0x%08X) = 0x%08X\n", HostVersion, plugin->Version(HostVersion));
  uint32_t flags = 0;
  const int32_t initialised = plugin->Init(nullptr, &flags);
  std::printf("MelvioExtensionInit = %d, host flags now 0x%X\n", initialised, flags);
  PrintMenu(*plugin);
  PrintStatus(*plugin);

  PrintLegend();
  const Measures before = Notated();
  PrintScore("Score before:", before);

  // Ends the selection one position short of two quarter notes into measure 1, so it stops inside
  // the measure rather than at its end.
  QREGION partial = WholeMeasures(1, 1, 1, 1);
  partial.endPosition = 2 * melvio_emu::QuarterNote - 1;
  // The partial and two-staff SET SOURCE runs come first, so the last source set before CREATE is
  // the whole of measure 1 on staff 1.
  Run(*plugin, 0, "(ends inside a measure)", partial);
  Run(*plugin, 0, "(two staves)", WholeMeasures(1, 2, 1, 1));
  Run(*plugin, 0, "(measure 1 of the upper staff)", WholeMeasures(1, 1, 1, 1));
  QREGION partialDestination = WholeMeasures(1, 2, 2, 5);
  partialDestination.endPosition = 2 * melvio_emu::QuarterNote - 1;
  // The CREATE destination is shortened the same way before the full run over measures 2 to 5 of
  // both staves.
  Run(*plugin, 1, "(ends inside a measure)", partialDestination);
  Run(*plugin, 1, "(measures 2-5 of both staves: four repetitions per staff)", WholeMeasures(1, 2, 2, 5));

  // Compared with the capture taken before any command, so each measure shows whether the commands
  // rewrote it.
  PrintScore("Score after:", Notated(), &before);
  PrintBoundFunctions();
  const std::vector<melvio_emu::FrameProblem> problems = host.Frames().Problems();
  std::printf("Entry frames lent to the plug-in: %s\n",
              problems.empty() ? "all given back once, none misused" : "problems found:");
  for (const melvio_emu::FrameProblem& problem : problems) std::printf("  %s\n", problem.text.c_str());

  // Terminate runs before returning whatever the frame check found; the exit code is 1 only when
  // some entry frame problem was reported.
  plugin->Terminate(nullptr);
  return problems.empty() ? 0 : 1;
}
