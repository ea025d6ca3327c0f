// Grafting a rhythm in a MusicXML score: the score read into the emulated
// host, the plug-in loaded as the host application loads it and run through
// its entry points on the selections named, and the voices it rewrote
// written back into the file's own document.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hosts/plugin_loader.h"
#include "musicxml/score_import.h"
#include "musicxml/selection.h"

namespace musicxml {

class Grafter {
 public:
  // False, with the reason, when the module cannot be loaded or lacks an
  // entry point.
  bool LoadPlugin(const std::string& path, std::string& error);

  // The host keeps no history of calls for a graft: on a long score it would
  // outgrow the score, and nothing here reads it.
  bool Import(const std::string& path, InputError& error);
  // The same for a file's bytes already read, named as the file.
  bool ImportBytes(std::string bytes, const std::string& name, InputError& error);
  ImportedScore& Score() { return score_; }

  // The selection as the user wrote it, checked against the score: the
  // staves and measures exist, and the host holds every voice in them.
  bool Select(const std::string& text, Selection& selection, InputError& error) const;
  // The same check for staves and measures already chosen by number,
  // described as text in the error.
  bool Check(const Selection& selection, const std::string& text, InputError& error) const;

  // The plug-in's commands on the selection. False, with the plug-in's own
  // message, when it refused.
  bool SetSource(const Selection& selection, std::string& refusal);
  bool Create(const Selection& destination, std::string& refusal);

  // The cells CREATE saved whose music changed, in order.
  const std::vector<CellId>& Changed() const { return changed_; }
  // Writes them into the document. False, with the reason, when a measure
  // cannot be written (the document must then not be written either).
  bool Export(InputError& error);

  // Host calls the plug-in made during CREATE.
  uint64_t CreateHostCalls() const { return createHostCalls_; }

 private:
  bool Invoke(uint32_t command, const Selection& selection, std::string& refusal);

  std::unique_ptr<PluginModule> plugin_;
  ImportedScore score_;
  std::vector<CellId> changed_;
  uint64_t createHostCalls_ = 0;
};

// A score's voices in the host notation, staff by staff, for the measures
// named (all when last is 0).
std::string ShowScore(const ImportedScore& score, int16_t first, int16_t last);

}  // namespace musicxml
