// The MusicXML command line's reading and writing on any file: read,
// imported into the emulated host, shown, and every voice the host holds
// written back from its entries as if CREATE had rewritten it, the document
// written (as an .mxl container for inputs of odd length) and read again.
// Bad input must be refused with a reason, never crash, leak or run into
// undefined behaviour; a document written must read again, each rewritten
// voice as the host held it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "emulator/melvio_emulator.h"
#include "musicxml/graft.h"
#include "musicxml/score_export.h"
#include "musicxml/score_file.h"

namespace {

[[noreturn]] void Fault(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

std::string Notated(const musicxml::CellId& cell) {
  return melvio_emu::Host::Instance().Frames().Notate(cell.staff, cell.measure, cell.measure, cell.layer);
}

// The score written and read again holds every rewritten voice as the host
// held it.
void ReadsAgain(const musicxml::ImportedScore& score, const std::map<musicxml::CellId, std::string>& held,
                bool container) {
  musicxml::StringSink written;
  std::string problem;
  const std::string path = container ? "fuzz.mxl" : "fuzz.musicxml";
  if (!musicxml::WriteScore(path, *score.file.document, written, problem)) Fault("not written: " + problem);
  musicxml::ImportedScore again;
  musicxml::InputError error;
  if (!musicxml::ReadScoreBytes(written.text, path, again.file, error) || !musicxml::ImportScoreFile(again, error)) {
    Fault("the written score is refused: " + error.Line() + "\n" + written.text);
  }
  for (const auto& [cell, music] : held) {
    const auto read = again.cells.find(cell);
    if (read == again.cells.end() || !read->second.unheld.empty() || Notated(cell) != music) {
      Fault(again.StaffName(cell.staff) + " m" + std::to_string(cell.measure) + " layer " +
            std::to_string(cell.layer + 1) + " was \"" + music + "\", reads again as \"" +
            (read == again.cells.end()     ? "(nothing)"
             : read->second.unheld.empty() ? Notated(cell)
                                           : read->second.unheld) +
            "\"\n" + written.text);
    }
  }
}

}  // namespace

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
  std::map<musicxml::CellId, std::string> music;
  for (const auto& [cell, source] : score.cells) {
    if (!source.unheld.empty()) continue;
    held.push_back(cell);
    music[cell] = Notated(cell);
  }
  if (!musicxml::RewriteCells(score, held, error)) {
    if (error.message.empty()) std::abort();
    return 0;
  }
  ReadsAgain(score, music, size % 2 == 1);
  return 0;
}
