/*
 * Generates benchmark MusicXML scores as strings. Generate first plans the parts from a staff
 * count, then writes every measure of every part. For each staff and voice it picks a Pattern,
 * turns it into unpitched events with Rhythm, gives them pitches with Voice, links ties across
 * measures and writes the notes. Every pattern spans exactly one 4/4 measure, so each later voice
 * is rewound with a full-measure backup. While writing, it counts entries and cells and records
 * which cells after the first measure use a Fits pattern. QuarterNoteScore builds a simpler score
 * of plain quarter notes.
 */
#include "benchmarks/score_generator.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace score_generator {

using musicxml::CellId;

namespace {

// Durations are in these units: quarter 6, dotted quarter 9, eighth 3, triplet eighth 2, half 12,
// dotted half 18, whole 24. Every pattern in Rhythm adds up to 24; for example, Source is
// 9+3+2+2+2+6.
constexpr int32_t Divisions = 6;  // a triplet eighth is 2
// Used as the backup length between voices, so it must equal each pattern's total duration.
constexpr int32_t MeasureLength = 4 * Divisions;

// A pitch as a diatonic step count from C0, and its alteration.
struct Tone {
  // The octave is diatonic / 7 and the step letter is diatonic % 7, so 33 is A4.
  int32_t diatonic = 0;
  int32_t alter = 0;
};

// Each value is a one-measure rhythm that Rhythm builds.
enum class Pattern {
  Source,
  Whole,
  Halves,
  DottedHalfQuarter,
  HalfTriplet,            // h 3:2{e e e} q: its onsets are the source's
  DottedQuarterEighthHalf,
  RestHalfHalf,
  Quarters,               // onset 1 is not the source's: left as it is
  Eighths,
  QuarterTriplets,
};

// Generate adds a cell to `fitting` only when this is true and the measure is after the first.
bool Fits(Pattern pattern) {
  return pattern != Pattern::Quarters && pattern != Pattern::Eighths && pattern != Pattern::QuarterTriplets;
}

// One rhythmic position. A rest has no tones, and several tones are written as a chord.
struct Event {
  int32_t duration = 0;
  const char* type = "quarter";
  bool dot = false;
  bool rest = false;
  std::vector<Tone> tones;
  bool tieStart = false;
  bool tieStop = false;
  // Zero means no time-modification element is written.
  int32_t tupletActual = 0;  // 3 in a triplet
  int32_t tupletNormal = 0;
  const char* tuplet = nullptr;  // "start" or "stop"
  const char* beam = nullptr;
  std::vector<const char*> articulations;
};

// D major: F and C sharp.
int32_t KeyAlter(int32_t diatonic) {
  // Steps 3 and 0 are F and C, which get the key's sharp.
  const int32_t step = diatonic % 7;
  return step == 3 || step == 0 ? 1 : 0;
}

// A chord by measure, as its root's diatonic step from C (D is 1): I vi IV V
// I IV V/V V, the secondary dominant's third a G sharp.
int32_t RootOf(int32_t measure) {
  // The progression repeats every 8 measures: measure 1 and measure 9 both map to 1. Measure
  // numbers start at 1.
  static constexpr int32_t Roots[] = {1, 6, 4, 5, 1, 4, 2, 5};
  return Roots[(measure - 1) % 8];
}

// Chord tone `index` (0 root, 1 third, 2 fifth, 3 the octave) of the measure,
// the lowest at or above `floor`.
Tone ChordTone(int32_t measure, int32_t index, int32_t floor) {
  // The steps stack in thirds above the root. For example, a root of 1 with index 2 gives step 5.
  const int32_t step = (RootOf(measure) + 2 * index) % 7;
  // The result is raised to the first octave at or above `floor`. Example: measure 2 (root 6),
  // index 1, floor 33 gives step 1, then 33 + (1 - 5 + 7) % 7 = 36, which is D5.
  const int32_t diatonic = floor + ((step - floor % 7) + 7) % 7;
  int32_t alter = KeyAlter(diatonic);
  // Root 2 is measure 7's chord, whose third (step 4) would otherwise have no alteration.
  if (RootOf(measure) == 2 && index % 4 == 1) alter = 1;  // G sharp
  return Tone{diatonic, alter};
}

// Gives the diatonic number of C in that octave, so Octave(4) is 28.
constexpr int32_t Octave(int32_t octave) { return 7 * octave; }

// Returns the events with their durations, types, beams, tuplets and articulations. Pitches are
// left for Voice to fill in.
std::vector<Event> Rhythm(Pattern pattern) {
  const auto note = [](int32_t duration, const char* type, bool dot = false) {
    Event event;
    event.duration = duration;
    event.type = type;
    event.dot = dot;
    return event;
  };
  // Builds three equal notes marked 3:2 with tuplet start and stop. Only eighth triplets are
  // beamed; quarter triplets are not.
  const auto triplet = [&](int32_t duration, const char* type) {
    std::vector<Event> three(3, note(duration, type));
    for (Event& event : three) {
      event.tupletActual = 3;
      event.tupletNormal = 2;
    }
    three[0].tuplet = "start";
    three[2].tuplet = "stop";
    if (std::strcmp(type, "eighth") == 0) {
      three[0].beam = "begin";
      three[1].beam = "continue";
      three[2].beam = "end";
    }
    return three;
  };
  std::vector<Event> events;
  // The new events are added to the end, so the calls must run in the order they should sound.
  const auto append = [&](std::vector<Event> more) { events.insert(events.end(), more.begin(), more.end()); };
  switch (pattern) {
    case Pattern::Source:
      events = {note(9, "quarter", true), note(3, "eighth")};
      events[0].articulations = {"accent"};
      append(triplet(2, "eighth"));
      events.push_back(note(6, "quarter"));
      break;
    case Pattern::Whole:
      events = {note(24, "whole")};
      break;
    case Pattern::Halves:
      events = {note(12, "half"), note(12, "half")};
      break;
    case Pattern::DottedHalfQuarter:
      events = {note(18, "half", true), note(6, "quarter")};
      break;
    case Pattern::HalfTriplet:
      events = {note(12, "half")};
      append(triplet(2, "eighth"));
      events.push_back(note(6, "quarter"));
      break;
    case Pattern::DottedQuarterEighthHalf:
      events = {note(9, "quarter", true), note(3, "eighth"), note(12, "half")};
      events[2].articulations = {"tenuto"};
      break;
    case Pattern::RestHalfHalf:
      events = {note(12, "half"), note(12, "half")};
      events[0].rest = true;
      break;
    case Pattern::Quarters:
      events = std::vector<Event>(4, note(6, "quarter"));
      for (Event& event : events) event.articulations = {"staccato"};
      break;
    case Pattern::Eighths:
      events = std::vector<Event>(8, note(3, "eighth"));
      for (size_t i = 0; i < events.size(); ++i) events[i].beam = i % 2 == 0 ? "begin" : "end";
      break;
    case Pattern::QuarterTriplets:
      events = triplet(4, "quarter");
      events.push_back(note(12, "half"));
      break;
  }
  return events;
}

// What each voice plays in a measure: mostly rhythms that fit the source.
Pattern PatternOf(Role role, size_t voiceIndex, int32_t measure, int32_t staff) {
  // Cycles the list by measure plus global staff number, so neighboring staves differ in the same
  // measure. Example: Melody, measure 2, staff 1 gives index 3, which is Whole.
  const auto pick = [&](std::initializer_list<Pattern> cycle) {
    return *(cycle.begin() + static_cast<size_t>(measure + staff) % cycle.size());
  };
  // `staff` is the global staff number, so only the score's first staff plays Source in measure 1.
  // Every other staff holds a whole note.
  if (measure == 1) return staff == 1 ? Pattern::Source : Pattern::Whole;
  switch (role) {
    case Role::Melody:
    case Role::Inner:
      return pick({Pattern::Halves, Pattern::DottedQuarterEighthHalf, Pattern::HalfTriplet, Pattern::Whole,
                   Pattern::DottedHalfQuarter, Pattern::Quarters, Pattern::Halves, Pattern::Eighths});
    case Role::Bass:
      return pick({Pattern::Whole, Pattern::Halves, Pattern::DottedHalfQuarter, Pattern::Whole, Pattern::Halves,
                   Pattern::Quarters});
    case Role::Upper:
      if (voiceIndex == 0) {
        return pick({Pattern::Whole, Pattern::Halves, Pattern::DottedHalfQuarter, Pattern::Halves, Pattern::Quarters,
                     Pattern::Whole});
      }
      return pick({Pattern::RestHalfHalf, Pattern::Whole, Pattern::Halves, Pattern::RestHalfHalf, Pattern::Whole});
    case Role::Lower:
      return pick({Pattern::Whole, Pattern::Halves, Pattern::Whole, Pattern::DottedHalfQuarter, Pattern::Halves,
                   Pattern::Halves, Pattern::Whole, Pattern::QuarterTriplets});
  }
  // Reached only if the role matches no case.
  return Pattern::Whole;
}

// The pitches of each event: chord tones around the role's register.
void Voice(std::vector<Event>& events, Role role, size_t voiceIndex, int32_t measure) {
  // Counts only sounding events, so a rest does not move the chord-tone cycle forward.
  int32_t index = 0;
  for (Event& event : events) {
    if (event.rest) continue;
    switch (role) {
      case Role::Melody:
        // Octave(4)+5 is A4. The index cycles through chord tones 0 to 3.
        event.tones = {ChordTone(measure, index % 4, Octave(4) + 5)};  // from A4
        break;
      case Role::Inner:
        // Floor A3. The tones rotate third, fifth, root.
        event.tones = {ChordTone(measure, (index + 1) % 3, Octave(3) + 5)};
        break;
      case Role::Bass:
        // Floor E2. Alternates root and fifth.
        event.tones = {ChordTone(measure, index % 2 == 0 ? 0 : 2, Octave(2) + 2)};
        break;
      case Role::Upper:
        if (voiceIndex == 0) {
          // The starting tone rotates with each event, and each of the three tones has a rising
          // floor: C4, E4, G4.
          const int32_t inversion = index % 3;
          for (int32_t tone = 0; tone < 3; ++tone) {
            event.tones.push_back(ChordTone(measure, (inversion + tone) % 3, Octave(4) + 2 * tone));
          }
          // Sorted so the lowest note is written first and the higher ones follow as chord notes.
          std::sort(event.tones.begin(), event.tones.end(),
                    [](const Tone& a, const Tone& b) { return a.diatonic < b.diatonic; });
        } else {
          // The second Upper voice alternates root and third from E3.
          event.tones = {ChordTone(measure, index % 2, Octave(3) + 4)};
        }
        break;
      case Role::Lower:
        // Two roots, from floors E2 and E3, written as one chord.
        event.tones = {ChordTone(measure, 0, Octave(2) + 2), ChordTone(measure, 0, Octave(3) + 2)};
        break;
    }
    ++index;
  }
}

// Every odd-numbered part (index 1, 3, ...) becomes a two-staff part when at least two staves
// remain; the rest are single-staff parts. Example with 5 staves: Flute, Piano, Violin, then
// Viola, because only one staff is left. A count of zero or less gives no parts.
std::vector<PartPlan> PlanParts(int32_t staves) {
  struct Kind {
    const char* name;
    std::vector<Role> roles;
  };
  const std::vector<Kind> singles = {{"Flute", {Role::Melody}},
                                     {"Violin", {Role::Melody}},
                                     {"Viola", {Role::Inner}},
                                     {"Violoncello", {Role::Bass}}};
  const std::vector<Kind> doubles = {{"Piano", {Role::Upper, Role::Lower}}, {"Harp", {Role::Upper, Role::Lower}}};
  std::vector<PartPlan> parts;
  std::map<std::string, int32_t> used;
  size_t single = 0;
  size_t two = 0;
  for (int32_t left = staves; left > 0;) {
    const bool pair = parts.size() % 2 == 1 && left >= 2;
    const Kind& kind = pair ? doubles[two++ % doubles.size()] : singles[single++ % singles.size()];
    PartPlan part;
    part.id = "P" + std::to_string(parts.size() + 1);
    // Repeated instrument names get a count: the second Violin is "Violin 2".
    const int32_t count = ++used[kind.name];
    part.name = count == 1 ? kind.name : std::string(kind.name) + " " + std::to_string(count);
    for (const Role role : kind.roles) {
      StaffPlan staff;
      staff.role = role;
      // Upper gets voices 1 and 2, Lower gets voice 5, and every other role gets voice 1.
      staff.voices = role == Role::Upper ? std::vector<int32_t>{1, 2} : std::vector<int32_t>{role == Role::Lower ? 5 : 1};
      part.staves.push_back(staff);
    }
    left -= static_cast<int32_t>(kind.roles.size());
    parts.push_back(part);
  }
  return parts;
}

// Writes the step letter, an alter only when it is nonzero, and the octave as diatonic / 7.
void Pitch(std::string& out, const Tone& tone) {
  static constexpr const char* Steps[] = {"C", "D", "E", "F", "G", "A", "B"};
  out += "<pitch><step>";
  out += Steps[tone.diatonic % 7];
  out += "</step>";
  if (tone.alter != 0) out += "<alter>" + std::to_string(tone.alter) + "</alter>";
  out += "<octave>" + std::to_string(tone.diatonic / 7) + "</octave></pitch>";
}

// A rest writes one note. Each chord tone writes its own note, and every note after the first gets
// <chord/>. Ties go on every chord note, but beam, tuplet and articulations go only on the first.
// A non-rest event with no tones writes nothing.
void WriteEvent(std::string& out, const Event& event, int32_t voice, int32_t staff) {
  const size_t notes = event.rest ? 1 : event.tones.size();
  for (size_t n = 0; n < notes; ++n) {
    out += "        <note>";
    if (n > 0) out += "<chord/>";
    if (event.rest) {
      out += "<rest/>";
    } else {
      Pitch(out, event.tones[n]);
    }
    out += "<duration>" + std::to_string(event.duration) + "</duration>";
    if (event.tieStop) out += "<tie type=\"stop\"/>";
    if (event.tieStart) out += "<tie type=\"start\"/>";
    out += "<voice>" + std::to_string(voice) + "</voice><type>" + event.type + "</type>";
    if (event.dot) out += "<dot/>";
    if (event.tupletActual != 0) {
      out += "<time-modification><actual-notes>" + std::to_string(event.tupletActual) + "</actual-notes><normal-notes>" +
             std::to_string(event.tupletNormal) + "</normal-notes></time-modification>";
    }
    // A staff number of 0 means a one-staff part, so no staff element is written.
    if (staff != 0) out += "<staff>" + std::to_string(staff) + "</staff>";
    if (event.beam != nullptr && n == 0) out += std::string("<beam number=\"1\">") + event.beam + "</beam>";
    const bool notations = event.tieStart || event.tieStop || (event.tuplet != nullptr && n == 0) ||
                           (!event.articulations.empty() && n == 0);
    if (notations) {
      out += "<notations>";
      if (event.tieStop) out += "<tied type=\"stop\"/>";
      if (event.tieStart) out += "<tied type=\"start\"/>";
      if (event.tuplet != nullptr && n == 0) out += std::string("<tuplet type=\"") + event.tuplet + "\" bracket=\"yes\"/>";
      if (!event.articulations.empty() && n == 0) {
        out += "<articulations>";
        for (const char* articulation : event.articulations) out += std::string("<") + articulation + "/>";
        out += "</articulations>";
      }
      out += "</notations>";
    }
    out += "</note>\n";
  }
}

// Always attaches the direction to staff 1 of the part.
void WriteDirection(std::string& out, const std::string& type, const char* placement) {
  out += std::string("        <direction placement=\"") + placement + "\"><direction-type>" + type +
         "</direction-type><staff>1</staff></direction>\n";
}

}  // namespace

