// The page's engine against the command line: the same selection gives the
// same file byte for byte, each graft working on the file the last one
// wrote; a refusal or bad input leaves the file as it was and says what the
// command line says; the stretches are told as CREATE cuts them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/musicxml/cli_process.h"
#include "web/engine/engine_api.h"

namespace {

namespace fs = std::filesystem;
using rhythmgraft_web::Engine;
using rhythmgraft_web::Span;
using testing::HasSubstr;

// Fixture files live under the folder the build names in FIXTURES.
std::string Fixture(const std::string& name) { return std::string(FIXTURES) + "/" + name; }

// One engine for every test in this program, so each test loads its own score first. The plug-in
// loads on the first call only; every later call re-checks that load, so a failed load fails each
// test that uses it.
Engine& LoadedEngine() {
  static Engine engine;
  static const bool loaded = [] {
    std::string error;
    const bool ok = engine.LoadPlugin(RHYTHMGRAFT_MODULE, error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }();
  EXPECT_TRUE(loaded);
  return engine;
}

// `rhythmgraft graft` run as a process in folder, writing folder/name.
struct Written {
  // The process's exit status and its standard output and error.
  cli::Outcome run;
  // Empty unless the run exited 0.
  std::string bytes;
};

Written CommandLine(const fs::path& input, const std::string& source, const std::string& destination,
                    const fs::path& folder, const std::string& name) {
  // The output name is relative and the process runs inside folder, so the file lands there.
  fs::create_directories(folder);
  const cli::Outcome run = cli::Run(
      RHYTHMGRAFT_CLI,
      {"graft", input.string(), "--source", source, "--to", destination, "-o", name, "--plugin", RHYTHMGRAFT_MODULE},
      cli::Launch{folder}, folder.parent_path());
  // A failed run leaves bytes empty rather than reading a file that may not exist.
  return Written{run, run.status == 0 ? cli::Slurp(folder / name) : ""};
}

// What the command line said it rewrote: "N voice-measures rewritten".
std::string RewrittenCount(const std::string& out) {
  // Takes the text after the first ": " up to the next space; "x: 12 voice-measures rewritten"
  // gives "12".
  const size_t colon = out.find(": ");
  return out.substr(colon + 2, out.find(' ', colon + 2) - colon - 2);
}

size_t CellCount(const std::string& answer) {
  // 9 is the length of "\"cells\":[".
  const size_t from = answer.find("\"cells\":[") + 9;
  const size_t to = answer.find("],\"took\"");
  // Each cell is written as "[staff,measure,layer]", so each adds one '['. For example,
  // [[1,2,0],[1,3,0]] counts 2.
  return static_cast<size_t>(std::count(answer.begin() + static_cast<long>(from), answer.begin() + static_cast<long>(to), '['));
}

struct Selected {
  // Field order is first staff, last staff, first measure, last measure: {1, 1, 3, 7} is staff 1,
  // measures 3 to 7, which the command line names "P1:3-7".
  Span span;
  const char* text;  // the same, as the command line names it
};

// The second pair is grafted onto the result of the first, checking that the engine keeps working
// on its own output.
struct TwoGrafts {
  const char* fixture;
  Selected source;
  Selected destination;
  Selected againSource;  // a second graft, on the file the first one wrote
  Selected againDestination;
};

class SameAsCommandLine : public testing::TestWithParam<TwoGrafts> {};

TEST_P(SameAsCommandLine, EachGraftWritesTheCommandLinesBytesOnTheLastOnesFile) {
  const TwoGrafts& graft = GetParam();
  const fs::path folder = cli::NewFolder("engine-api");
  Engine& engine = LoadedEngine();
  // Loaded once per fixture; both grafts below use this loaded state.
  ASSERT_THAT(engine.Load(cli::Slurp(Fixture(graft.fixture)), graft.fixture), HasSubstr("\"ok\":true"));
  fs::path input = Fixture(graft.fixture);
  const Selected* steps[][2] = {{&graft.source, &graft.destination}, {&graft.againSource, &graft.againDestination}};
  int step = 0;
  for (const auto& [source, destination] : steps) {
    const std::string answer = engine.Graft(source->span, destination->span);
    ASSERT_THAT(answer, HasSubstr("\"ok\":true")) << answer;
    // Each step writes into its own subfolder, "1" then "2".
    const fs::path written = folder / std::to_string(++step);
    // After the first graft, GraftedName keeps "-grafted" without doubling it, so both steps write
    // the same file name.
    const Written reference = CommandLine(input, source->text, destination->text, written, engine.GraftedName());
    ASSERT_EQ(reference.run.status, 0) << reference.run.err;
    // Compared with == so that a mismatch reports only the step, not both whole files.
    EXPECT_TRUE(engine.File() == reference.bytes) << "graft " << step << " differs from the command line's";
    EXPECT_EQ(std::to_string(CellCount(answer)), RewrittenCount(reference.run.out)) << answer;
    // The next command-line run starts from the file it just wrote, just as the engine starts from
    // its own.
    input = written / engine.GraftedName();
  }
  fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, SameAsCommandLine,
    testing::Values(
        TwoGrafts{"lead_sheet.musicxml", {{1, 1, 2, 2}, "P1:2"}, {{1, 1, 3, 7}, "P1:3-7"},
                  {{1, 1, 3, 3}, "P1:3"}, {{1, 1, 8, 9}, "P1:8-9"}},
        TwoGrafts{"piano.musicxml", {{1, 1, 1, 1}, "P1/1:1"}, {{1, 2, 2, 6}, "P1:2-6"},
                  {{2, 2, 3, 3}, "P1/2:3"}, {{1, 2, 4, 5}, "P1/1-P1/2:4-5"}},
        TwoGrafts{"string_quartet.musicxml", {{1, 1, 1, 1}, "P1:1"}, {{1, 4, 2, 6}, "P1-P4:2-6"},
                  {{2, 2, 2, 2}, "P2:2"}, {{1, 4, 6, 6}, "P1-P4:6"}},
        TwoGrafts{"tuplets_ties.musicxml", {{1, 1, 1, 1}, "P1:1"}, {{1, 1, 2, 6}, "P1:2-6"},
                  {{1, 1, 4, 4}, "P1:4"}, {{1, 1, 5, 6}, "P1:5-6"}},
        TwoGrafts{"transposing.musicxml", {{1, 1, 2, 2}, "P1:2"}, {{1, 2, 3, 5}, "P1-P2:3-5"},
                  {{2, 2, 3, 3}, "P2:3"}, {{1, 1, 4, 5}, "P1:4-5"}}),
    [](const testing::TestParamInfo<TwoGrafts>& param) {
      std::string name = param.param.fixture;
      // Cases are named after the fixture's stem, e.g. "lead_sheet".
      return name.substr(0, name.find('.'));
    });

TEST(CompressedScore, IsGraftedIntoTheCommandLinesContainer) {
  const fs::path folder = cli::NewFolder("engine-api-mxl");
  // Nothing fits there: the command line writes the score back as a container.
  const Written container = CommandLine(Fixture("lead_sheet.musicxml"), "P1:2", "P1:7", folder / "in", "song.mxl");
  ASSERT_EQ(container.run.status, 0) << container.run.err;
  Engine& engine = LoadedEngine();
  ASSERT_THAT(engine.Load(container.bytes, "song.mxl"), HasSubstr("\"ok\":true"));
  ASSERT_THAT(engine.Graft({1, 1, 2, 2}, {1, 1, 3, 6}), HasSubstr("\"ok\":true"));
  EXPECT_EQ(engine.GraftedName(), "song-grafted.mxl");
  // The container is grafted by both: the engine from the loaded bytes, the command line from the
  // file on disk.
  const Written reference = CommandLine(folder / "in" / "song.mxl", "P1:2", "P1:3-6", folder / "out", "song-grafted.mxl");
  ASSERT_EQ(reference.run.status, 0) << reference.run.err;
  EXPECT_TRUE(engine.File() == reference.bytes);
  fs::remove_all(folder);
}

TEST(Refusal, GivesThePlugInsMessageAndLeavesTheFile) {
  const fs::path folder = cli::NewFolder("engine-api-refusal");
  Engine& engine = LoadedEngine();
  const std::string score = cli::Slurp(Fixture("string_quartet.musicxml"));
  ASSERT_THAT(engine.Load(score, "string_quartet.musicxml"), HasSubstr("\"ok\":true"));
  // Three measures cannot take a two-measure pattern.
  const std::string answer = engine.Graft({1, 1, 1, 2}, {2, 2, 3, 5});
  // The same selection in the command line's notation; a refusal exits with status 1, while bad
  // input exits with 2.
  const Written reference = CommandLine(Fixture("string_quartet.musicxml"), "P1:1-2", "P2:3-5", folder, "out.musicxml");
  ASSERT_EQ(reference.run.status, 1);
  const std::string prefix = "rhythmgraft: the plug-in refused: ";
  ASSERT_THAT(reference.run.err, testing::StartsWith(prefix));
  std::string message = reference.run.err.substr(prefix.size());
  message.pop_back();  // the line's end
  for (size_t at = message.find('\n'); at != std::string::npos; at = message.find('\n', at)) {
    message.replace(at, 1, "\\u000a");
  }
  EXPECT_EQ(answer, "{\"ok\":false,\"refusal\":\"" + message + "\"}");
  // The held file is still the loaded bytes.
  EXPECT_TRUE(engine.File() == score);
  // The grafted name is set by Load, with or without a successful graft.
  EXPECT_EQ(engine.GraftedName(), "string_quartet-grafted.musicxml");
  // The refusal left nothing behind that a graft would trip over.
  EXPECT_THAT(engine.Graft({1, 1, 1, 1}, {1, 4, 2, 6}), HasSubstr("\"ok\":true"));
  fs::remove_all(folder);
}

TEST(BadFile, GivesTheCommandLinesLineAndNoScore) {
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"notes.musicxml", "these are not notes"},
      {"timewise.xml", "<?xml version=\"1.0\"?>\n<score-timewise><part-list/></score-timewise>\n"},
      {"broken.mxl", std::string("PK\x03\x04\x14\0\0\0\x08\0", 10) + "cut short"},
  };
  Engine& engine = LoadedEngine();
  for (const auto& file : files) {
    const fs::path folder = cli::NewFolder("engine-api-bad");
    std::ofstream(folder / file.name, std::ios::binary) << file.bytes;
    const cli::Outcome run = cli::Run(RHYTHMGRAFT_CLI, {"show", file.name}, cli::Launch{folder}, folder.parent_path());
    ASSERT_EQ(run.status, 2) << file.name;
    // Drops the trailing newline of the one error line.
    const std::string line = run.err.substr(0, run.err.size() - 1);
    EXPECT_EQ(engine.Load(file.bytes, file.name), "{\"ok\":false,\"error\":\"" + line + "\"}");
    // A failed load clears the held file.
    EXPECT_TRUE(engine.File().empty());
    // After a failed load, grafting reports that no score is held.
    EXPECT_THAT(engine.Graft({1, 1, 1, 1}, {1, 1, 2, 2}), HasSubstr("no score is loaded"));
    fs::remove_all(folder);
  }
}

