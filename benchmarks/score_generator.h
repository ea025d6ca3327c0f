// The scores the MusicXML benchmark grafts, written from nothing, each with
// what a correct graft of it must give. Measure 1 of the first staff is the
// source in both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "musicxml/score_import.h"

namespace score_generator {

// A large score of several instruments: single-staff parts and two-staff
// parts (two voices on the upper staff), 4/4 in D major, chords, triplets,
// ties, articulations and dynamics. The source is a dotted quarter with an
// accent, an eighth, an eighth-note triplet and a quarter; the other measures
// are mostly half and whole notes whose onsets fit it, with some quarters,
// eighths and quarter-note triplets that do not.
enum class Role { Melody, Inner, Bass, Upper, Lower };

struct StaffPlan {
  Role role = Role::Melody;
  std::vector<int32_t> voices;  // MusicXML voice numbers, layer order
};

struct PartPlan {
  std::string id;
  std::string name;
  std::vector<StaffPlan> staves;
};

struct GeneratedScore {
  std::string xml;
  std::vector<PartPlan> parts;
  std::set<musicxml::CellId> fitting;  // the destination cells whose rhythm fits the source
  size_t entries = 0;        // notes, chords and rests, each counted once
  size_t cells = 0;
};

// staves from 1, measures from 2.
GeneratedScore Generate(int32_t staves, int32_t measures);

// The score the aim for memory is set on: parts of one voice of quarter
// notes, measure 1 of the first part with a staccato on each note, so that
// grafting it over the whole length rewrites every other voice-measure.
constexpr int32_t QuarterParts = 4;

// The step letter of a quarter note of the quarter-note score: every
// destination voice-measure keeps these pitches after the graft.
char StepOf(int32_t part, int32_t measure, int32_t quarter);

std::string QuarterNoteScore(int32_t measures);

}  // namespace score_generator
