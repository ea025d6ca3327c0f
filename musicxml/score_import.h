// A MusicXML score read into the emulated host.
//
// Every staff of every part becomes a host staff, in score order (a piano's
// two staves are two host staves), shown in the slot of the same number.
// Measures are counted by their position in the file. Each voice of a staff
// becomes a layer of it: a staff's voices in their numeric order fill layers
// 1 to 4 (the host's layers), and in each measure a voice belongs to the
// staff of its first note there (staff 1 when the note names none), wherever
// its later notes cross to. Notes become entries: written durations
// (quarter = 1024), chords, rests, pitches (a transposing part's sounding
// pitches, stored under the measure's key), ties, tuplets and the common
// articulations. A silence inside a voice (a forward, a voice that starts
// late) becomes a rest.
//
// What the host does not hold stays in the parsed document only: grace
// notes, lyrics, slurs, beams, stems, directions, harmony symbols, layout,
// a fifth voice of a staff. A voice of a measure that the host cannot hold at
// all (a microtonal alteration, a chord of more than twelve notes, nested
// tuplets, a duration that is no whole number of host units) is left out of
// the host and remembered with the reason, so that a selection touching it
// is refused rather than rewritten.
#pragma once

#include <pugixml.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "musicxml/score_file.h"
#include "musicxml/score_time.h"

namespace musicxml {

// The articulations the host holds, by the definition numbers the import
// gives them (1 for the first row, and so on).
struct ArticulationKind {
  const char* element;   // under <articulations>, or <notations> itself
  bool underNotations;   // a fermata is a notation of its own
};
inline constexpr std::array<ArticulationKind, 6> ArticulationKinds = {{
    {"accent", false},
    {"staccato", false},
    {"tenuto", false},
    {"strong-accent", false},
    {"staccatissimo", false},
    {"fermata", true},
}};

// One measure of one part as the file states it.
struct PartMeasure {
  pugi::xml_node node;
  int64_t divisions = 1;  // in effect at the measure's start
  Transposition transposition;
  int64_t entering = 1;  // in effect as the measure is entered, before its own attributes
};

struct Part {
  std::string id;
  std::string name;
  int16_t firstStaff = 1;  // the host staff of its staff 1
  int16_t staffCount = 1;
  std::vector<PartMeasure> measures;  // by position, measure 1 first
};

// A host staff: a staff of a part, and its voices by layer.
struct ScoreStaff {
  size_t part = 0;  // index into parts
  int16_t staffInPart = 1;
  std::vector<std::string> voices;  // layer 1's voice first; at most the host's layers
};

// The host cell of a voice of a staff in a measure.
struct CellId {
  int16_t staff = 1;  // host staff
  int16_t measure = 1;
  int16_t layer = 0;  // 0-based, as the host counts

  friend auto operator<=>(const CellId&, const CellId&) = default;
};

struct CellSource {
  std::string voice;
  std::string unheld;  // why the host could not hold it; empty when it holds it
};

struct ImportedScore {
  ScoreFile file;
  std::vector<Part> parts;
  std::vector<ScoreStaff> staves;  // host staff n is staves[n - 1]
  int16_t measureCount = 0;
  // Every cell where a voice has notes, held or not.
  std::map<CellId, CellSource> cells;

  std::string StaffName(int16_t staff) const;  // "P1" or "P1/2"
  std::string MeasureName(int16_t measure) const;  // "measure 3" or "measure 3 (numbered 2)"
};

// The voice a note element belongs to ("1" when it names none).
std::string VoiceOf(const pugi::xml_node& note);

// Reads the file and builds the host's document from it: after a reset, one
// document whose staves, measures, keys and entries are the score's. False,
// with the error, for bad input (nothing is left half-built that matters: the
// caller stops).
bool ImportScore(const std::string& path, ImportedScore& score, InputError& error);
// The same for a score whose file is read already (score.file).
bool ImportScoreFile(ImportedScore& score, InputError& error);

}  // namespace musicxml
