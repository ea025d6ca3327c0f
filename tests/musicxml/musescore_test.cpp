// What we write is read by another program as we mean it: MuseScore 3 takes
// each grafted score without calling it invalid, renders it, and its own
// re-export of the score reads back into the host as exactly the music we
// wrote, cell by cell. Skipped where mscore3 is not installed.
#include <glob.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/melvio_emulator.h"
#include "hosts/render.h"
#include "musicxml/graft.h"
#include "musicxml/score_file.h"
#include "musicxml/score_import.h"

namespace {

namespace fs = std::filesystem;
using musicxml::CellId;
using Notation = std::map<CellId, std::string>;

bool HaveMuseScore() {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path == nullptr ? "" : path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    std::error_code ignored;
    if (!folder.empty() && fs::exists(fs::path(folder) / "mscore3", ignored)) return true;
  }
  return false;
}

struct MuseScoreRun {
  int status = -1;
  std::string output;  // stdout and stderr together
};

// mscore3 converting input to output (by the output's extension), with no
// display; a hung run is stopped rather than holding the suite.
MuseScoreRun MuseScore(const fs::path& input, const fs::path& output) {
  const std::string command = "timeout 120 env QT_QPA_PLATFORM=offscreen mscore3 -o '" + output.string() + "' '" +
                              input.string() + "' 2>&1";
  MuseScoreRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer{};
  size_t read = 0;
  while ((read = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.output.append(buffer.data(), read);
  run.status = pclose(pipe);
  return run;
}

// MuseScore exits 0 even when it refuses a file; what it prints says so
// ("... is not a valid MusicXML file", "Error at line ...", "empty score").
std::string Complaint(const std::string& output) {
  std::string lower = output;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* phrase : {"not a valid", "error", "empty score", "cannot", "could not", "failed", "unreadable"}) {
    if (lower.find(phrase) != std::string::npos) return phrase;
  }
  return "";
}

// The articulations of an entry in a fixed order: a note's marks are a set
// (the plug-in appends the source's accent after a copy's own staccato, a
// file lists them as it likes), so "q@2@1" and "q@1@2" are the same music.
std::string SortedArticulations(const std::string& music) {
  std::stringstream tokens(music);
  std::string token;
  std::string sorted;
  while (tokens >> token) {
    // "e@5@2}" inside a tuplet: the marks run from the first "@" to the
    // first character that belongs to neither a mark nor its number.
    const size_t at = token.find('@');
    if (at != std::string::npos) {
      const size_t end = token.find_first_not_of("@0123456789", at);
      const std::string rest = end == std::string::npos ? "" : token.substr(end);
      std::vector<int> ids;
      std::stringstream marks(token.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1));
      std::string id;
      while (std::getline(marks, id, '@')) ids.push_back(std::stoi(id));
      std::sort(ids.begin(), ids.end());
      token.erase(at);
      for (const int mark : ids) token += "@" + std::to_string(mark);
      token += rest;
    }
    sorted += (sorted.empty() ? "" : " ") + token;
  }
  return sorted;
}

// Every cell of the host's current document, empty ones included, so that a
// voice that appears or vanishes shows up as a difference.
Notation HostNotation(const musicxml::ImportedScore& score) {
  const melvio_emu::FrameStore& frames = melvio_emu::Host::Instance().Frames();
  Notation notation;
  for (size_t index = 0; index < score.staves.size(); ++index) {
    const auto staff = static_cast<int16_t>(index + 1);
    for (int16_t measure = 1; measure <= score.measureCount; ++measure) {
      for (int16_t layer = 0; layer < frames.LayerCount(); ++layer) {
        notation[CellId{staff, measure, layer}] = SortedArticulations(frames.Notate(staff, measure, measure, layer));
      }
    }
  }
  return notation;
}

struct Imported {
  bool ok = false;
  std::vector<std::string> staffNames;
  int16_t measureCount = 0;
  Notation notation;
};

Imported ImportNotation(const fs::path& path) {
  musicxml::ImportedScore score;
  musicxml::InputError error;
  Imported imported;
  imported.ok = musicxml::ImportScore(path.string(), score, error);
  EXPECT_TRUE(imported.ok) << error.Line();
  if (!imported.ok) return imported;
  for (size_t index = 0; index < score.staves.size(); ++index) {
    imported.staffNames.push_back(score.StaffName(static_cast<int16_t>(index + 1)));
  }
  imported.measureCount = score.measureCount;
  imported.notation = HostNotation(score);
  return imported;
}

std::string Music(const Imported& score, const CellId& cell) {
  const auto found = score.notation.find(cell);
  return found == score.notation.end() ? "(no such cell)" : found->second;
}

