// CREATE as the host runs it: SET SOURCE on one selection, CREATE on another,
// through the module's entry points, on scores of the emulated host; then the
// score is read back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "hosts/demo_scenario.h"
#include "tests/support/entry_frames.h"
#include "tests/support/loaded_plugin.h"

namespace {

using melvio_emu::Alert;
using melvio_emu::ArticulationsFlag;
using melvio_emu::ArticulationTag;
using melvio_emu::RecordKey;
using melvio_emu::WholeMeasures;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr uint32_t SetSourceItem = 0;
constexpr uint32_t CreateItem = 1;
HWND const HostWindow = reinterpret_cast<HWND>(0x4711);

constexpr uint32_t AccidentalShown = 0x01000000;  // note flag
constexpr uint16_t PitchesReplaced = 0x0004;      // entryFlags2 of a copy that took pitches

// The notation's measure count: measures are separated by "|".
int16_t MeasuresIn(const std::string& notation) {
  return static_cast<int16_t>(std::count(notation.begin(), notation.end(), '|') + 1);
}

std::vector<uint8_t> BytesOf(const std::vector<QXENTRY>& entries) {
  std::vector<uint8_t> bytes(entries.size() * sizeof(QXENTRY));
  if (!entries.empty()) std::memcpy(bytes.data(), entries.data(), bytes.size());
  return bytes;
}

// Everything a command could change: every cell of every document, in the
// notation (readable) and as the stored bytes (entry numbers included), and
// every data record.
struct ScoreState {
  std::map<std::string, std::string> notation;
  std::map<std::string, std::vector<uint8_t>> entries;
  melvio_emu::RecordSnapshot records;

  static ScoreState Capture() {
    melvio_emu::Host& host = melvio_emu::Host::Instance();
    ScoreState state;
    state.records = host.Records().Snapshot();
    const int16_t current = host.CurrentDocument()->Number();
    for (int16_t number = host.NextDocumentAfter(0); number != 0; number = host.NextDocumentAfter(number)) {
      host.SetCurrentDocument(number);
      const melvio_emu::Document& document = *host.CurrentDocument();
      for (int16_t slot = 1; slot <= document.SlotCount(); ++slot) {
        const int16_t staff = document.StaffOfSlot(slot);
        for (int16_t layer = 0; layer < host.Frames().LayerCount(); ++layer) {
          const std::string cell =
              "document " + std::to_string(number) + ", staff " + std::to_string(staff) + ", layer " +
              std::to_string(layer);
          state.notation[cell] = host.Frames().Notate(staff, 1, document.MeasureCount(), layer);
          for (int16_t measure = 1; measure <= document.MeasureCount(); ++measure) {
            state.entries[cell + ", measure " + std::to_string(measure)] =
                BytesOf(host.Frames().Entries(staff, measure, layer));
          }
        }
      }
    }
    host.SetCurrentDocument(current);
    return state;
  }
};

void ExpectSameScore(const ScoreState& before, const ScoreState& after) {
  EXPECT_EQ(after.notation, before.notation);
  EXPECT_TRUE(after.entries == before.entries) << "entry records changed";
  EXPECT_TRUE(after.records == before.records) << "data records changed";
}

class CreateTest : public LoadedPluginTest {
 protected:
  // 4/4 measures; slot i shows staves[i - 1].
  static void OpenScore(std::vector<int16_t> staves, int16_t measureCount) {
    host().OpenDocument({.staves = std::move(staves), .measureCount = measureCount});
  }

  static void Put(int16_t staff, int16_t firstMeasure, const std::string& notation, int16_t layer = 0) {
    const melvio_emu::Outcome outcome = host().Frames().PutLayer(staff, firstMeasure, layer, notation);
    ASSERT_TRUE(outcome.ok()) << notation << ": " << outcome.refusal;
  }

  static std::string Score(int16_t staff, int16_t firstMeasure, int16_t lastMeasure, int16_t layer = 0) {
    return host().Frames().Notate(staff, firstMeasure, lastMeasure, layer);
  }

  static std::vector<QXENTRY> Entries(int16_t staff, int16_t measure, int16_t layer = 0) {
    return host().Frames().Entries(staff, measure, layer);
  }

  static int32_t Invoke(uint32_t menuIndex, QREGION selection) {
    host().CurrentDocument()->Select(selection);
    return plugin().Invoke(HostWindow, menuIndex, &selection, nullptr);
  }

  // An accepted SET SOURCE; every log starts afresh after it.
  static void SetSource(QREGION selection) {
    Invoke(SetSourceItem, selection);
    ASSERT_EQ(plugin().GetMenuStatus(CreateItem), 1) << "the source was refused";
    host().ClearAlerts();
    host().ClearCalls();
    host().Frames().ClearRequests();
    host().Records().ClearRequests();
  }

