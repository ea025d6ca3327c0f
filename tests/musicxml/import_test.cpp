// Reading MusicXML into the host: what each voice becomes (or why the host
// cannot hold it), keys under transposition and mode, selections, and the
// exact arithmetic of durations beneath them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "emulator/melvio_emulator.h"
#include "musicxml/score_file.h"
#include "musicxml/score_import.h"
#include "musicxml/score_time.h"
#include "musicxml/selection.h"

namespace {

using musicxml::Fraction;
using musicxml::ImportedScore;
using musicxml::InputError;

// A one-part score: the attributes of its first measure, then the measures'
// contents (each string one measure).
std::string OnePart(const std::string& attributes, const std::vector<std::string>& measures,
                    const std::string& partId = "P1") {
  std::string xml = "<?xml version=\"1.0\"?>\n<score-partwise version=\"3.1\"><part-list><score-part id=\"" + partId +
                    "\"><part-name>A</part-name></score-part></part-list><part id=\"" + partId + "\">";
  for (size_t i = 0; i < measures.size(); ++i) {
    xml += "<measure number=\"" + std::to_string(i + 1) + "\">";
    if (i == 0) xml += "<attributes>" + attributes + "</attributes>";
    xml += measures[i] + "</measure>";
  }
  return xml + "</part></score-partwise>\n";
}

const std::string FourFour = "<divisions>2</divisions><time><beats>4</beats><beat-type>4</beat-type></time>";

std::string Note(const std::string& pitch, int duration, const std::string& more = "", const std::string& voice = "1",
                 bool chord = false) {
  const std::string what = pitch == "r" ? "<rest/>"
                                        : "<pitch><step>" + pitch.substr(0, 1) + "</step><octave>" + pitch.substr(1) +
                                              "</octave></pitch>";
  return std::string("<note>") + (chord ? "<chord/>" : "") + what + "<duration>" + std::to_string(duration) + "</duration><voice>" + voice + "</voice>" + more +
         "</note>";
}

std::string Triplet(const std::string& pitch, const std::string& more = "") {
  return Note(pitch, 1,
              "<type>eighth</type><time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes>"
              "</time-modification>" +
                  more);
}

bool Import(const std::string& xml, ImportedScore& score, InputError& error) {
  score = ImportedScore{};
  return musicxml::ReadScoreBytes(xml, "test.musicxml", score.file, error) && musicxml::ImportScoreFile(score, error);
}

// The first voice of measure 1 of staff 1: the host's notation, or why the
// host does not hold it.
std::string FirstCell(const std::string& xml) {
  ImportedScore score;
  InputError error;
  if (!Import(xml, score, error)) return "bad input: " + error.message;
  const auto cell = score.cells.find(musicxml::CellId{1, 1, 0});
  if (cell == score.cells.end()) return "no cell";
  if (!cell->second.unheld.empty()) return "unheld: " + cell->second.unheld;
  return melvio_emu::Host::Instance().Frames().Notate(1, 1, 1, 0);
}

TEST(Import, EachVoiceBecomesTheHostsNotationOrTheReasonItCannot) {
  // Chords of twelve and of thirteen notes.
  const char* const pitches[] = {"C1", "C2", "E2", "C3", "E3", "C4", "E4", "C5", "E5", "C6", "E6", "C7", "E7"};
  std::string twelve;
  for (size_t n = 0; n < 12; ++n) twelve += Note(pitches[n], 8, "", "1", n > 0);
  const std::string thirteen = twelve + Note(pitches[12], 8, "", "1", true);
  const struct {
    std::string measure;
    std::string expected;
  } cases[] = {
      {Note("C4", 4) + Note("D4", 4), "C4 h D4 h"},
      // A voice that starts late, or leaves a gap, is given rests.
      {"<forward><duration>2</duration></forward>" + Note("E4", 6), "r q E4 h."},
      {Triplet("C4", "<notations><tuplet type=\"start\"/></notations>") + Triplet("D4") + Triplet("E4") + Note("F4", 6),
       "3:2{C4 e D4 e E4 e} F4 h."},
      // Two in the time of two is no tuplet.
      {Note("C4", 8, "<time-modification><actual-notes>2</actual-notes><normal-notes>2</normal-notes></time-modification>"),
       "C4 w"},
      {twelve, "[C1 C2 E2 C3 E3 C4 E4 C5 E5 C6 E6 C7] w"},
      {thirteen, "unheld: a chord of more than 12 notes"},
      {Note("C4", 4) + "<backup><duration>2</duration></backup>" + Note("D4", 4), "unheld: notes of one voice overlap"},
      // A chord mark after a backup starts no chord with the note before it.
      {Note("C4", 4) + "<backup><duration>2</duration></backup>" + Note("E4", 4, "", "1", true),
       "unheld: notes of one voice overlap"},
      {Triplet("C4") + "<forward><duration>1</duration></forward>" + Triplet("D4") + Triplet("E4"),
       "unheld: a silence inside a tuplet"},
      // A tie written as a notation only is a tie all the same.
      {Note("C4", 4, "<notations><tied type=\"start\"/></notations>") + Note("C4", 4), "C4 h~ C4 h"},
      {Triplet("C4") + Triplet("D4") + Note("E4", 6), "unheld: a tuplet its notes do not fill"},
      {Triplet("C4") + Triplet("D4") +
           Note("E4", 2,
                "<type>quarter</type><time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes>"
                "</time-modification>") +
           Note("F4", 4),
       "unheld: a tuplet its notes do not fill"},
      {Triplet("C4") + Triplet("D4") + Triplet("E4", "<notations><tuplet type=\"start\"/></notations>") +
           Triplet("F4") + Triplet("G4") + Note("A4", 3),
       "unheld: nested tuplets"},
      {Triplet("C4") +
           Note("D4", 1,
                "<time-modification><actual-notes>5</actual-notes><normal-notes>4</normal-notes></time-modification>"),
       "unheld: nested tuplets"},
      {"<note><pitch><step>C</step><alter>9</alter><octave>4</octave></pitch><duration>8</duration><voice>1</voice></note>",
       "unheld: a microtonal alteration"},
      {Note("C4", -8), "bad input: a duration is not a number of divisions"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(FirstCell(OnePart(FourFour, {test.measure})), test.expected) << test.measure;
  }
}

// Voices fill the layers in their numeric order, not as text sorts them,
// and voices named by words after the numbered ones.
TEST(Import, VoicesTakeLayersInNumericOrder) {
  const struct {
    const char* first;   // the voice written first in the measure
    const char* second;  // the voice written after a backup
    std::vector<std::string> layers;
  } cases[] = {
      {"10", "2", {"2", "10"}},
      {"a", "1", {"1", "a"}},
  };
  for (const auto& test : cases) {
    ImportedScore score;
    InputError error;
    ASSERT_TRUE(Import(OnePart(FourFour, {Note("C5", 8, "", test.first) + "<backup><duration>8</duration></backup>" +
                                          Note("C4", 8, "", test.second)}),
                       score, error))
        << error.Line();
    EXPECT_EQ(score.staves.at(0).voices, test.layers) << test.first << " and " << test.second;
  }
}

// The host keeps one key, the sounding one, with its mode.
TEST(Import, KeysAreSoundingAndKeepTheirMode) {
  const struct {
    std::string attributes;
    const char* key;
  } cases[] = {
      {"<key><fifths>0</fifths><mode>minor</mode></key>", "Am"},
      {"<key><fifths>-3</fifths><mode>major</mode></key>", "Eb"},
      // Seven accidentals are a key of their own, not the one twelve fifths away.
      {"<key><fifths>7</fifths></key>", "C#"},
      {"<key><fifths>-7</fifths><mode>minor</mode></key>", "Abm"},
      // A clarinet in B flat written in D sounds in C; an alto saxophone
      // written in A sounds in C.
      {"<key><fifths>2</fifths></key><transpose><diatonic>-1</diatonic><chromatic>-2</chromatic></transpose>", "C"},
      {"<key><fifths>3</fifths></key><transpose><diatonic>-5</diatonic><chromatic>-9</chromatic></transpose>", "C"},
      // Written in C sharp, sounding a major second lower: B, not C flat.
      {"<key><fifths>7</fifths></key><transpose><diatonic>-1</diatonic><chromatic>-2</chromatic></transpose>", "B"},
  };
  for (const auto& test : cases) {
    ImportedScore score;
    InputError error;
    ASSERT_TRUE(Import(OnePart(FourFour + test.attributes, {Note("C4", 8)}), score, error)) << error.Line();
    EXPECT_EQ(melvio_emu::Host::Instance().Layout().KeyOf(1), melvio_emu::KeyValue(test.key)) << test.attributes;
  }
}

// A part is written at an interval from its sound that a score can mean;
// any other is bad input, however few notes it would spell.
TEST(Import, TranspositionIsAnIntervalAPartIsWrittenAt) {
  const struct {
    const char* transpose;
    const char* expected;  // the first cell of a written D5 whole note, or the start of the refusal
  } cases[] = {
      {"<diatonic>-1</diatonic><chromatic>-2</chromatic>", "C5 w"},
      // The lowest clarinets: three octaves and a major second down.
      {"<diatonic>-1</diatonic><chromatic>-2</chromatic><octave-change>-3</octave-change>", "C2 w"},
      // Semitones alone are spelled as the plainest interval: a minor third.
      {"<chromatic>-3</chromatic>", "B4 w"},
      {"<chromatic>1000000</chromatic>", "bad input: a transposition of 1000000 semitones"},
      {"<diatonic>0</diatonic><chromatic>-1000000</chromatic>", "bad input: a transposition of"},
      {"<diatonic>-1</diatonic><chromatic>-2</chromatic><octave-change>1000000</octave-change>",
       "bad input: a transposition of"},
      {"<diatonic>0</diatonic><chromatic>5</chromatic>", "bad input: a transposition of 5 semitones in 0 steps"},
      // At most four octaves, and three semitones off the plain interval.
      {"<diatonic>0</diatonic><chromatic>0</chromatic><octave-change>-4</octave-change>", "D1 w"},
      {"<diatonic>-2</diatonic><chromatic>-1</chromatic>", "B##4 w"},
      {"<diatonic>-2</diatonic><chromatic>0</chromatic>", "bad input: a transposition of 0 semitones in -2 steps"},
      {"<diatonic>-35</diatonic><chromatic>-60</chromatic>", "bad input: a transposition of"},
  };
  for (const auto& test : cases) {
    const std::string xml = OnePart(FourFour + "<transpose>" + test.transpose + "</transpose>", {Note("D5", 8)});
    EXPECT_THAT(FirstCell(xml), ::testing::StartsWith(test.expected)) << test.transpose;
  }
}

// A score of as many parts as given, each of one whole note on the staves
// declared.
std::string ManyParts(int parts, int staves) {
  std::string list;
  std::string music;
  for (int p = 1; p <= parts; ++p) {
    const std::string id = "P" + std::to_string(p);
    list += "<score-part id=\"" + id + "\"><part-name>" + id + "</part-name></score-part>";
    music += "<part id=\"" + id + "\"><measure number=\"1\"><attributes><divisions>1</divisions><staves>" +
             std::to_string(staves) + "</staves></attributes>" + Note("C4", 4, "<staff>1</staff>") + "</measure></part>";
  }
  return "<score-partwise version=\"3.1\"><part-list>" + list + "</part-list>" + music + "</score-partwise>";
}

// Host staves are numbered in 16 bits: a score of more is refused before any
// number is formed.
TEST(Import, MoreStavesThanTheHostHoldsAreRefused) {
  EXPECT_EQ(FirstCell(ManyParts(332, 99)), "bad input: more staves than the host holds: 32868 where 32767 is the most");
  EXPECT_EQ(FirstCell(ManyParts(330, 99)), "C4 w");
  EXPECT_EQ(FirstCell(ManyParts(4681, 7)), "C4 w") << "exactly the most";
}

// Every part is looked up once: eight times the parts take about eight
// times as long, where a search per part would take some sixty times. The
// best of three runs, so that a busy machine does not fail it.
TEST(Import, TimeGrowsWithThePartsInProportion) {
  const auto fastest = [](const std::string& xml) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
      ImportedScore score;
      InputError error;
      const auto start = std::chrono::steady_clock::now();
      EXPECT_TRUE(Import(xml, score, error)) << error.Line();
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
  };
  const double few = fastest(ManyParts(4000, 1));
  const double many = fastest(ManyParts(32000, 1));
  EXPECT_LT(many / few, 24.0) << few << " s for 4 000 parts, " << many << " s for 32 000";
}

// A pickup lasts as long as its notes; other measures as their time
// signature says, whatever they hold.
TEST(Import, APickupMeasureIsAsLongAsItsNotes) {
  ImportedScore score;
  InputError error;
  std::string xml = OnePart(FourFour, {Note("G4", 2), Note("C5", 4)});
  xml.replace(xml.find("<measure number=\"1\""), 19, "<measure number=\"0\" implicit=\"yes\"");
  ASSERT_TRUE(Import(xml, score, error)) << error.Line();
  const melvio_emu::Document* document = melvio_emu::Host::Instance().CurrentDocument();
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(document->MeasureDuration(1), 1024);
  EXPECT_EQ(document->MeasureDuration(2), 4096);
}

TEST(Selection, NamesStavesAndMeasuresOrSaysWhatIsWrong) {
  ImportedScore score;
  InputError error;
  // A two-staff piano, then a violin whose id holds a hyphen.
  const std::string xml =
      "<score-partwise version=\"3.1\"><part-list><score-part id=\"P1\"><part-name>Piano</part-name></score-part>"
      "<score-part id=\"Vn-1\"><part-name>Violin</part-name></score-part></part-list>"
      "<part id=\"P1\"><measure number=\"1\"><attributes><divisions>1</divisions><staves>2</staves></attributes>" +
      Note("C5", 4, "<staff>1</staff>") + Note("C3", 4, "<staff>2</staff>", "5") +
      "</measure><measure number=\"2\"/><measure number=\"3\"/></part>"
      "<part id=\"Vn-1\"><measure number=\"1\"><attributes><divisions>1</divisions></attributes>" +
      Note("G4", 4) + "</measure><measure number=\"2\"/><measure number=\"3\"/></part></score-partwise>";
  ASSERT_TRUE(Import(xml, score, error)) << error.Line();
  EXPECT_EQ(score.parts.at(0).name, "Piano");
  EXPECT_EQ(score.parts.at(1).name, "Violin");
  const struct {
    const char* text;
    int firstStaff, lastStaff, firstMeasure, lastMeasure;
    const char* refusal;  // part of the message, when refused
  } cases[] = {
      {"P1:1", 1, 2, 1, 1, nullptr},
      {"P1/2:2-3", 2, 2, 2, 3, nullptr},
      {"Vn-1:3", 3, 3, 3, 3, nullptr},
      {"P1/2-Vn-1:1-2", 2, 3, 1, 2, nullptr},
      {"P1/3:1", 0, 0, 0, 0, "no part or staff"},
      {"P2:1", 0, 0, 0, 0, "no part or staff"},
      {"Vn-1-P1:1", 0, 0, 0, 0, "run backwards"},
      {"P1:3-2", 0, 0, 0, 0, "outside the score"},
      {"P1:0", 0, 0, 0, 0, "outside the score"},
      {"P1:2-4", 0, 0, 0, 0, "outside the score"},
      {"P1:x", 0, 0, 0, 0, "no measure range"},
      {"P1", 0, 0, 0, 0, "names no measures"},
  };
  for (const auto& test : cases) {
    musicxml::Selection selection;
    std::string refusal;
    const bool ok = musicxml::ParseSelection(test.text, score, selection, refusal);
    if (test.refusal == nullptr) {
      ASSERT_TRUE(ok) << test.text << ": " << refusal;
      EXPECT_EQ(selection.firstStaff, test.firstStaff) << test.text;
      EXPECT_EQ(selection.lastStaff, test.lastStaff) << test.text;
      EXPECT_EQ(selection.firstMeasure, test.firstMeasure) << test.text;
      EXPECT_EQ(selection.lastMeasure, test.lastMeasure) << test.text;
    } else {
      EXPECT_FALSE(ok) << test.text;
      EXPECT_THAT(refusal, ::testing::HasSubstr(test.refusal)) << test.text;
    }
  }
}

// A text echoed in a message is cut after 40 bytes, never inside a
// character.
TEST(Selection, LongTextsAreShortenedBetweenCharacters) {
  const std::string start(39, 'P');
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {start + "1", start + "1"},
      {start + "12", start + "1..."},
      {start + "\xc3\xa9", start + "..."},
  };
  for (const auto& test : cases) EXPECT_EQ(musicxml::Abbreviated(test.text), test.shown) << test.text;
}