GeneratedScore Generate(int32_t staves, int32_t measures) {
  GeneratedScore score;
  score.parts = PlanParts(staves);
  std::string& out = score.xml;
  // Only a capacity estimate of about 1500 bytes per staff per measure.
  out.reserve(static_cast<size_t>(staves) * static_cast<size_t>(measures) * 1500);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
         "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 3.1 Partwise//EN\" "
         "\"http://www.musicxml.org/dtds/partwise.dtd\">\n"
         "<score-partwise version=\"3.1\">\n"
         "  <work><work-title>Benchmark Suite in D</work-title></work>\n"
         "  <identification><encoding><software>Rhythmgraft musicxml_benchmark</software></encoding></identification>\n"
         "  <part-list>\n";
  for (const PartPlan& part : score.parts) {
    out += "    <score-part id=\"" + part.id + "\"><part-name>" + part.name + "</part-name></score-part>\n";
  }
  out += "  </part-list>\n";

  // Running count of staves in earlier parts. With it, `host` below is a global staff number
  // starting at 1, used by PatternOf and CellId.
  int32_t hostStaff = 0;
  for (const PartPlan& part : score.parts) {
    out += "  <part id=\"" + part.id + "\">\n";
    const bool grand = part.staves.size() > 1;
    const int32_t firstStaff = hostStaff + 1;
    // A tie from a whole note into the next measure, by staff and voice.
    std::map<std::pair<size_t, size_t>, std::vector<Tone>> tiedInto;
    for (int32_t measure = 1; measure <= measures; ++measure) {
      out += "    <measure number=\"" + std::to_string(measure) + "\">\n";
      if (measure == 1) {
        out += "      <attributes><divisions>" + std::to_string(Divisions) +
               "</divisions><key><fifths>2</fifths><mode>major</mode></key><time><beats>4</beats><beat-type>4</beat-type></time>";
        if (grand) out += "<staves>2</staves>";
        for (size_t s = 0; s < part.staves.size(); ++s) {
          const Role role = part.staves[s].role;
          const std::string number = grand ? " number=\"" + std::to_string(s + 1) + "\"" : "";
          const char* clef = role == Role::Bass || role == Role::Lower ? "<sign>F</sign><line>4</line>"
                             : role == Role::Inner                     ? "<sign>C</sign><line>3</line>"
                                                                       : "<sign>G</sign><line>2</line>";
          out += "<clef" + number + ">" + clef + "</clef>";
        }
        out += "</attributes>\n";
        // The tempo word appears only above the first part.
        if (&part == &score.parts.front()) WriteDirection(out, "<words font-weight=\"bold\">Moderato</words>", "above");
        WriteDirection(out, "<dynamics><mf/></dynamics>", "below");
      } else if (measure % 8 == 1) {
        static constexpr const char* Dynamics[] = {"p", "f", "mp", "ff"};
        WriteDirection(out, std::string("<dynamics><") + Dynamics[(measure / 8) % 4] + "/></dynamics>", "below");
      } else if (measure % 16 == 5) {
        WriteDirection(out, "<words font-style=\"italic\">cresc.</words>", "below");
      }
      bool firstVoice = true;
      for (size_t s = 0; s < part.staves.size(); ++s) {
        const StaffPlan& staff = part.staves[s];
        const int32_t host = firstStaff + static_cast<int32_t>(s);
        for (size_t v = 0; v < staff.voices.size(); ++v) {
          // Each voice fills exactly MeasureLength, so this rewinds to the start of the measure
          // for the next voice.
          if (!firstVoice) out += "        <backup><duration>" + std::to_string(MeasureLength) + "</duration></backup>\n";
          firstVoice = false;
          const Pattern pattern = PatternOf(staff.role, v, measure, host);
          std::vector<Event> events = Rhythm(pattern);
          Voice(events, staff.role, v, measure);
          // Runs after Voice, so the tied pitches replace the newly chosen ones and the tie joins
          // matching notes. The entry is removed even when the first event is a rest, in which
          // case no stop is written.
          const auto tie = tiedInto.find({s, v});
          if (tie != tiedInto.end()) {
            if (!events.front().rest) {
              events.front().tones = tie->second;
              events.front().tieStop = true;
            }
            tiedInto.erase(tie);
          }
          const bool single = staff.role == Role::Melody || staff.role == Role::Bass;
          // Ties start only from a whole note on a Melody or Bass staff in a measure divisible by
          // 3. They are never started in the last measure, so a following measure always exists to
          // take the stop. Example: a tie starts in measure 3 and stops in measure 4.
          if (pattern == Pattern::Whole && single && measure % 3 == 0 && measure < measures) {
            events.front().tieStart = true;
            tiedInto[{s, v}] = events.front().tones;
          }
          // The staff number is given only in two-staff parts.
          for (const Event& event : events) WriteEvent(out, event, staff.voices[v], grand ? static_cast<int32_t>(s + 1) : 0);
          // Counts events, not chord notes. `cells` counts each staff, voice and measure once.
          score.entries += events.size();
          ++score.cells;
          if (measure > 1 && Fits(pattern)) {
            // The voice in the cell is the 0-based index within its staff, not the MusicXML voice
            // number.
            score.fitting.insert(CellId{static_cast<int16_t>(host), static_cast<int16_t>(measure), static_cast<int16_t>(v)});
          }
        }
      }
      if (measure == measures) out += "      <barline location=\"right\"><bar-style>light-heavy</bar-style></barline>\n";
      out += "    </measure>\n";
    }
    out += "  </part>\n";
    // Moves past this part's staves so the next part's staff numbers follow on.
    hostStaff += static_cast<int32_t>(part.staves.size());
  }
  out += "</score-partwise>\n";
  return score;
}

