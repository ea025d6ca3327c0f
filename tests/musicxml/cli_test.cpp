// The command line as a musician meets it: the exit status, the one line it
// prints, and no output file for a refusal or for bad input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/musicxml/cli_process.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr int Refused = 1;
constexpr int BadInput = 2;

using cli::Outcome;
using cli::Slurp;

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = cli::NewFolder("cli-test");
    ASSERT_FALSE(folder_.empty());
  }
  void TearDown() override { fs::remove_all(folder_); }

  Outcome Rhythmgraft(const std::string& arguments) const {
    const std::string command = std::string("'") + RHYTHMGRAFT_CLI + "' " + arguments + " >'" +
                                (folder_ / "stdout").string() + "' 2>'" + (folder_ / "stderr").string() + "'";
    const int status = std::system(command.c_str());
    return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(folder_ / "stdout"), Slurp(folder_ / "stderr")};
  }

  std::string Write(const std::string& name, const std::string& contents) const {
    std::ofstream(folder_ / name, std::ios::binary) << contents;
    return (folder_ / name).string();
  }

  std::string Output() const { return (folder_ / "out.musicxml").string(); }

  // Only the files the test made itself are in the folder: no output and no
  // temporary file left behind.
  void ExpectNoOutput() const {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "stdout" || name == "stderr" || name.rfind("in-", 0) == 0) << name << " was left";
    }
  }

  fs::path folder_;
};

std::string Fixture(const std::string& name) { return std::string(FIXTURES) + "/" + name; }

TEST_F(CommandLine, HelpExplainsTheSelectionsWithAnExample) {
  const Outcome run = Rhythmgraft("--help");
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.out, HasSubstr("P1/2"));
  EXPECT_THAT(run.out, HasSubstr("rhythmgraft graft song.musicxml --source P1:2 --to P1-P3:3-10"));
}

TEST_F(CommandLine, GraftWritesTheScoreAndShowPrintsIt) {
  const Outcome graft = Rhythmgraft("graft '" + Fixture("lead_sheet.musicxml") + "' --source P1:2 --to P1:3-7 -o '" +
                                Output() + "'");
  ASSERT_EQ(graft.status, 0) << graft.err;
  EXPECT_THAT(graft.out, HasSubstr("4 voice-measures rewritten"));
  const Outcome show = Rhythmgraft("show '" + Output() + "' --measures 3-4");
  EXPECT_EQ(show.status, 0) << show.err;
  EXPECT_THAT(show.out, HasSubstr("m3 | C5 q. C5 e B4 q B4 q"));
  EXPECT_THAT(show.out, HasSubstr("m4 | A4 q. A4 e A4 q F#4 q"));
  EXPECT_THAT(show.out, ::testing::Not(HasSubstr("m5 |")));
}

// The plug-in's own refusals: its message, status 1, nothing written.
TEST_F(CommandLine, APlugInRefusalIsItsMessageAndWritesNothing) {
  const struct {
    const char* fixture;
    const char* source;
    const char* destination;
    const char* message;
  } cases[] = {
      {"piano.musicxml", "P1/1-P1/2:1", "P1:2-6", "Only one individual staff is allowed as the selected source region."},
      // A bare part of two staves is both of them.
      {"piano.musicxml", "P1:1", "P1:2-6", "Only one individual staff is allowed as the selected source region."},
      {"lead_sheet.musicxml", "P1:2-3", "P1:4-6", "multiple regions in the destination"},
  };
  for (const auto& refused : cases) {
    const Outcome run = Rhythmgraft(std::string("graft '") + Fixture(refused.fixture) + "' --source " + refused.source +
                                " --to " + refused.destination + " -o '" + Output() + "'");
    EXPECT_EQ(run.status, Refused) << refused.source << run.err;
    EXPECT_THAT(run.err, HasSubstr(refused.message)) << refused.source;
    ExpectNoOutput();
  }
}

