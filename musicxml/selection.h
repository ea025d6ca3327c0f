// Selections as a musician names them on the command line: staves of parts
// and measures counted by their position in the file.
//
//   P1:1          staff(s) of part P1, measure 1
//   P1:1-2        measures 1 to 2
//   P1-P3:2-17    every staff of parts P1 to P3, measures 2 to 17
//   P1/2:5        staff 2 of part P1
//   P1/1-P1/2:5-8 staves 1 and 2 of part P1
//
// A bare part stands for all its staves. Part ids are the score-part ids of
// the file.
#pragma once

#include <cstdint>
#include <string>

#include "hostbridge/host_records.h"
#include "musicxml/score_import.h"

namespace musicxml {

struct Selection {
  int16_t firstStaff = 1;  // host staves, which are also the slots
  int16_t lastStaff = 1;
  int16_t firstMeasure = 1;
  int16_t lastMeasure = 1;

  QREGION Region() const;
};

// False, with the reason, for text that names no staves or measures of the
// score (a staff is numbered from 1 within its part).
bool ParseSelection(const std::string& text, const ImportedScore& score, Selection& selection, std::string& error);

// What the user typed, cut short to be echoed in a one-line message.
std::string Abbreviated(const std::string& text);

}  // namespace musicxml
