// The MusicXML command line's whole path on any file: read, imported into
// the emulated host, a graft through the plug-in's entry points (measure 1 of
// the first staff onto every staff of the rest), and the document written
// back. Bad input must be refused, never crash, leak or run into undefined
// behaviour, and a graft must leave the emulated host's frames in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "emulator/melvio_emulator.h"
#include "hosts/musicxml/graft.h"
#include "hosts/musicxml/score_file.h"

namespace {

musicxml::Grafter& Loaded() {
  static musicxml::Grafter grafter;
  static const bool loaded = [] {
    std::string error;
    return grafter.LoadPlugin(PluginModule::PathBesideProgram(), error);
  }();
  if (!loaded) std::abort();
  return grafter;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  musicxml::Grafter& grafter = Loaded();
  musicxml::ImportedScore& score = grafter.Score();
  score = musicxml::ImportedScore{};
  musicxml::InputError error;
  if (!musicxml::ReadScoreBytes(std::string(reinterpret_cast<const char*>(data), size), "fuzz.musicxml", score.file,
                                error) ||
      !musicxml::ImportScoreFile(score, error)) {
    if (error.message.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  (void)musicxml::ShowScore(score, 1, 0);
  const std::string first = score.parts.front().id;
  const std::string last = score.parts.back().id;
  musicxml::Selection source;
  musicxml::Selection destination;
  if (score.measureCount >= 2 && grafter.Select(first + "/1:1", source, error) &&
      grafter.Select(first + "-" + last + ":2-" + std::to_string(score.measureCount), destination, error)) {
    std::string refusal;
    if (grafter.SetSource(source, refusal) && grafter.Create(destination, refusal)) grafter.Export();
  }
  (void)musicxml::SerializeDocument(*score.file.document);
  if (!melvio_emu::Host::Instance().Frames().Problems().empty()) std::abort();
  return 0;
}
