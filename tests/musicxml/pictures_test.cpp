// The command line's pictures of a graft: without MuseScore they are
// refused with the reason, never reported as made.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "hosts/render.h"
#include "musicxml/score_import.h"
#include "musicxml/selection.h"

namespace {

namespace fs = std::filesystem;

// With PATH pointing only at the fresh, empty folder made here, no mscore3 can be found, so
// RenderPair has to report the missing program through problem rather than produce pictures.
TEST(Pictures, WithoutMuseScoreAreRefusedWithTheReason) {
  // mkdtemp replaces the trailing XXXXXX in place, so folder names a new, empty directory that
  // serves both as the output place and as the whole PATH.
  std::string folder = (fs::temp_directory_path() / "pictures-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  musicxml::ImportedScore score;
  musicxml::InputError error;
  ASSERT_TRUE(musicxml::ImportScore(std::string(FIXTURES) + "/lead_sheet.musicxml", score, error)) << error.Line();
  musicxml::Selection destination;
  std::string problem;
  ASSERT_TRUE(musicxml::ParseSelection("P1:3-4", score, destination, problem)) << problem;
  // PATH is saved and put back before any expectation runs, so a failed check cannot leave the
  // later tests in this process without their PATH.
  const char* path = std::getenv("PATH");
  const std::string saved = path != nullptr ? path : "";
  setenv("PATH", folder.c_str(), 1);
  const bool made = musicxml::RenderPair(musicxml::SerializeDocument(*score.file.document), *score.file.document,
                                         destination, folder + "/a.png", folder + "/b.png", problem);
  setenv("PATH", saved.c_str(), 1);
  EXPECT_FALSE(made);
  EXPECT_THAT(problem, ::testing::HasSubstr("mscore3 is not installed"));
  // A refused render leaves no half-written picture behind, not even the first of the pair.
  EXPECT_FALSE(fs::exists(folder + "/a.png"));
  fs::remove_all(folder);
}

}  // namespace
