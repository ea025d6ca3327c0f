/*
 * Builds the benchmark score in the emulated host and drives the plug-in's SET SOURCE and CREATE
 * on it. LoadPlugin must come first and Unload last. Prepare resets the host, builds source and
 * destination with BuildScore, runs SET SOURCE on the source measure and selects the destination;
 * Create then runs CREATE on that region. CountDestinationEntries and CheckMerged read the host's
 * frame store afterwards, so they need the same measure count that Prepare was given.
 */
#include "benchmarks/create_scenario.h"

#include <vector>

#include "emulator/melvio_emulator.h"

namespace create_scenario {

namespace {

using melvio_emu::Host;

// Told to the plug-in by LoadPlugin before Init; the window handle is only passed to Invoke.
constexpr uint32_t HostVersion = 0x0F000200;
HWND const HostWindow = reinterpret_cast<HWND>(0x1000);
constexpr int16_t StaffCount = 4;
// The destination starts after the source measure, so the document has one measure more than the
// destination.
constexpr int16_t SourceMeasure = 1;
constexpr int16_t FirstDestinationMeasure = 2;
// Menu item numbers given to Invoke and GetMenuStatus.
constexpr int32_t SetSourceItem = 0;
constexpr int32_t CreateItem = 1;

// The source: a dotted rhythm, a triplet and an articulation, in measure 1 of
// staff 1, layer 1.
constexpr const char* SourceNotation = "C5 q.@7 C5 e 3:2{C5 e C5 e C5 e} C5 q";

// The destination repeats these four measures. Every onset is one of the
// source's (0, dotted quarter, half, and the triplet's), so every stretch
// matches.
constexpr const char* UpperLayer[] = {
    "[C4 E4 G4] h 3:2{[F4 A4] e [F4 A4] e [F4 A4] e} [G4 B4] q",
    "[D4 F4 A4] q. [D4 F4] e [G4 B4 D5] h",
    "[E4 G4 C5] w",
    "[F4 A4 C5] h [G4 B4 D5] h",
};
// Written to layer index 1 of each staff; UpperLayer goes to index 0.
constexpr const char* LowerLayer[] = {
    "C3 h G2 h",
    "D3 w",
    "C3 h 3:2{E3 e F3 e G3 e} C3 q",
    "F2 h G2 h",
};
// Layers 0 and 1, the only ones counted and checked.
constexpr int16_t FilledLayers = 2;

// Cycles the four measures, joined by " | ": count 6 gives m0 | m1 | m2 | m3 | m0 | m1; count 0
// gives an empty string.
std::string Repeated(const char* const (&measures)[4], int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += " | ";
    text += measures[i % 4];
  }
  return text;
}

bool BuildScore(int16_t destinationMeasures, std::string& error) {
  Host& host = Host::Instance();
  // Reset drops the previous run's score, so each Prepare starts from the same document.
  host.Reset();
  host.SetKeepHistory(false);
  std::vector<int16_t> staves;
  for (int16_t staff = 1; staff <= StaffCount; ++staff) staves.push_back(staff);
  host.OpenDocument({.staves = staves,
                     .measureCount = static_cast<int16_t>(destinationMeasures + 1),
                     .measureDuration = 4 * melvio_emu::QuarterNote});
  melvio_emu::FrameStore& frames = host.Frames();
  // The source goes only on staff 1, layer 0. The loop below stops at the first refused layer,
  // whose reason is passed out in error.
  melvio_emu::Outcome outcome = frames.PutLayer(1, SourceMeasure, 0, SourceNotation);
  const std::string upper = Repeated(UpperLayer, destinationMeasures);
  const std::string lower = Repeated(LowerLayer, destinationMeasures);
  for (int16_t staff = 1; staff <= StaffCount && outcome.ok(); ++staff) {
    outcome = frames.PutLayer(staff, FirstDestinationMeasure, 0, upper);
    if (outcome.ok()) outcome = frames.PutLayer(staff, FirstDestinationMeasure, 1, lower);
  }
  error = outcome.refusal;
  return outcome.ok();
}

// Onsets in entry order; comparing these vectors compares rhythm by onset alone.
std::vector<int32_t> Onsets(const std::vector<QXENTRY>& entries) {
  std::vector<int32_t> onsets;
  for (const QXENTRY& entry : entries) onsets.push_back(entry.measurePosition);
  return onsets;
}

}  // namespace