  // A CREATE that runs to completion: result 1, no message, no frame kept.
  static void Create(QREGION destination) {
    EXPECT_EQ(Invoke(CreateItem, destination), 1);
    for (const Alert& alert : host().Alerts()) ADD_FAILURE() << alert.caption << ": " << alert.text;
    EXPECT_EQ(host().Frames().LiveFrames(), 0u);
  }

  // The (slot, measure, layer) of each first load of a frame (MX_LoadTGF with
  // 0 as first argument and mode 1: a layer being loaded), in order.
  static std::vector<std::tuple<int64_t, int64_t, int64_t>> LayerLoads() {
    std::vector<std::tuple<int64_t, int64_t, int64_t>> loads;
    for (const melvio_emu::FrameRequest& request : host().Frames().Requests()) {
      if (request.function != "MX_LoadTGF" || request.arguments[0] != 0 || request.arguments[4] != 1) continue;
      loads.emplace_back(request.arguments[1], request.arguments[2], request.arguments[3]);
    }
    return loads;
  }

  // The definition IDs stored for an entry at incis 0..count-1; 0 for an inci
  // without record.
  static std::vector<int16_t> ArticulationIncis(const QXENTRY& entry, int16_t count) {
    std::vector<int16_t> definitions;
    for (int16_t inci = 0; inci < count; ++inci) {
      const auto* bytes = host().Records().FindRecord(ArticulationTag, RecordKey::Entry(entry.entryNumber, inci));
      definitions.push_back(bytes == nullptr ? int16_t{0} : static_cast<int16_t>((*bytes)[0] | ((*bytes)[1] << 8)));
    }
    return definitions;
  }
};

// One layer-1 pattern laid over the measures right after it on the same staff.
TEST_F(CreateTest, EachCopyTakesTheHarmonySoundingAtItsOnset) {
  const struct {
    const char* name;
    std::string source;       // from measure 1
    std::string destination;  // the measures right after the source's
    std::string expected;     // the destination afterwards
  } cases[] = {
      {"quarters over half notes", "E5 q E5 q E5 q E5 q", "C4 h G4 h", "C4 q C4 q G4 q G4 q"},
      {"a destination onset the source lacks: no match", "E5 h E5 q E5 q", "C4 q D4 q E4 q F4 q",
       "C4 q D4 q E4 q F4 q"},
      {"a source rest stays a rest", "E5 q E5 q r q E5 q", "[C4 E4 G4] w",
       "[C4 E4 G4] q [C4 E4 G4] q r q [C4 E4 G4] q"},
      {"a destination rest silences the copies under it", "E5 q E5 q E5 q E5 q", "C4 h r h", "C4 q C4 q r q r q"},
      {"ties follow the source", "E5 q~ E5 q E5 h", "[C4 E4~ G4] h [D4 F4 A4] h~",
       "[C4 E4 G4] q~ [C4 E4 G4] q [D4 F4 A4] h"},
      {"chords come over whole", "E5 e E5 e E5 q E5 h", "[C4 E4 G4] h [B3 D4 F4 G4] h",
       "[C4 E4 G4] e [C4 E4 G4] e [C4 E4 G4] q [B3 D4 F4 G4] h"},
      {"a triplet pattern", "3:2{E5 e E5 e E5 e} E5 q E5 h", "C4 h G4 h", "3:2{C4 e C4 e C4 e} C4 q G4 h"},
      {"ties across the bar line", "E5 h E5 h~ | E5 h E5 h", "C4 w | C4 h G4 h", "C4 h C4 h~ | C4 h G4 h"},
      {"a second measure shorter than the source's: no match", "E5 w | E5 h E5 h", "C4 w | D4 h", "C4 w | D4 h"},
      {"a second measure as long as the source's", "E5 w | E5 h E5 h", "C4 w | D4 w", "C4 w | D4 h D4 h"},
      {"a longer measure takes the shorter pattern", "E5 q E5 q E5 q", "C4 w", "C4 q C4 q C4 q"},
      // A source measure of no duration may hold entries where the
      // destination has none: there is no harmony to take there, neither
      // from an earlier nor from a later measure.
      {"no destination entry in the copy's measure, earlier ones", "E5 w | E5 0", "C4 w |", "C4 w | r 0"},
      {"no destination entry in the copy's measure, later ones", "E5 0 | E5 w", "| C4 w", "r 0 | C4 w"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host().Reset();
    const int16_t span = MeasuresIn(c.source);
    ASSERT_EQ(MeasuresIn(c.destination), span);
    OpenScore({1}, static_cast<int16_t>(2 * span));
    Put(1, 1, c.source);
    Put(1, static_cast<int16_t>(span + 1), c.destination);
    const std::string source = Score(1, 1, span);
    std::vector<std::vector<QXENTRY>> destinationBefore;
    for (int16_t m = span + 1; m <= 2 * span; ++m) destinationBefore.push_back(Entries(1, m));

    SetSource(WholeMeasures(1, 1, 1, span));
    Create(WholeMeasures(1, 1, static_cast<int16_t>(span + 1), static_cast<int16_t>(2 * span)));

    EXPECT_EQ(Score(1, static_cast<int16_t>(span + 1), static_cast<int16_t>(2 * span)), c.expected);
    EXPECT_EQ(Score(1, 1, span), source) << "the source is only read";
    if (c.expected == c.destination) {
      for (int16_t m = span + 1; m <= 2 * span; ++m) {
        EXPECT_EQ(BytesOf(Entries(1, m)), BytesOf(destinationBefore[static_cast<size_t>(m - span - 1)]))
            << "a stretch that does not match keeps its very records, measure " << m;
      }
    }
    for (const auto& problem : host().Frames().Problems()) ADD_FAILURE() << problem.text;
  }
}

TEST_F(CreateTest, AccidentalsShowOnlyWhereTheHarmonyBegins) {
  const struct {
    const char* name;
    bool destinationShows;
    bool sourceShows;
    std::vector<bool> expected;  // per copied note
  } cases[] = {
      {"the destination's accidentals", true, false, {true, false, true, false}},
      {"not the source's", false, true, {false, false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host().Reset();
    OpenScore({1}, 2);
    Put(1, 1, "E5 q E5 q E5 q E5 q");
    Put(1, 2, "C4 h G4 h");
    for (const auto& [measure, shows] : {std::pair{int16_t{1}, c.sourceShows}, std::pair{int16_t{2}, c.destinationShows}}) {
      std::vector<QXENTRY> entries = Entries(1, measure);
      for (QXENTRY& entry : entries) {
        if (shows) entry.notes[0].noteFlags |= AccidentalShown;
      }
      ASSERT_TRUE(host().Frames().PutEntries(1, measure, 0, entries).ok());
    }

    SetSource(WholeMeasures(1, 1, 1, 1));
    Create(WholeMeasures(1, 1, 2, 2));

    ASSERT_EQ(Score(1, 2, 2), "C4 q C4 q G4 q G4 q");
    const std::vector<QXENTRY> copies = Entries(1, 2);
    ASSERT_EQ(copies.size(), 4u);
    for (size_t i = 0; i < copies.size(); ++i) {
      EXPECT_EQ((copies[i].notes[0].noteFlags & AccidentalShown) != 0, c.expected[i]) << "copy " << i;
      EXPECT_EQ(copies[i].entryFlags2 & PitchesReplaced, PitchesReplaced) << "copy " << i;
    }
  }
}

TEST_F(CreateTest, OnlyCopiesThatTakePitchesAreMarked) {
  OpenScore({1}, 2);
  Put(1, 1, "E5 q r q E5 q E5 q");
  Put(1, 2, "C4 h r h");
  SetSource(WholeMeasures(1, 1, 1, 1));
  Create(WholeMeasures(1, 1, 2, 2));
  ASSERT_EQ(Score(1, 2, 2), "C4 q r q r q r q");
  std::vector<bool> marked;
  for (const QXENTRY& entry : Entries(1, 2)) marked.push_back((entry.entryFlags2 & PitchesReplaced) != 0);
  EXPECT_THAT(marked, ElementsAre(true, false, false, false));
}

TEST_F(CreateTest, TupletDefinitionsAreStoredForTheNewEntries) {
  OpenScore({1}, 2);
  Put(1, 1, "3:2{E5 e E5 e E5 e} 5:4{E5 s E5 s E5 s E5 s E5 s} E5 h");
  Put(1, 2, "[C4 E4] w");
  const QXENTRY sourceStart = Entries(1, 1)[0];
  SetSource(WholeMeasures(1, 1, 1, 1));
  Create(WholeMeasures(1, 1, 2, 2));

  EXPECT_EQ(Score(1, 2, 2), "3:2{[C4 E4] e [C4 E4] e [C4 E4] e} 5:4{[C4 E4] s [C4 E4] s [C4 E4] s [C4 E4] s "
                            "[C4 E4] s} [C4 E4] h");
  const std::vector<QXENTRY> copies = Entries(1, 2);
  ASSERT_EQ(copies.size(), 9u);
  for (size_t i : {size_t{0}, size_t{3}}) {
    SCOPED_TRACE(i);
    EXPECT_NE(ByValue(copies[i].entryNumber), ByValue(sourceStart.entryNumber));
    EXPECT_EQ(copies[i].entryFlags & TupletStartFlag, TupletStartFlag);
    const std::vector<QDTTuplet2005> copied = host().Frames().TupletsOf(copies[i]);
    const std::vector<QDTTuplet2005> original = host().Frames().TupletsOf(Entries(1, 1)[i]);
    ASSERT_EQ(copied.size(), 1u);
    ASSERT_EQ(original.size(), 1u);
    EXPECT_EQ(std::memcmp(&copied[0], &original[0], sizeof(QDTTuplet2005)), 0);
  }
  for (size_t i : {size_t{1}, size_t{2}, size_t{4}, size_t{8}}) {
    EXPECT_EQ(copies[i].entryFlags & TupletStartFlag, 0u) << i;
  }
  // Positions are those of the tuplets at their real length.
  std::vector<int32_t> positions;
  for (const QXENTRY& entry : copies) positions.push_back(ByValue(entry.measurePosition));
  EXPECT_THAT(positions, ElementsAre(0, 341, 682, 1024, 1228, 1433, 1638, 1843, 2048));
}

TEST_F(CreateTest, ArticulationsComeFromTheDestinationThenTheSourceWithoutDuplicates) {
  OpenScore({1}, 2);
  Put(1, 1, "E5 q@7@9 E5 q@2 E5 q E5 q");
  Put(1, 2, "C4 h@3@7 G4 h@4");
  SetSource(WholeMeasures(1, 1, 1, 1));
  Create(WholeMeasures(1, 1, 2, 2));

  // The first copy starts with C4 h: its 3 and 7, then the source's 9 right
  // after them (7 is not written twice). The second starts inside C4 h: only
  // its source's.
  EXPECT_EQ(Score(1, 2, 2), "C4 q@3@7@9 C4 q@2 G4 q@4 G4 q");
  const std::vector<QXENTRY> copies = Entries(1, 2);
  ASSERT_EQ(copies.size(), 4u);
  EXPECT_THAT(ArticulationIncis(copies[0], 4), ElementsAre(3, 7, 9, 0));
  EXPECT_THAT(ArticulationIncis(copies[1], 2), ElementsAre(2, 0));
  EXPECT_THAT(ArticulationIncis(copies[2], 2), ElementsAre(4, 0));
  EXPECT_THAT(ArticulationIncis(copies[3], 1), ElementsAre(0));
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(copies[i].entryFlags & ArticulationsFlag, ArticulationsFlag) << i;
  EXPECT_EQ(copies[3].entryFlags & ArticulationsFlag, 0u);
  EXPECT_EQ(Score(1, 1, 1), "E5 q@7@9 E5 q@2 E5 q E5 q") << "the source keeps its own";
}

// The copies' positions the host gives at the first save are those of their
// written durations, their tuplets not being stored yet: a destination entry's
// articulations must still go to the copy starting with it at the real
// length, whether it starts with a tuplet, inside one or after them.
TEST_F(CreateTest, DestinationArticulationsGoToTheCopiesStartingWithThemUnderTuplets) {
  const struct {
    const char* name;
    int32_t measureDuration;
    const char* source;
    const char* destination;
    const char* expected;
  } cases[] = {
      {"triplet sixteenths in 2/4", 2 * melvio_emu::QuarterNote,
       "3:2{E5 s E5 s E5 s} 3:2{E5 s E5 s E5 s} 3:2{E5 s E5 s E5 s} 3:2{E5 s E5 s E5 s}", "C4 e@1 D4 e@2 E4 e@3 r e",
       "3:2{C4 s@1 C4 s C4 s} 3:2{D4 s@2 D4 s D4 s} 3:2{E4 s@3 E4 s E4 s} 3:2{r s r s r s}"},
      {"triplet eighths, then a half note", 4 * melvio_emu::QuarterNote, "3:2{E5 e E5 e E5 e} 3:2{E5 e E5 e E5 e} E5 h",
       "C4 q@1 D4 q@2 E4 h@3", "3:2{C4 e@1 C4 e C4 e} 3:2{D4 e@2 D4 e D4 e} E4 h@3"},
      {"a destination entry starting inside a triplet", 4 * melvio_emu::QuarterNote, "3:2{E5 e E5 e E5 e} E5 q E5 h",
       "3:2{C4 q@1 D4 e@2} E4 q@3 F4 h@4", "3:2{C4 e@1 C4 e D4 e@2} E4 q@3 F4 h@4"},
      {"a quintuplet", 4 * melvio_emu::QuarterNote, "5:4{E5 s E5 s E5 s E5 s E5 s} E5 q E5 h", "C4 q@1 D4 q@2 E4 h@3",
       "5:4{C4 s@1 C4 s C4 s C4 s C4 s} D4 q@2 E4 h@3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host().Reset();
    host().OpenDocument({.staves = {1}, .measureCount = 2, .measureDuration = c.measureDuration});
    Put(1, 1, c.source);
    Put(1, 2, c.destination);
    SetSource(WholeMeasures(1, 1, 1, 1));
    Create(WholeMeasures(1, 1, 2, 2));
    EXPECT_EQ(Score(1, 2, 2), c.expected);
    for (const auto& problem : host().Frames().Problems()) ADD_FAILURE() << problem.text;
  }
}

TEST_F(CreateTest, TheSourceItselfIsLeftAloneButItsOtherLayersTakeThePattern) {
  OpenScore({1}, 1);
  Put(1, 1, "E5 q E5 q E5 h");
  Put(1, 1, "C4 h G4 h", 1);
  Put(1, 1, "A3 q B3 q. B3 e B3 h", 2);
  const std::vector<QXENTRY> source = Entries(1, 1);
  SetSource(WholeMeasures(1, 1, 1, 1));
  Create(WholeMeasures(1, 1, 1, 1));

  EXPECT_EQ(BytesOf(Entries(1, 1)), BytesOf(source)) << "layer 1 keeps its very records";
  EXPECT_EQ(Score(1, 1, 1, 1), "C4 q C4 q G4 h");
  EXPECT_EQ(Score(1, 1, 1, 2), "A3 q B3 q. B3 e B3 h") << "an onset the source lacks";
  EXPECT_EQ(Score(1, 1, 1, 3), "");
}

// Measures 1-2 are the source and 2-5 the destination, so the first stretch
// (2-3) would fit but holds the source's second measure: rewriting it would
// change the pattern before the second stretch (4-5) is copied from it.
TEST_F(CreateTest, AStretchSharingMeasuresWithTheSourceIsLeftAlone) {
  OpenScore({1}, 5);
  Put(1, 1, "3:2{E5 e@5 E5 e E5 e} E5 q E5 h | E5 h E5 h | C4 w | D4 h F4 h | G4 w");
  const std::vector<uint8_t> sharedMeasure = BytesOf(Entries(1, 2));
  const std::vector<uint8_t> followingMeasure = BytesOf(Entries(1, 3));
  SetSource(WholeMeasures(1, 1, 1, 2));
  Create(WholeMeasures(1, 1, 2, 5));

  EXPECT_EQ(BytesOf(Entries(1, 2)), sharedMeasure);
  EXPECT_EQ(BytesOf(Entries(1, 3)), followingMeasure);
  EXPECT_EQ(Score(1, 4, 5), "3:2{D4 e@5 D4 e D4 e} D4 q F4 h | G4 h G4 h");
}

// The same overlap anywhere but on the source's own staff and layer is an
// ordinary stretch. Staff 2 (slot 1) holds the source, measures 1-2, and the
// destination is measures 2-5 of both staves: every first stretch (2-3) shares
// measure 2 with the source, and on staff 2, layer 1 it would fit as well.
TEST_F(CreateTest, AStretchOverTheSourcesMeasuresOnAnotherStaffOrLayerTakesThePattern) {
  OpenScore({2, 1}, 5);
  Put(2, 1, "E5 q E5 q E5 h | E5 h E5 h | C4 w | A3 w | B3 w");
  for (const auto& [staff, layer] : {std::pair<int16_t, int16_t>{2, 1}, {1, 0}, {1, 1}}) {
    Put(staff, 2, "F4 w | G4 w | A3 w | B3 w", layer);
  }
  const std::vector<uint8_t> sharedMeasure = BytesOf(Entries(2, 2));
  SetSource(WholeMeasures(1, 1, 1, 2));
  Create(WholeMeasures(1, 2, 2, 5));

  const struct {
    int16_t staff;
    int16_t layer;
    const char* measures2to5;
  } cells[] = {
      {2, 0, "E5 h E5 h | C4 w | A3 q A3 q A3 h | B3 h B3 h"},
      {2, 1, "F4 q F4 q F4 h | G4 h G4 h | A3 q A3 q A3 h | B3 h B3 h"},
      {1, 0, "F4 q F4 q F4 h | G4 h G4 h | A3 q A3 q A3 h | B3 h B3 h"},
      {1, 1, "F4 q F4 q F4 h | G4 h G4 h | A3 q A3 q A3 h | B3 h B3 h"},
  };
  for (const auto& c : cells) {
    EXPECT_EQ(Score(c.staff, 2, 5, c.layer), c.measures2to5) << "staff " << c.staff << ", layer " << c.layer;
  }
  EXPECT_EQ(BytesOf(Entries(2, 2)), sharedMeasure) << "the source's own measure keeps its very records";
}

// A source measure of no duration: an empty destination stretch passes the
// duration test (0 against 0) and the onset test (no onsets to look up), and
// only having no entries keeps it from a merge. Nothing beyond the stretches
// themselves is loaded, and nothing is written.
TEST_F(CreateTest, AnEmptyStretchUnderASourceMeasureOfNoDurationIsLeftAlone) {
  OpenScore({1, 2}, 2);
  Put(1, 1, "E5 0");
  SetSource(WholeMeasures(1, 1, 1, 1));
  const ScoreState before = ScoreState::Capture();
  Create(WholeMeasures(1, 2, 2, 2));

  ExpectSameScore(before, ScoreState::Capture());
  std::vector<std::tuple<int64_t, int64_t, int64_t>> stretches = {{1, 1, 0}};  // the source
  for (int64_t slot = 1; slot <= 2; ++slot) {
    for (int64_t layer = 0; layer < 4; ++layer) stretches.emplace_back(slot, 2, layer);
  }
  EXPECT_THAT(LayerLoads(), ElementsAreArray(stretches));
  EXPECT_EQ(host().CountCalls("MX_LoadTGF"), stretches.size());
  for (const char* write : {"MX_SaveTGF", "MX_InsertQXENTRY", "MX_DeleteQXENTRY", "MX_SaveQData", "MX_CreateQData"}) {
    EXPECT_EQ(host().CountCalls(write), 0u) << write;
  }
}

TEST_F(CreateTest, HiddenAndEmptyDestinationLayersAreLeftAlone) {
  OpenScore({1}, 2);
  Put(1, 1, "E5 q E5 q E5 h");
  Put(1, 2, "C4 w");
  Put(1, 2, "D4 h F4 h", 1);
  host().Frames().ShowLayer(1, false);
  const std::vector<QXENTRY> hidden = Entries(1, 2, 1);
  SetSource(WholeMeasures(1, 1, 1, 1));
  Create(WholeMeasures(1, 1, 2, 2));

  EXPECT_EQ(Score(1, 2, 2, 0), "C4 q C4 q C4 h");
  EXPECT_EQ(BytesOf(Entries(1, 2, 1)), BytesOf(hidden)) << "a hidden layer is not even loaded";
  EXPECT_THAT(Entries(1, 2, 2), IsEmpty());
  EXPECT_THAT(Entries(1, 2, 3), IsEmpty());
  for (const auto& [slot, measure, layer] : LayerLoads()) EXPECT_NE(layer, 1) << "measure " << measure;
}

TEST_F(CreateTest, WhileLayerOneIsHiddenNothingChanges) {
  OpenScore({1}, 2);
  Put(1, 1, "E5 q E5 q E5 h");
  Put(1, 2, "C4 w");
  Put(1, 2, "D4 h F4 h", 1);
  SetSource(WholeMeasures(1, 1, 1, 1));
  host().Frames().ShowLayer(0, false);
  const ScoreState before = ScoreState::Capture();
  Create(WholeMeasures(1, 1, 2, 2));
  ExpectSameScore(before, ScoreState::Capture());
  // The source was read all the same, and the shown layer found matching.
  ASSERT_FALSE(LayerLoads().empty());
  EXPECT_EQ(LayerLoads().front(), std::make_tuple(int64_t{1}, int64_t{1}, int64_t{0}));
  EXPECT_GT(host().CountCalls("MX_GetTGFDuration"), 0u);
}

TEST_F(CreateTest, ThreeRepetitionsCoverTheDestinationInTurn) {
  OpenScore({1}, 15);
  Put(1, 5, "E5 h E5 h | E5 q E5 q E5 h");
  Put(1, 10, "C4 w | D4 w | E4 w | F4 h G4 h | [A3 C4] w | B3 w");
  SetSource(WholeMeasures(1, 1, 5, 6));
  Create(WholeMeasures(1, 1, 10, 15));

  EXPECT_EQ(Score(1, 10, 15), "C4 h C4 h | D4 q D4 q D4 h | E4 h E4 h | F4 q F4 q G4 h | [A3 C4] h [A3 C4] h | "
                              "B3 q B3 q B3 h");
  std::vector<std::tuple<int64_t, int64_t, int64_t>> layerZero;
  for (const auto& load : LayerLoads()) {
    if (std::get<2>(load) == 0) layerZero.push_back(load);
  }
  EXPECT_THAT(layerZero, ElementsAre(std::tuple{1, 5, 0}, std::tuple{1, 6, 0},  // the source
                                     std::tuple{1, 10, 0}, std::tuple{1, 11, 0}, std::tuple{1, 12, 0},
                                     std::tuple{1, 13, 0}, std::tuple{1, 14, 0}, std::tuple{1, 15, 0}));
}

TEST_F(CreateTest, StretchesAreTriedSlotBySlotLayerByLayerRepetitionByRepetition) {
  // Three staves, four layers, three repetitions: 36 stretches, none of them
  // fitting (an onset on beat 2 that the source lacks, or nothing at all).
  OpenScore({3, 1, 2}, 4);
  Put(3, 1, "E5 h E5 h");
  for (int16_t staff : {int16_t{3}, int16_t{1}, int16_t{2}}) Put(staff, 2, "C4 q C4 h. | D4 q D4 h. | E4 q E4 h.");
  Put(2, 2, "G4 q G4 h.", 3);
  SetSource(WholeMeasures(1, 1, 1, 1));
  const ScoreState before = ScoreState::Capture();
  Create(WholeMeasures(1, 3, 2, 4));

  std::vector<std::tuple<int64_t, int64_t, int64_t>> expected = {{1, 1, 0}};  // the source
  for (int64_t slot = 1; slot <= 3; ++slot) {
    for (int64_t layer = 0; layer < 4; ++layer) {
      for (int64_t measure = 2; measure <= 4; ++measure) expected.emplace_back(slot, measure, layer);
    }
  }
  EXPECT_THAT(LayerLoads(), ElementsAreArray(expected));
  EXPECT_EQ(host().CountCalls("MX_GetMaxLayers"), 3u * 5u) << "asked again before each layer";
  EXPECT_EQ(host().CountCalls("MX_SaveTGF"), 0u);
  ExpectSameScore(before, ScoreState::Capture());
}

TEST_F(CreateTest, TheHostsLayerCountDecidesTheLayersTried) {
  OpenScore({1}, 2);
  host().Frames().SetLayerCount(2);
  Put(1, 1, "E5 h E5 h");
  Put(1, 2, "C4 w");
  Put(1, 2, "D4 w", 1);
  SetSource(WholeMeasures(1, 1, 1, 1));
  Create(WholeMeasures(1, 1, 2, 2));
  EXPECT_EQ(Score(1, 2, 2, 0), "C4 h C4 h");
  EXPECT_EQ(Score(1, 2, 2, 1), "D4 h D4 h");
  EXPECT_THAT(LayerLoads(), ElementsAre(std::tuple{1, 1, 0}, std::tuple{1, 2, 0}, std::tuple{1, 2, 1}));
}

TEST_F(CreateTest, ADestinationEndingAboveItsStartVisitsNoStaff) {
  OpenScore({1, 2, 3}, 2);
  Put(1, 1, "E5 h E5 h");
  for (int16_t staff : {int16_t{1}, int16_t{2}, int16_t{3}}) Put(staff, 2, "C4 w");
  SetSource(WholeMeasures(1, 1, 1, 1));
  const ScoreState before = ScoreState::Capture();
  Create(WholeMeasures(3, 2, 2, 2));
  ExpectSameScore(before, ScoreState::Capture());
  EXPECT_THAT(LayerLoads(), ElementsAre(std::tuple{1, 1, 0})) << "only the source is read";
}

TEST_F(CreateTest, EveryStaffAndLayerKeepsItsOwnHarmony) {
  OpenScore({3, 1, 2}, 2);
  Put(1, 1, "E5 q E5 q E5 h");  // slot 2
  Put(3, 2, "C4 h F4 h");
  Put(1, 2, "[D4 F4] w");
  Put(2, 2, "G3 q G3 q r h");
  Put(2, 2, "B3 w", 1);
  Put(2, 2, "A3 h. A3 q", 2);  // beat 4: not in the pattern
  SetSource(WholeMeasures(2, 2, 1, 1));
  Create(WholeMeasures(1, 3, 2, 2));

  EXPECT_EQ(Score(3, 2, 2), "C4 q C4 q F4 h");
  EXPECT_EQ(Score(1, 2, 2), "[D4 F4] q [D4 F4] q [D4 F4] h");
  EXPECT_EQ(Score(2, 2, 2), "G3 q G3 q r h");
  EXPECT_EQ(Score(2, 2, 2, 1), "B3 q B3 q B3 h");
  EXPECT_EQ(Score(2, 2, 2, 2), "A3 h. A3 q");
  EXPECT_EQ(Score(1, 1, 1), "E5 q E5 q E5 h");
}

TEST_F(CreateTest, AStretchThatDoesNotFitIsLeftExactlyAsItWas) {
  OpenScore({1}, 4);
  Put(1, 1, "E5 q E5 q@5 E5 h");
  Put(1, 2, "C4 h G4 h@6 | D4 q. D4 e@6 E4 h | [C4 E4] w");
  const std::vector<QXENTRY> unfit = Entries(1, 3);
  const melvio_emu::RecordSnapshot records = host().Records().Snapshot();
  SetSource(WholeMeasures(1, 1, 1, 1));
  Create(WholeMeasures(1, 1, 2, 4));

  EXPECT_EQ(Score(1, 2, 4), "C4 q C4 q@5 G4 h@6 | D4 q. D4 e@6 E4 h | [C4 E4] q [C4 E4] q@5 [C4 E4] h");
  EXPECT_EQ(BytesOf(Entries(1, 3)), BytesOf(unfit));
  for (const QXENTRY& entry : unfit) {
    const RecordKey key = RecordKey::Entry(entry.entryNumber);
    const auto* now = host().Records().FindRecord(ArticulationTag, key);
    const auto was = records.find({ArticulationTag, key});
    EXPECT_EQ(now != nullptr, was != records.end());
    if (now != nullptr && was != records.end()) {
      EXPECT_EQ(*now, was->second);
    }
  }
}

// Every refusal is found before anything is written.
TEST_F(CreateTest, ARefusedCreateLeavesEveryStoreAsItWas) {
  const std::string measureCountMessage =
      "The destination region must have the same number of measures as the source region. Alternatively, the source "
      "region should fit exactly as multiple regions in the destination.\n\n(Example: if source region is 2 measures "
      "and destination is 6 measures, it will produce a pattern repeated 3 times.)";
  QREGION partial = WholeMeasures(1, 2, 3, 4);
  partial.endPosition = 3 * melvio_emu::QuarterNote;
  enum class Twist { None, OtherDocument, PatternOutsideLayerOne };
  const struct {
    const char* name;
    QREGION destination;
    Twist twist;
    std::string message;
  } cases[] = {
      {"partial destination", partial, Twist::None, "Partial selections are not allowed for this plug-in."},
      {"measure count not a multiple", WholeMeasures(1, 2, 3, 5), Twist::None, measureCountMessage},
      // No measures at all: 0 is a multiple of every count, yet there is
      // nothing to lay the pattern over. Refused like a backwards one.
      {"destination ending just before its start", WholeMeasures(1, 2, 4, 3), Twist::None, measureCountMessage},
      {"backwards destination", WholeMeasures(1, 2, 4, 1), Twist::None, measureCountMessage},
      {"source in another document", WholeMeasures(1, 2, 3, 4), Twist::OtherDocument,
       "The source region must belong to the current document."},
      {"no entries in layer 1 of the source", WholeMeasures(1, 2, 3, 4), Twist::PatternOutsideLayerOne,
       "Source region didn't contain any entries in layer 1."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host().Reset();
    OpenScore({2, 1}, 4);
    // Destinations that would take the pattern, had the command gone on.
    for (int16_t staff : {int16_t{2}, int16_t{1}}) Put(staff, 3, "C4 w@4 | G4 w");
    Put(1, 3, "F4 w | A4 w", 1);
    if (c.twist == Twist::PatternOutsideLayerOne) {
      for (int16_t layer : {int16_t{1}, int16_t{2}, int16_t{3}}) Put(2, 1, "E5 q@3 E5 q E5 h | 3:2{E5 h E5 h E5 h}", layer);
    } else {
      Put(2, 1, "E5 q@3 E5 q E5 h | 3:2{E5 h E5 h E5 h}");
    }
    SetSource(WholeMeasures(1, 1, 1, 2));
    if (c.twist == Twist::OtherDocument) {
      OpenScore({1, 2}, 4);
      for (int16_t staff : {int16_t{2}, int16_t{1}}) Put(staff, 3, "C4 w | G4 w");
      Put(2, 1, "E5 q E5 q E5 h | E5 w");
    }
    const ScoreState before = ScoreState::Capture();

    EXPECT_EQ(Invoke(CreateItem, c.destination), 0);

    ExpectSameScore(before, ScoreState::Capture());
    EXPECT_EQ(host().Frames().LiveFrames(), 0u);
    for (const auto& problem : host().Frames().Problems()) ADD_FAILURE() << problem.text;
    ASSERT_EQ(host().Alerts().size(), 1u);
    const Alert& box = host().Alerts().front();
    EXPECT_EQ(box.kind, Alert::Kind::MessageBox);
    EXPECT_EQ(box.owner, reinterpret_cast<uintptr_t>(HostWindow));
    EXPECT_EQ(box.caption, "Orvo Rhythmgraft Error");
    EXPECT_EQ(box.text, c.message);
    EXPECT_EQ(box.style, MB_OK | MB_ICONERROR);
    EXPECT_EQ(plugin().GetMenuStatus(CreateItem), 1) << "the source stays accepted";
  }
}

// The demo's merge, which the Windows host also runs through the Windows
// loader: the same CREATE must give the same score there.
TEST_F(CreateTest, TheDemosMergeGivesTheExpectedScore) {
  ASSERT_EQ(demo_scenario::OpenScore(), "");
  plugin().Version(demo_scenario::HostVersion);
  EXPECT_THAT(demo_scenario::RunMerge([](uint32_t menuIndex, QREGION* selection) {
                return plugin().Invoke(HostWindow, menuIndex, selection, nullptr);
              }),
              IsEmpty());
}

}  // namespace
