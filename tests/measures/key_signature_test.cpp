// Key signatures as a measure hands them over: the keys of a document set by
// name, each measure loaded and asked for its sharps, flats and tonic.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "emulator/melvio_emulator.h"
#include "framework/score.h"
#include "tests/support/emulated_host.h"

namespace {

class KeySignatureTest : public EmulatedHostTest {
 protected:
  // A document whose measures 1, 2, ... take the keys named, in order.
  static void OpenScoreWithKeys(const std::vector<std::string>& keys) {
    host().OpenDocument({.staves = {1}, .measureCount = static_cast<int16_t>(keys.size())});
    std::string list;
    for (size_t i = 0; i < keys.size(); ++i) list += (i == 0 ? "" : ", ") + std::to_string(i + 1) + " " + keys[i];
    const melvio_emu::Outcome set = host().Layout().SetKeys(list);
    ASSERT_TRUE(set.ok()) << set.refusal;
  }

  struct Answers {
    uint16_t value;
    int16_t sharps;
    int16_t flats;
    int16_t root;
  };

  static Answers KeyOfMeasure(size_t measure) {
    MCMeasure loaded(TargetMelvioVersion);
    EXPECT_TRUE(loaded.Load(static_cast<uint16_t>(measure)));
    const MCKeySignature* key = loaded.GetKeySignature();
    EXPECT_NE(key, nullptr);
    if (key == nullptr) return {};
    return {key->GetKeyValue(), key->CalcSharps(), key->CalcFlats(), key->CalcScaleRootIndex()};
  }
};

// Every key of the circle of fifths, major and minor. The tonic's letter is
// the first letter of the key's name.
TEST_F(KeySignatureTest, EveryKeyOfTheCircleOfFifthsGivesItsAccidentalsAndTonic) {
  const struct {
    const char* name;
    int16_t sharps;
    int16_t flats;
  } keys[] = {
      {"Cb", 0, 7},  {"Gb", 0, 6},  {"Db", 0, 5},  {"Ab", 0, 4},  {"Eb", 0, 3},  {"Bb", 0, 2},  {"F", 0, 1},
      {"C", 0, 0},   {"G", 1, 0},   {"D", 2, 0},   {"A", 3, 0},   {"E", 4, 0},   {"B", 5, 0},   {"F#", 6, 0},
      {"C#", 7, 0},  {"Abm", 0, 7}, {"Ebm", 0, 6}, {"Bbm", 0, 5}, {"Fm", 0, 4},  {"Cm", 0, 3},  {"Gm", 0, 2},
      {"Dm", 0, 1},  {"Am", 0, 0},  {"Em", 1, 0},  {"Bm", 2, 0},  {"F#m", 3, 0}, {"C#m", 4, 0}, {"G#m", 5, 0},
      {"D#m", 6, 0}, {"A#m", 7, 0},
  };
  std::vector<std::string> names;
  for (const auto& key : keys) names.emplace_back(key.name);
  OpenScoreWithKeys(names);

  for (size_t i = 0; i < std::size(keys); ++i) {
    SCOPED_TRACE(keys[i].name);
    const Answers answers = KeyOfMeasure(i + 1);
    EXPECT_EQ(answers.value, melvio_emu::KeyValue(keys[i].name).value_or(0xFFFF));
    EXPECT_EQ(answers.sharps, keys[i].sharps);
    EXPECT_EQ(answers.flats, keys[i].flats);
    EXPECT_EQ(answers.root, keys[i].name[0] - 'A');
  }
}

// Values past the seven accidentals a musician names, at both ends of the
// signed count and of the minor mode, and the host's own keys from 512 on.
TEST_F(KeySignatureTest, RangeEndsAndHostsOwnKeys) {
  constexpr int16_t A = 0, B = 1, C = 2, D = 3, E = 4, G = 6;
  const struct {
    const char* value;
    int16_t sharps;
    int16_t flats;
    int16_t root;
  } keys[] = {
      {"0x0000", 0, 0, C},       // no accidentals: the first entry of the major table
      {"0x0007", 7, 0, C},       // seven sharps wrap round to the first entry
      {"0x00F9", 0, 7, C},       // seven flats: the last entry of the table
      {"0x000E", 14, 0, C},      // fourteen sharps
      {"0x00F2", 0, 14, C},      // fourteen flats: a multiple of seven is the last entry too
      {"0x007F", 127, 0, G},     // the most sharps
      {"0x0080", 0, 128, B},     // the most flats
      {"0x0100", 0, 0, A},       // A minor
      {"0x017F", 127, 0, E},     // minor, most sharps
      {"0x0180", 0, 128, G},     // minor, most flats
      {"0x01FF", 0, 1, D},       // D minor, the last standard value
      {"0x0200", -1, -1, -1},    // the first of the host's own
      {"0x02FF", -1, -1, -1},    //
      {"0x1000", -1, -1, -1},    //
      {"0x4000", -1, -1, -1},    //
      {"0x8000", -1, -1, -1},    // sign bit of the word
      {"0xFFFF", -1, -1, -1},    //
  };
  std::vector<std::string> values;
  for (const auto& key : keys) values.emplace_back(key.value);
  OpenScoreWithKeys(values);

  for (size_t i = 0; i < std::size(keys); ++i) {
    SCOPED_TRACE(keys[i].value);
    const Answers answers = KeyOfMeasure(i + 1);
    EXPECT_EQ(answers.value, std::stoul(keys[i].value, nullptr, 16));
    EXPECT_EQ(answers.sharps, keys[i].sharps);
    EXPECT_EQ(answers.flats, keys[i].flats);
    EXPECT_EQ(answers.root, keys[i].root);
  }
}

TEST_F(KeySignatureTest, AKeySignatureOfItsOwnIsCMajorUntilGivenAValue) {
  MCKeySignature key(TargetMelvioVersion);
  EXPECT_EQ(key.GetKeyValue(), 0);
  EXPECT_EQ(key.CalcScaleRootIndex(), 2);

  key.SetKeyValue(0x01FE);  // G minor
  EXPECT_EQ(key.GetKeyValue(), 0x01FE);
  EXPECT_EQ(key.CalcFlats(), 2);
  EXPECT_EQ(key.CalcScaleRootIndex(), 6);
  EXPECT_FALSE(key.Save()) << "a key signature is never written by tag";
  EXPECT_TRUE(host().Records().Requests().empty());
}

}  // namespace