TEST(Stretches, AreCountedAndTheLeftOnesSayWhichOnsetDidNotFit) {
  const struct {
    const char* fixture;
    Span source;
    Span destination;
    const char* took;
    const char* left;
  } cases[] = {
      {"string_quartet.musicxml", {1, 1, 1, 1}, {1, 4, 2, 6}, "19",
       "\"Violin I m. 6: an onset at beat 1½ is not in the source\""},
      {"lead_sheet.musicxml", {1, 1, 2, 2}, {1, 1, 3, 7}, "4", "\"Voice m. 6: an onset at beat 3½ is not in the source\""},
      {"tuplets_ties.musicxml", {1, 1, 1, 1}, {1, 1, 2, 6}, "2",
       "\"Flute m. 2: an onset at beat 2 is not in the source\",\"Flute m. 3: an onset at beat 2 is not in the source\","
       "\"Flute m. 5: an onset at beat 4⅓ is not in the source\""},
  };
  Engine& engine = LoadedEngine();
  for (const auto& graft : cases) {
    ASSERT_THAT(engine.Load(cli::Slurp(Fixture(graft.fixture)), graft.fixture), HasSubstr("\"ok\":true"));
    const std::string answer = engine.Graft(graft.source, graft.destination);
    // The engine writes "took" followed directly by "left", so both are matched as one substring.
    EXPECT_THAT(answer, HasSubstr(std::string("\"took\":") + graft.took + ",\"left\":[" + graft.left + "]"))
        << graft.fixture;
  }
}

TEST(GraftedName, TakesTheSuffixBeforeTheExtensionOnce) {
  const std::pair<const char*, const char*> names[] = {
      {"song.musicxml", "song-grafted.musicxml"}, {"song.MXL", "song-grafted.MXL"},
      {"a.b.xml", "a.b-grafted.xml"},             {"song-grafted.xml", "song-grafted.xml"},
      {"song", "song-grafted"},                   {".xml", ".xml-grafted"},
  };
  for (const auto& [name, grafted] : names) EXPECT_EQ(rhythmgraft_web::GraftedName(name), grafted) << name;
}

}  // namespace