// Bad input: one line naming the file and the place, status 2, nothing
// written.
TEST_F(CommandLine, BadInputIsOneLineNamingTheFileAndThePlace) {
  const std::string leadSheet = Slurp(Fixture("lead_sheet.musicxml"));
  std::string microtone = leadSheet;
  // The first note of measure 3 (C5, numbered 2) a quarter tone sharp.
  const size_t measure3 = microtone.find("<measure number=\"2\"");
  const size_t step = microtone.find("<step>C</step>", measure3);
  ASSERT_NE(step, std::string::npos);
  microtone.insert(step + 14, "<alter>0.5</alter>");
  std::string noMeasures = leadSheet;
  noMeasures.erase(noMeasures.find("<measure"), noMeasures.rfind("</measure>") + 10 - noMeasures.find("<measure"));

  // A container of our own making, then spoilt two ways.
  const Outcome made = Rhythmgraft("graft '" + Fixture("lead_sheet.musicxml") + "' --source P1:2 --to P1:7 -o '" +
                               (folder_ / "in-good.mxl").string() + "'");
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string container = Slurp(folder_ / "in-good.mxl");
  std::string corrupt = container;
  for (size_t i = container.size() / 3; i < container.size() / 3 + 64 && i < corrupt.size(); ++i) corrupt[i] ^= 0x5A;

  const struct {
    std::string file;
    std::string selection;
    std::string where;
  } cases[] = {
      {Write("in-text.musicxml", "not a score <at all"), "P1:1", "line 1, column"},
      {Write("in-html.xml", "<?xml version=\"1.0\"?>\n<html><body/></html>\n"), "P1:1", "<html>"},
      {Write("in-timewise.musicxml", "<score-timewise version=\"3.1\"><part-list/></score-timewise>"), "P1:1",
       "only score-partwise MusicXML is read"},
      {Write("in-truncated.mxl", container.substr(0, container.size() / 2)), "P1:1", ".mxl container"},
      {Write("in-corrupt.mxl", corrupt), "P1:1", ".mxl container"},
      {Write("in-empty-part.musicxml", noMeasures), "P1:1", "part P1"},
      {Fixture("lead_sheet.musicxml"), "P9:3", "selection P9:3"},
      {Fixture("lead_sheet.musicxml"), "P1:3-40", "selection P1:3-40"},
      {Write("in-microtone.musicxml", microtone), "P1:3-7", "P1, measure 3 (numbered 2), voice 1"},
      {Write("in-microtone-last.musicxml", microtone), "P1:2-3", "P1, measure 3 (numbered 2), voice 1"},
  };
  for (const auto& bad : cases) {
    const Outcome run = Rhythmgraft("graft '" + bad.file + "' --source P1:2 --to " + bad.selection + " -o '" + Output() + "'");
    EXPECT_EQ(run.status, BadInput) << bad.file << ": " << run.err;
    EXPECT_THAT(run.err, HasSubstr(bad.file)) << bad.file;
    EXPECT_THAT(run.err, HasSubstr(bad.where)) << bad.file;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    ExpectNoOutput();
  }
  // A voice the host cannot hold outside the selection is no obstacle.
  const Outcome elsewhere = Rhythmgraft("graft '" + (folder_ / "in-microtone.musicxml").string() +
                                    "' --source P1:2 --to P1:5-6 -o '" + Output() + "'");
  EXPECT_EQ(elsewhere.status, 0) << elsewhere.err;
  // show prints such a voice as kept aside, and every measure without --measures.
  const Outcome show = Rhythmgraft("show '" + (folder_ / "in-microtone.musicxml").string() + "'");
  EXPECT_EQ(show.status, 0) << show.err;
  EXPECT_THAT(show.out, HasSubstr("m3 | (kept aside: a microtonal alteration)"));
  EXPECT_THAT(show.out, HasSubstr("m7 | "));
}

// An output that cannot be put in place (here a folder of that name) is an
// error, and the temporary file written beside it goes.
TEST_F(CommandLine, AnOutputThatCannotBeWrittenLeavesNothingBehind) {
  fs::create_directory(folder_ / "in-folder");
  for (const fs::path& output : {folder_ / "in-folder", folder_ / "missing" / "out.musicxml"}) {
    const Outcome run = Rhythmgraft("graft '" + Fixture("lead_sheet.musicxml") + "' --source P1:2 --to P1:3-7 -o '" +
                                    output.string() + "'");
    EXPECT_EQ(run.status, BadInput) << output;
    EXPECT_THAT(run.err, HasSubstr(output.parent_path().string())) << run.err;
    ExpectNoOutput();
    EXPECT_TRUE(fs::is_empty(folder_ / "in-folder"));
  }
}

TEST_F(CommandLine, UsageMistakesAreRefusedWithStatusTwo) {
  for (const char* arguments : {"", "graft", "frobnicate x", "graft x.musicxml --source", "show a b",
                                "graft a.musicxml b.musicxml --source P1:1 --to P1:2 -o c.musicxml",
                                "graft a.musicxml --source P1:1 --to P1:2 -o c.musicxml --frob",
                                "graft a.musicxml --source P1:1 --to P1:2 -o c.musicxml --png before.png"}) {
    const Outcome run = Rhythmgraft(arguments);
    EXPECT_EQ(run.status, BadInput) << arguments;
    EXPECT_THAT(run.err, HasSubstr("--help")) << arguments;
  }
  // A plug-in that cannot be loaded is named, and nothing is written.
  const Outcome unloaded = Rhythmgraft("graft '" + Fixture("lead_sheet.musicxml") +
                                       "' --source P1:2 --to P1:3-7 --plugin /nonexistent/rhythmgraft.so -o '" +
                                       Output() + "'");
  EXPECT_EQ(unloaded.status, BadInput);
  EXPECT_THAT(unloaded.err, HasSubstr("the plug-in cannot be loaded"));
  ExpectNoOutput();
}

}  // namespace