// Version is told before Init, in that order.
std::unique_ptr<PluginModule> LoadPlugin(std::string& error) {
  std::unique_ptr<PluginModule> plugin = PluginModule::Load(PluginModule::PathBesideProgram(), error);
  if (plugin == nullptr) return nullptr;
  plugin->Version(HostVersion);
  uint32_t flags = 0;
  plugin->Init(nullptr, &flags);
  return plugin;
}

void Unload(PluginModule& plugin) { plugin.Terminate(nullptr); }

std::optional<QREGION> Prepare(PluginModule& plugin, int16_t destinationMeasures, std::string& error) {
  if (!BuildScore(destinationMeasures, error)) {
    error = "the score was refused: " + error;
    return std::nullopt;
  }
  Host& host = Host::Instance();
  QREGION source = melvio_emu::WholeMeasures(1, 1, SourceMeasure, SourceMeasure);
  host.CurrentDocument()->Select(source);
  plugin.Invoke(HostWindow, SetSourceItem, &source, nullptr);
  // SET SOURCE counts as accepted only if the host raised no alert and CREATE is now enabled
  // (non-zero menu status).
  if (!host.Alerts().empty() || plugin.GetMenuStatus(CreateItem) == 0) {
    error = "SET SOURCE was refused";
    return std::nullopt;
  }
  // Staves 1 to 4, measures 2 to n + 1: n = 100 gives measures 2 to 101.
  const QREGION destination = melvio_emu::WholeMeasures(
      1, StaffCount, FirstDestinationMeasure,
      static_cast<int16_t>(FirstDestinationMeasure + destinationMeasures - 1));
  host.CurrentDocument()->Select(destination);
  return destination;
}

bool Create(PluginModule& plugin, QREGION destination) {
  // Needs both Invoke returning 1 and no alert raised by the host.
  return plugin.Invoke(HostWindow, CreateItem, &destination, nullptr) == 1 && Host::Instance().Alerts().empty();
}

// Sums entries over 4 staves × 2 layers × n measures, read after CREATE when called after Create.
int64_t CountDestinationEntries(int16_t destinationMeasures) {
  int64_t entries = 0;
  const melvio_emu::FrameStore& frames = Host::Instance().Frames();
  for (int16_t staff = 1; staff <= StaffCount; ++staff) {
    for (int16_t layer = 0; layer < FilledLayers; ++layer) {
      for (int measure = FirstDestinationMeasure; measure < FirstDestinationMeasure + destinationMeasures; ++measure)
        entries += static_cast<int64_t>(frames.Entries(staff, static_cast<int16_t>(measure), layer).size());
    }
  }
  return entries;
}

std::string CheckMerged(int16_t destinationMeasures) {
  const melvio_emu::FrameStore& frames = Host::Instance().Frames();
  // Misused frames are reported before any rhythm is compared.
  if (const auto problems = frames.Problems(); !problems.empty()) return problems.front().text;
  // The reference rhythm is read from the source measure as it stands now.
  const std::vector<int32_t> rhythm = Onsets(frames.Entries(1, SourceMeasure, 0));
  for (int16_t staff = 1; staff <= StaffCount; ++staff) {
    for (int16_t layer = 0; layer < FilledLayers; ++layer) {
      for (int measure = FirstDestinationMeasure; measure < FirstDestinationMeasure + destinationMeasures; ++measure) {
        if (Onsets(frames.Entries(staff, static_cast<int16_t>(measure), layer)) != rhythm) {
          // The layer is reported counting from 1.
          return "staff " + std::to_string(staff) + ", layer " + std::to_string(layer + 1) + ", measure " +
                 std::to_string(measure) + " was not merged: " +
                 frames.Notate(staff, static_cast<int16_t>(measure), static_cast<int16_t>(measure), layer);
        }
      }
    }
  }
  return {};
}

}  // namespace create_scenario
