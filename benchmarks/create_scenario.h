// The score CREATE is measured on, shared by create_benchmark and
// create_timing so that both time the same command on the same score: a
// one-measure source laid over a destination of four staves with two layers
// filled (chords and triplets included), every stretch matching the source so
// that every one is merged.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "hosts/plugin_loader.h"
#include "platform/win32.h"

namespace create_scenario {

// The plug-in loaded beside the program, told the host's version and
// initialised; null, with the reason in error, when it does not load.
std::unique_ptr<PluginModule> LoadPlugin(std::string& error);
// Terminates the plug-in loaded by LoadPlugin.
void Unload(PluginModule& plugin);

// A fresh document whose destination has that many measures, the source set
// with SET SOURCE and the destination selected: the region to run CREATE on.
// Empty, with the reason in error, when the host refused the score or the
// plug-in the source. The host keeps no history (its logs would outgrow the
// score).
std::optional<QREGION> Prepare(PluginModule& plugin, int16_t destinationMeasures, std::string& error);

// CREATE on the region; false when it was refused or raised an alert.
bool Create(PluginModule& plugin, QREGION destination);

// The entries of the destination's two layers, in the host's store now.
int64_t CountDestinationEntries(int16_t destinationMeasures);

// Empty when every destination measure of both layers now has the source's
// rhythm and the host saw no misuse of its frames; else what is wrong.
std::string CheckMerged(int16_t destinationMeasures);

}  // namespace create_scenario