constexpr char Steps[] = "CDEFGAB";

// Example: part 1, measure 1, quarter 0 gives index 2, which is E.
char StepOf(int32_t part, int32_t measure, int32_t quarter) { return Steps[(measure + quarter + part) % 7]; }

// Writes QuarterParts one-staff parts in C major with divisions 1, so each note has duration 1.
// Each measure has four quarters in octave 4. Only part 1's first measure gets staccato marks.
std::string QuarterNoteScore(int32_t measures) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"3.1\">\n<part-list>\n";
  out.reserve(static_cast<size_t>(QuarterParts) * static_cast<size_t>(measures) * 520);
  for (int32_t part = 1; part <= QuarterParts; ++part) {
    const std::string number = std::to_string(part);
    out += "<score-part id=\"P" + number + "\"><part-name>Part " + number + "</part-name></score-part>\n";
  }
  out += "</part-list>\n";
  for (int32_t part = 1; part <= QuarterParts; ++part) {
    out += "<part id=\"P" + std::to_string(part) + "\">\n";
    for (int32_t measure = 1; measure <= measures; ++measure) {
      out += "<measure number=\"" + std::to_string(measure) + "\">\n";
      if (measure == 1) {
        out +=
            "<attributes><divisions>1</divisions><key><fifths>0</fifths></key><time><beats>4</beats>"
            "<beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>\n";
      }
      for (int32_t quarter = 0; quarter < 4; ++quarter) {
        out += "<note><pitch><step>";
        out += StepOf(part, measure, quarter);
        out += "</step><octave>4</octave></pitch><duration>1</duration><voice>1</voice><type>quarter</type>";
        if (measure == 1 && part == 1) out += "<notations><articulations><staccato/></articulations></notations>";
        out += "</note>\n";
      }
      out += "</measure>\n";
    }
    out += "</part>\n";
  }
  out += "</score-partwise>\n";
  return out;
}

}  // namespace score_generator
