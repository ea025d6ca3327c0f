// The MusicXML command line's reading and writing on any file: read,
// imported into the emulated host, shown, and every voice the host holds
// written back from its entries as if CREATE had rewritten it. Bad input
// must be refused with a reason, never crash, leak or run into undefined
// behaviour.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "hosts/musicxml/graft.h"
#include "hosts/musicxml/score_export.h"
#include "hosts/musicxml/score_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  musicxml::ImportedScore score;
  musicxml::InputError error;
  if (!musicxml::ReadScoreBytes(std::string(reinterpret_cast<const char*>(data), size), "fuzz.musicxml", score.file,
                                error) ||
      !musicxml::ImportScoreFile(score, error)) {
    if (error.message.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  (void)musicxml::ShowScore(score, 1, 0);
  std::vector<musicxml::CellId> held;
  for (const auto& [cell, source] : score.cells) {
    if (source.unheld.empty()) held.push_back(cell);
  }
  if (!musicxml::RewriteCells(score, held, error)) {
    if (error.message.empty()) std::abort();
    return 0;
  }
  (void)musicxml::SerializeDocument(*score.file.document);
  return 0;
}
