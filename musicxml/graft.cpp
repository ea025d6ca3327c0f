/*
 * Runs the plug-in against a score held in the emulated host, and collects the cells it rewrote. A
 * score is imported, selections are parsed and checked, SET SOURCE and then CREATE are invoked,
 * and Export hands the changed cells to RewriteCells. Grafter and ShowScore share the
 * Host::Instance() singleton: its current document and selection, alerts, frame store and call
 * counter. Create snapshots the destination's notated music before invoking the plug-in and
 * compares each cell the host saved against it, which yields changed_.
 */
#include "musicxml/graft.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "emulator/melvio_emulator.h"
#include "musicxml/score_export.h"

namespace musicxml {

namespace {

using melvio_emu::Host;

// Passed to the plug-in's Version entry point as it stands.
constexpr uint32_t HostVersion = 0x0F000200;
// Command numbers for Invoke; CreateCommand is also the index whose menu status is read after SET
// SOURCE.
constexpr uint32_t SetSourceCommand = 0;
constexpr uint32_t CreateCommand = 1;
// Passed to the plug-in as its host window handle.
HWND const HostWindow = reinterpret_cast<HWND>(0x1000);

// Inclusive on all four bounds. With staves 1-3 and measures 3-10, a cell at staff 2, measure 10
// is inside.
bool Inside(const Selection& selection, const CellId& cell) {
  return cell.staff >= selection.firstStaff && cell.staff <= selection.lastStaff &&
         cell.measure >= selection.firstMeasure && cell.measure <= selection.lastMeasure;
}

// The music of the selection's cells that hold any, in cell order: the
// cells the score gave notes (the others are empty), so that a long
// destination's empty layers are neither read nor held.
std::vector<std::pair<CellId, std::string>> Notated(const ImportedScore& score, const Selection& selection) {
  // Create searches this vector with lower_bound, so entries must come out in ascending CellId
  // order.
  std::vector<std::pair<CellId, std::string>> notated;
  const melvio_emu::FrameStore& frames = Host::Instance().Frames();
  for (const auto& [cell, source] : score.cells) {
    if (!Inside(selection, cell)) continue;
    // First and last measure are the same, so this is the music of one measure of one layer.
    std::string music = frames.Notate(cell.staff, cell.measure, cell.measure, cell.layer);
    // A cell missing from the result therefore counts as empty before CREATE.
    if (!music.empty()) notated.emplace_back(cell, std::move(music));
  }
  return notated;
}

}  // namespace

bool Grafter::LoadPlugin(const std::string& path, std::string& error) {
  // Null, with error set, on failure.
  plugin_ = PluginModule::Load(path, error);
  if (plugin_ == nullptr) return false;
  // Version is given before Init; the flags Init returns are not read.
  plugin_->Version(HostVersion);
  uint32_t flags = 0;
  plugin_->Init(nullptr, &flags);
  return true;
}

bool Grafter::Import(const std::string& path, InputError& error) {
  if (!ImportScore(path, score_, error)) return false;
  // Turned off after the import, for every later call.
  Host::Instance().SetKeepHistory(false);
  return true;
}

bool Grafter::ImportBytes(std::string bytes, const std::string& name, InputError& error) {
  // Reset first, so a failed read leaves no part of an earlier score.
  score_ = ImportedScore{};
  if (!ReadScoreBytes(std::move(bytes), name, score_.file, error) || !ImportScoreFile(score_, error)) return false;
  Host::Instance().SetKeepHistory(false);
  return true;
}

bool Grafter::Select(const std::string& text, Selection& selection, InputError& error) const {
  // Preset with the file and the selection's text, so the parser only fills in the message.
  error = InputError{score_.file.path, "selection " + Abbreviated(text), ""};
  if (!ParseSelection(text, score_, selection, error.message)) return false;
  return Check(selection, text, error);
}

bool Grafter::Check(const Selection& selection, const std::string& text, InputError& error) const {
  error = InputError{score_.file.path, "selection " + Abbreviated(text), ""};
  // A voice the host does not hold would be read as silence and written over.
  for (const auto& [cell, source] : score_.cells) {
    // Held cells and cells outside the selection are skipped; the first unheld cell inside it ends
    // the check.
    if (source.unheld.empty() || cell.staff < selection.firstStaff || cell.staff > selection.lastStaff ||
        cell.measure < selection.firstMeasure || cell.measure > selection.lastMeasure) {
      continue;
    }
    // Names the staff, the measure and the voice of that cell.
    error.place = score_.StaffName(cell.staff) + ", " + score_.MeasureName(cell.measure) + ", voice " + source.voice;
    error.message =
        "the host cannot hold this voice (" + source.unheld + "), and it lies in the selection " + Abbreviated(text);
    return false;
  }
  return true;
}

bool Grafter::Invoke(uint32_t command, const Selection& selection, std::string& refusal) {
  Host& host = Host::Instance();
  // The same region is selected in the document and passed to the plug-in.
  QREGION region = selection.Region();
  host.CurrentDocument()->Select(region);
  // Cleared so that only alerts raised by this command are collected.
  host.ClearAlerts();
  const int32_t result = plugin_->Invoke(HostWindow, command, &region, nullptr);
  for (const melvio_emu::Alert& alert : host.Alerts()) {
    // Several alerts are joined one per line.
    if (!refusal.empty()) refusal += "\n";
    refusal += alert.text;
  }
  // SET SOURCE is judged by whether CREATE is enabled afterwards, and its return value is not
  // read; CREATE is judged by a result of 1.
  const bool done = command == SetSourceCommand ? plugin_->GetMenuStatus(CreateCommand) != 0 : result == 1;
  if (!done && refusal.empty()) refusal = "the plug-in did not carry the command out";
  // Any alert makes the command fail, even when it reports success.
  return done && refusal.empty();
}

bool Grafter::SetSource(const Selection& selection, std::string& refusal) {
  return Invoke(SetSourceCommand, selection, refusal);
}

bool Grafter::Create(const Selection& destination, std::string& refusal) {
  Host& host = Host::Instance();
  // Taken before the plug-in runs, to compare against afterwards.
  const std::vector<std::pair<CellId, std::string>> before = Notated(score_, destination);
  // Cleared so that SavedCells lists only what CREATE saves.
  host.Frames().ClearSavedCells();
  const uint64_t calls = host.CallsReceived();
  const bool done = Invoke(CreateCommand, destination, refusal);
  // The counter's difference is the number of host calls made during CREATE.
  createHostCalls_ = host.CallsReceived() - calls;
  changed_.clear();
  const int16_t document = host.CurrentDocument()->Number();
  for (const melvio_emu::FrameStore::SavedCell& saved : host.Frames().SavedCells()) {
    const CellId cell{saved.staff, saved.measure, saved.layer};
    // Saves to another document, or outside the destination, are ignored.
    if (saved.document != document || !Inside(destination, cell)) continue;
    const auto was = std::lower_bound(before.begin(), before.end(), cell,
                                      [](const auto& notated, const CellId& id) { return notated.first < id; });
    const std::string now = host.Frames().Notate(cell.staff, cell.measure, cell.measure, cell.layer);
    // Changed when the cell had music and now differs, or had none and now has some. A cell saved
    // with identical music, or saved empty after being empty, is not listed.
    if (was != before.end() && was->first == cell ? now != was->second : !now.empty()) changed_.push_back(cell);
  }
  // changed_ is rebuilt even when the command failed.
  return done;
}

bool Grafter::Export(InputError& error) { return RewriteCells(score_, changed_, error); }

std::string ShowScore(const ImportedScore& score, int16_t first, int16_t last) {
  if (last == 0) last = score.measureCount;
  const melvio_emu::FrameStore& frames = Host::Instance().Frames();
  std::string text;
  for (size_t index = 0; index < score.staves.size(); ++index) {
    // Staff numbers start at 1; layers are stored from 0 and shown from 1.
    const auto staff = static_cast<int16_t>(index + 1);
    const ScoreStaff& info = score.staves[index];
    const Part& part = score.parts[info.part];
    for (size_t layer = 0; layer < info.voices.size(); ++layer) {
      text += score.StaffName(staff) + (part.name.empty() ? "" : " (" + part.name + ")") + ", voice " +
              info.voices[layer] + " (layer " + std::to_string(layer + 1) + ")\n";
      for (int16_t measure = first; measure <= last; ++measure) {
        const auto cell = score.cells.find(CellId{staff, measure, static_cast<int16_t>(layer)});
        std::string music = frames.Notate(staff, measure, measure, static_cast<int16_t>(layer));
        // A voice the host does not hold is shown by its reason instead of the host's notation.
        if (cell != score.cells.end() && !cell->second.unheld.empty()) music = "(kept aside: " + cell->second.unheld + ")";
        text += "  m" + std::to_string(measure) + " | " + (music.empty() ? "(empty)" : music) + "\n";
      }
    }
  }
  return text;
}

}  // namespace musicxml