std::string CellName(const Imported& score, const CellId& cell) {
  return score.staffNames[static_cast<size_t>(cell.staff - 1)] + " m" + std::to_string(cell.measure) + " layer " +
         std::to_string(cell.layer + 1);
}

int16_t StaffNumber(const Imported& score, const std::string& name) {
  for (size_t index = 0; index < score.staffNames.size(); ++index) {
    if (score.staffNames[index] == name) return static_cast<int16_t>(index + 1);
  }
  ADD_FAILURE() << "no staff " << name;
  return 0;
}

std::string WithoutArticulations(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '@') {
      while (i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])) != 0) ++i;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

fs::path FreshFolder(const std::string& name) {
  const fs::path folder = fs::temp_directory_path() / ("rhythmgraft_musescore_" + name + "_" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

struct Grafted {
  bool ok = false;
  Notation host;  // the host right after CREATE, before anything is written
  size_t changed = 0;
};

// The graft as the command line does it, through the plug-in module built
// beside this program, written to output.
Grafted Graft(const fs::path& score, const std::string& source, const std::string& destination,
              const fs::path& output) {
  Grafted grafted;
  musicxml::Grafter grafter;
  std::string problem;
  if (!grafter.LoadPlugin(PluginModule::PathBesideProgram(), problem)) {
    ADD_FAILURE() << "plug-in: " << problem;
    return grafted;
  }
  musicxml::InputError error;
  musicxml::Selection from;
  musicxml::Selection to;
  if (!grafter.Import(score.string(), error) || !grafter.Select(source, from, error) ||
      !grafter.Select(destination, to, error)) {
    ADD_FAILURE() << error.Line();
    return grafted;
  }
  if (!grafter.SetSource(from, problem) || !grafter.Create(to, problem)) {
    ADD_FAILURE() << "the plug-in refused: " << problem;
    return grafted;
  }
  grafted.host = HostNotation(grafter.Score());
  grafted.changed = grafter.Changed().size();
  if (!grafter.Export(error)) {
    ADD_FAILURE() << error.Line();
    return grafted;
  }
  if (!musicxml::WriteScoreFile(output.string(), *grafter.Score().file.document, problem)) {
    ADD_FAILURE() << problem;
    return grafted;
  }
  grafted.ok = true;
  return grafted;
}

// The checks every grafted score goes through. Returns our output as read
// back, for the caller's own expectations.
Imported CheckReadByMuseScore(const fs::path& folder, const fs::path& grafted, const Grafted& graft) {
  // (a) MuseScore reads it without complaint and renders it.
  const fs::path pdf = folder / "grafted.pdf";
  const MuseScoreRun render = MuseScore(grafted, pdf);
  EXPECT_EQ(render.status, 0) << render.output;
  EXPECT_EQ(Complaint(render.output), "") << render.output;
  EXPECT_TRUE(fs::exists(pdf) && fs::file_size(pdf) > 0) << render.output;

  // (b) Its own export of what it read is the music we wrote.
  const fs::path reexported = folder / "reexported.musicxml";
  const MuseScoreRun reexport = MuseScore(grafted, reexported);
  EXPECT_EQ(reexport.status, 0) << reexport.output;
  EXPECT_EQ(Complaint(reexport.output), "") << reexport.output;

  Imported ours = ImportNotation(grafted);
  if (!ours.ok) return ours;
  // What the file holds is what the plug-in left in the host.
  for (const auto& [cell, music] : graft.host) {
    EXPECT_EQ(Music(ours, cell), music) << "written file, " << CellName(ours, cell);
  }
  const Imported theirs = ImportNotation(reexported);
  if (!theirs.ok) return ours;
  EXPECT_EQ(theirs.staffNames, ours.staffNames);
  EXPECT_EQ(theirs.measureCount, ours.measureCount);
  for (const auto& [cell, music] : ours.notation) {
    EXPECT_EQ(Music(theirs, cell), music)
        << "MuseScore's re-export, " << CellName(ours, cell);
  }
  return ours;
}

class MuseScoreReads : public testing::Test {
 protected:
  void SetUp() override {
    if (!HaveMuseScore()) GTEST_SKIP() << "mscore3 is not on PATH";
  }
};

// One measure of one voice after the graft, stated from the fixtures'
// README. An empty expectation means the measure is left as the input had
// it. Pitches are the host's, that is sounding pitch (the clarinet's written
// D5 is C5 here). Where the expectation names no articulation, only the
// durations and pitches are compared.
struct CellExpectation {
  const char* staff;
  int16_t measure;
  int16_t layer;  // 1-based, as ShowScore prints it
  const char* music;
};

struct FixtureGraft {
  const char* file;
  const char* source;
  const char* destination;
  size_t changed;  // voice-measures CREATE rewrote
  std::vector<CellExpectation> cells;
};

const std::vector<FixtureGraft>& FixtureGrafts() {
  static const std::vector<FixtureGraft> grafts = {
      {"lead_sheet.musicxml",
       "P1:2",
       "P1:3-7",
       4,
       {{"P1", 3, 1, "C5 q. C5 e B4 q B4 q"}, {"P1", 4, 1, "A4 q. A4 e A4 q F#4 q"}, {"P1", 7, 1, ""}}},
      {"piano.musicxml",
       "P1/1:1",
       "P1:2-6",
       14,
       {{"P1/1", 2, 1, ""},
        {"P1/1", 2, 2, "F4 q. F4 e E4 q"},
        {"P1/1", 3, 1, "[A4 C5] q. [A4 C5] e [D5 F5] q"},
        {"P1/1", 3, 2, "r q. r e A4 q"},
        {"P1/2", 3, 1, "F2 q. F2 e D2 q"},
        {"P1/2", 3, 2, ""},
        {"P1/2", 5, 2, "r q. r e F3 q"},
        {"P1/2", 6, 2, "C3 q. C3 e r q"}}},
      // Articulations by their definition numbers: 1 accent, 2 staccato,
      // 3 tenuto.
      {"string_quartet.musicxml",
       "P1:1",
       "P1-P4:2-6",
       19,
       {{"P1", 2, 1, "B5 q@1@3 B5 e B5 e A5 h"},
        {"P4", 4, 1, "A2 q@1 A2 e A2 e A2 h"},
        {"P1", 5, 1, "F#5 q@1 G5 e G5 e A5 h@1"},
        {"P1", 6, 1, ""}}},
      {"tuplets_ties.musicxml",
       "P1:1",
       "P1:2-6",
       2,
       {{"P1", 2, 1, ""},
        {"P1", 3, 1, ""},
        {"P1", 4, 1, "F5 q. F5 e 3:2{F5 e F5 e F5 e} E5 q"},
        {"P1", 5, 1, ""},
        {"P1", 6, 1, "C5 q. C5 e 3:2{C5 e C5 e C5 e} C5 q"}}},
      {"transposing.musicxml",
       "P1:2",
       "P1-P2:3-5",
       3,
       {{"P1", 3, 1, ""},
        {"P1", 4, 1, ""},
        {"P1", 5, 1, "C5 q. C5 e C5 h"},
        {"P2", 3, 1, "[E4 A4 C5] q. [E4 A4 C5] e [G4 C5 E5] h"},
        {"P2", 4, 1, ""},
        {"P2", 5, 1, "[E4 G4 C5] q. [E4 G4 C5] e [E4 G4 C5] h"}}},
  };
  return grafts;
}

TEST_F(MuseScoreReads, EveryFixtureGraftAsWeMeantIt) {
  for (const FixtureGraft& fixture : FixtureGrafts()) {
    SCOPED_TRACE(fixture.file);
    const fs::path folder = FreshFolder(fs::path(fixture.file).stem().string());
    const fs::path input = fs::path(FIXTURES) / fixture.file;
    const Imported original = ImportNotation(input);
    const fs::path output = folder / "grafted.musicxml";
    const Grafted graft = Graft(input, fixture.source, fixture.destination, output);
    if (!original.ok || !graft.ok) continue;
    EXPECT_EQ(graft.changed, fixture.changed);

    const Imported ours = CheckReadByMuseScore(folder, output, graft);
    if (!ours.ok) continue;
    for (const CellExpectation& expected : fixture.cells) {
      const CellId cell{StaffNumber(ours, expected.staff), expected.measure, static_cast<int16_t>(expected.layer - 1)};
      const std::string music = Music(ours, cell);
      const std::string want = *expected.music == '\0' ? Music(original, cell) : expected.music;
      const bool articulations = want.find('@') != std::string::npos;
      EXPECT_EQ(articulations ? music : WithoutArticulations(music), want) << CellName(ours, cell);
    }
    fs::remove_all(folder);
  }
}

// A voice cut into sixteenths, one pitch ("r" for silence) per sixteenth.
// Empty when the voice has something that is not a whole number of
// sixteenths (a tuplet, a chord), which the caller reports.
std::vector<std::string> Sixteenths(const std::string& music) {
  static const std::map<char, int> units = {{'w', 16}, {'h', 8}, {'q', 4}, {'e', 2}, {'s', 1}};
  std::vector<std::string> slots;
  std::stringstream tokens(music);
  std::string pitch;
  std::string duration;
  while (tokens >> pitch >> duration) {
    const auto unit = units.find(duration.empty() ? ' ' : duration[0]);
    if (pitch[0] == '[' || unit == units.end()) return {};
    int length = unit->second;
    int added = unit->second;
    for (size_t i = 1; i < duration.size() && duration[i] == '.'; ++i) {
      if (added % 2 != 0) return {};
      added /= 2;
      length += added;
    }
    slots.insert(slots.end(), static_cast<size_t>(length), pitch);
  }
  return slots;
}

// A score MuseScore wrote itself, from one of its demos: a four-part fugue.
// The source is a bar of running sixteenths, so every bar of the passage
// takes sixteen sixteenths, each on the pitch sounding at that moment in the
// original, whatever it was (notes, ties, rests, a bar of rest).
TEST_F(MuseScoreReads, AGraftOnAScoreMuseScoreExported) {
  glob_t found{};
  const bool haveDemo = glob("/usr/share/mscore3-*/demos/Fugue_1.mscx", 0, nullptr, &found) == 0;
  const std::string demo = haveDemo ? found.gl_pathv[0] : "";
  globfree(&found);
  if (!haveDemo) GTEST_SKIP() << "MuseScore's demo Fugue_1.mscx is not installed";

  const fs::path folder = FreshFolder("fugue");
  const fs::path exported = folder / "fugue.musicxml";
  const MuseScoreRun run = MuseScore(demo, exported);
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_TRUE(fs::exists(exported)) << run.output;

  const Imported original = ImportNotation(exported);
  ASSERT_TRUE(original.ok);
  ASSERT_EQ(original.staffNames, (std::vector<std::string>{"P1", "P2", "P3", "P4"}));
  ASSERT_GE(original.measureCount, 12);
  const std::string sourceMusic = Music(original, CellId{1, 6, 0});
  ASSERT_EQ(Sixteenths(sourceMusic).size(), 16u) << "Violin I m6 is no longer a bar of sixteenths: " << sourceMusic;
  ASSERT_EQ(sourceMusic.find_first_not_of("ABCDEFG#b0123456789 s"), std::string::npos) << sourceMusic;

  const fs::path output = folder / "grafted.musicxml";
  const Grafted graft = Graft(exported, "P1:6", "P1-P4:7-12", output);
  ASSERT_TRUE(graft.ok);
  const Imported ours = CheckReadByMuseScore(folder, output, graft);
  ASSERT_TRUE(ours.ok);

  size_t differ = 0;  // no bar of the passage already runs in sixteenths
  for (int16_t staff = 1; staff <= 4; ++staff) {
    for (int16_t measure = 7; measure <= 12; ++measure) {
      const CellId cell{staff, measure, 0};
      const std::vector<std::string> before = Sixteenths(WithoutArticulations(Music(original, cell)));
      ASSERT_EQ(before.size(), 16u) << "original " << CellName(ours, cell) << ": " << Music(original, cell);
      std::string want;
      for (const std::string& pitch : before) want += (want.empty() ? "" : " ") + pitch + " s";
      const std::string music = WithoutArticulations(Music(ours, cell));
      EXPECT_EQ(music, want) << CellName(ours, cell);
      if (want != WithoutArticulations(Music(original, cell))) ++differ;
    }
  }
  EXPECT_GE(differ, 12u) << "too few bars change for the graft to show much";
  EXPECT_EQ(graft.changed, differ);
  fs::remove_all(folder);
}

}  // namespace

namespace {

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool IsPng(const std::string& bytes) { return bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0; }

// The pictures of the destination before and after a graft are two
// different PNG files.
TEST_F(MuseScoreReads, PicturesTheDestinationBeforeAndAfter) {
  musicxml::Grafter grafter;
  std::string problem;
  ASSERT_TRUE(grafter.LoadPlugin(PluginModule::PathBesideProgram(), problem)) << problem;
  musicxml::InputError error;
  musicxml::Selection source;
  musicxml::Selection destination;
  ASSERT_TRUE(grafter.Import(std::string(FIXTURES) + "/lead_sheet.musicxml", error) &&
              grafter.Select("P1:2", source, error) && grafter.Select("P1:3-6", destination, error))
      << error.Line();
  ASSERT_TRUE(grafter.SetSource(source, problem) && grafter.Create(destination, problem)) << problem;
  const std::string before = musicxml::SerializeDocument(*grafter.Score().file.document);
  ASSERT_TRUE(grafter.Export(error)) << error.Line();
  std::string pattern = (fs::temp_directory_path() / "pictures-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path folder = pattern;
  ASSERT_TRUE(musicxml::RenderPair(before, *grafter.Score().file.document, destination, (folder / "a.png").string(),
                                   (folder / "b.png").string(), problem))
      << problem;
  const std::string pictureBefore = Bytes(folder / "a.png");
  const std::string pictureAfter = Bytes(folder / "b.png");
  EXPECT_TRUE(IsPng(pictureBefore));
  EXPECT_TRUE(IsPng(pictureAfter));
  EXPECT_NE(pictureBefore, pictureAfter) << "the graft changed the passage";
  fs::remove_all(folder);
}

}  // namespace
