// The demo's score and its merge, shared by every host program that shows or
// checks it (the demo host, the native tests, the Windows test host), so that
// each runs the same CREATE and expects the same score.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "emulator/melvio_emulator.h"

namespace demo_scenario {

inline constexpr uint32_t HostVersion = 0x0F000200;

// Two staves of five measures of 4/4. Measure 1 of the upper staff is the
// source: a dotted rhythm, a triplet tied on and an accent-like articulation.
// Measures 2-5 are the destination: half-note and whole-note chords, whose
// onsets all fall on the source's, except in measure 4 of the upper staff,
// whose quarter-note chords do not fit and are left alone.
inline constexpr int16_t MeasureCount = 5;
struct StaffScore {
  int16_t staff;
  const char* name;
  const char* layer1;
  const char* afterCreate[MeasureCount];  // each measure once CREATE has run
};
inline constexpr StaffScore Score[] = {
    {1,
     "upper",
     "C5 q.@1 C5 e 3:2{C5 e C5 e C5 e~} C5 q | [E4 G4 C5] h [F4 A4 C5] h | [D4 G4 B4] w | "
     "[E4 G4] q [F4 A4] q [D4 G4 B4] h | [E4 G4 C5] w",
     {"C5 q.@1 C5 e 3:2{C5 e C5 e C5 e~} C5 q",
      "[E4 G4 C5] q.@1 [E4 G4 C5] e 3:2{[F4 A4 C5] e [F4 A4 C5] e [F4 A4 C5] e~} [F4 A4 C5] q",
      "[D4 G4 B4] q.@1 [D4 G4 B4] e 3:2{[D4 G4 B4] e [D4 G4 B4] e [D4 G4 B4] e~} [D4 G4 B4] q",
      "[E4 G4] q [F4 A4] q [D4 G4 B4] h",
      "[E4 G4 C5] q.@1 [E4 G4 C5] e 3:2{[E4 G4 C5] e [E4 G4 C5] e [E4 G4 C5] e~} [E4 G4 C5] q"}},
    {2,
     "lower",
     "C3 w | C3 h F2 h | G2 w | C3 h G2 h | C3 w",
     {"C3 w", "C3 q.@1 C3 e 3:2{F2 e F2 e F2 e~} F2 q", "G2 q.@1 G2 e 3:2{G2 e G2 e G2 e~} G2 q",
      "C3 q.@1 C3 e 3:2{G2 e G2 e G2 e~} G2 q", "C3 q.@1 C3 e 3:2{C3 e C3 e C3 e~} C3 q"}},
};

// Opens the demo's document in the emulated host and writes its score; the
// refusal of the notation, empty when it was taken.
inline std::string OpenScore() {
  melvio_emu::Host& host = melvio_emu::Host::Instance();
  host.OpenDocument({.staves = {1, 2}, .measureCount = MeasureCount, .measureDuration = 4 * melvio_emu::QuarterNote});
  for (const StaffScore& staff : Score) {
    const melvio_emu::Outcome written = host.Frames().PutLayer(staff.staff, 1, 0, staff.layer1);
    if (!written.ok()) return "the score of staff " + std::to_string(staff.staff) + " was refused: " + written.refusal;
  }
  return {};
}

// SET SOURCE on measure 1 of the upper staff, then CREATE over measures 2-5
// of both staves, through the given entry point (called as invoke(menu
// index, selection)); what differs from the expected outcome, empty when
// nothing does.
template <typename Invoke>
std::vector<std::string> RunMerge(Invoke invoke) {
  melvio_emu::Host& host = melvio_emu::Host::Instance();
  std::vector<std::string> differences;
  const auto run = [&](uint32_t menuIndex, QREGION selection) {
    host.CurrentDocument()->Select(selection);
    return invoke(menuIndex, &selection);
  };
  run(0, melvio_emu::WholeMeasures(1, 1, 1, 1));
  if (run(1, melvio_emu::WholeMeasures(1, 2, 2, MeasureCount)) != 1) differences.push_back("CREATE did not answer 1");
  for (const StaffScore& staff : Score) {
    for (int16_t measure = 1; measure <= MeasureCount; ++measure) {
      const std::string notated = host.Frames().Notate(staff.staff, measure, measure, 0);
      if (notated != staff.afterCreate[measure - 1]) {
        differences.push_back("staff " + std::to_string(staff.staff) + ", measure " + std::to_string(measure) + ": " +
                              notated + " where " + staff.afterCreate[measure - 1] + " was expected");
      }
    }
  }
  for (const melvio_emu::FrameProblem& problem : host.Frames().Problems()) differences.push_back(problem.text);
  for (const melvio_emu::Alert& alert : host.Alerts()) differences.push_back(alert.caption + ": " + alert.text);
  return differences;
}

}  // namespace demo_scenario