// What is written reads back, in any reader, as the document that was read:
// characters a reader would turn into others (a CR into a line end, a TAB
// or line end in an attribute into a space) are written as references, and
// the declaration names the encoding written.
TEST(ScoreFile, WrittenTextReadsBackAsItWasRead) {
  const std::string part = "<part id=\"P1\"><measure number=\"1\"/></part></score-partwise>";
  const std::u16string wide = u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<score-partwise><part-list>"
                              u"<score-part id=\"P1\"><part-name>Violoncelle \u00e9</part-name></score-part></part-list>"
                              u"<part id=\"P1\"><measure number=\"1\"/></part></score-partwise>";
  const struct {
    std::string bytes;
    const char* declaration;  // the first line written
    const char* holds = "";   // a piece of what is written
  } cases[] = {
      {"<?xml version=\"1.0\"?>\n<score-partwise><part-list><score-part id=\"P1\"><part-name>Violin&#xd;I&#13;&#10;"
       "</part-name></score-part></part-list>" + part,
       "<?xml version=\"1.0\"?>"},
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<score-partwise><work><work-title a=\"x&#9;y&#10;z&#13;\">"
       "a\r\nb\rc</work-title></work><?editor keep\r\nthis\rline?>" + part,
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>", "<?editor keep\nthis\nline?>"},
      // Read in another encoding, written in UTF-8, and declared so.
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<score-partwise><part-list><score-part id=\"P1\">"
       "<part-name>Violoncelle \xe9</part-name></score-part></part-list>" + part,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
      {std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(char16_t)),
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
      // UTF-16 told by its first characters alone, without a byte order mark.
      {std::string(reinterpret_cast<const char*>(wide.data() + 1), (wide.size() - 1) * sizeof(char16_t)),
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
  };
  for (const auto& test : cases) {
    musicxml::ScoreFile read;
    musicxml::ScoreFile again;
    InputError error;
    ASSERT_TRUE(musicxml::ReadScoreBytes(test.bytes, "in.musicxml", read, error)) << error.Line();
    const std::string written = musicxml::SerializeDocument(*read.document);
    ASSERT_TRUE(musicxml::ReadScoreBytes(written, "out.musicxml", again, error)) << error.Line();
    EXPECT_EQ(musicxml::SerializeNode(again.Root()), musicxml::SerializeNode(read.Root())) << written;
    EXPECT_EQ(written.substr(0, written.find('\n')), test.declaration);
    EXPECT_THAT(written, ::testing::HasSubstr(test.holds));
  }
}

TEST(ScoreTime, DecimalsAreExactAndOnlyDecimals) {
  const struct {
    const char* text;
    std::optional<Fraction> value;
  } cases[] = {
      {"480", Fraction(480)}, {"-1", Fraction(-1)},  {"+2", Fraction(2)},       {"0.5", Fraction(1, 2)},
      {"1.25", Fraction(5, 4)}, {"1.2.3", std::nullopt}, {"", std::nullopt},   {"-", std::nullopt},
      {"3a", std::nullopt},   {"12345678901", std::nullopt},                   {"0.000000001", std::nullopt},
  };
  for (const auto& test : cases) {
    const std::optional<Fraction> parsed = musicxml::ParseDecimal(test.text);
    EXPECT_EQ(parsed.has_value(), test.value.has_value()) << test.text;
    if (parsed && test.value) {
      EXPECT_EQ(*parsed, *test.value) << test.text;
    }
  }
}

TEST(ScoreTime, FractionsFloorDownwardAndStayWithinBounds) {
  EXPECT_EQ(Fraction(7, 2).Floor(), 3);
  EXPECT_EQ(Fraction(-1, 2).Floor(), -1);
  EXPECT_EQ(Fraction(-4, 2).Floor(), -2);
  EXPECT_EQ(Fraction(1, 3) + Fraction(1, 6), Fraction(1, 2));
  EXPECT_EQ(Fraction(2, 3) * Fraction(3, 4), Fraction(1, 2));
  EXPECT_TRUE(Fraction(1, 3) < Fraction(1, 2));
  // A product far beyond 64 bits is held at a bound, not wrapped round.
  const Fraction huge = Fraction(int64_t{1} << 40) * Fraction(int64_t{1} << 40);
  EXPECT_GT(huge, Fraction(int64_t{1} << 61));
  const Fraction tiny = Fraction(-(int64_t{1} << 40)) * Fraction(int64_t{1} << 40);
  EXPECT_LT(tiny, Fraction(-(int64_t{1} << 61)));
}

TEST(ScoreTime, NoteTypesAndDotsBothWays) {
  EXPECT_EQ(musicxml::TypedDuration("quarter", 0), 1024);
  EXPECT_EQ(musicxml::TypedDuration("quarter", 1), 1536);
  EXPECT_EQ(musicxml::TypedDuration("eighth", 2), 896);
  EXPECT_EQ(musicxml::TypedDuration("whole", 9), musicxml::TypedDuration("whole", 4)) << "dots beyond four are ignored";
  EXPECT_EQ(musicxml::TypedDuration("crotchet", 0), std::nullopt);
  const struct {
    int64_t written;
    const char* type;
    int dots;
  } typed[] = {{1536, "quarter", 1}, {1024 + 512 + 256 + 128 + 64, "quarter", 4}};
  for (const auto& test : typed) {
    const std::optional<musicxml::NoteType> dotted = musicxml::TypeOfDuration(test.written);
    ASSERT_TRUE(dotted) << test.written;
    EXPECT_STREQ(dotted->type, test.type);
    EXPECT_EQ(dotted->dots, test.dots);
  }
  EXPECT_FALSE(musicxml::TypeOfDuration(700));
}

TEST(ScoreTime, TranspositionKeepsTheSpelling) {
  const musicxml::Transposition clarinet{-1, -2};
  const musicxml::Transposition octaveDown{-7, -12};
  const struct {
    musicxml::Pitch written;
    musicxml::Pitch sounding;
    musicxml::Transposition by;
  } cases[] = {
      {{'D', 0, 5}, {'C', 0, 5}, clarinet},
      {{'F', 1, 4}, {'E', 0, 4}, clarinet},
      {{'C', 0, 4}, {'B', -1, 3}, clarinet},
      {{'E', -1, 4}, {'D', -1, 4}, clarinet},
      // Below C0 the octave still counts downwards.
      {{'C', 0, 0}, {'B', -1, -1}, clarinet},
      {{'C', 0, 0}, {'C', 0, -1}, octaveDown},
  };
  for (const auto& test : cases) {
    const musicxml::Pitch moved = musicxml::Transpose(test.written, test.by);
    EXPECT_EQ(std::string(1, moved.step) + std::to_string(moved.alter) + "/" + std::to_string(moved.octave),
              std::string(1, test.sounding.step) + std::to_string(test.sounding.alter) + "/" +
                  std::to_string(test.sounding.octave));
    const musicxml::Pitch back = musicxml::Transpose(moved, test.by.Inverse());
    EXPECT_EQ(back.step, test.written.step);
    EXPECT_EQ(back.alter, test.written.alter);
    EXPECT_EQ(back.octave, test.written.octave);
  }
}

}  // namespace
