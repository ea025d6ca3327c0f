// Heap use over a window of the program's run, counted by the global operator
// new and delete of the program that links allocation_counter.cpp. Exported
// from the executable, they also serve the modules it loads (the plug-in and
// the emulated host), so that their allocations are counted too. Outside a
// window they only pass the blocks on, so timings taken there pay nothing
// for the counting.
#pragma once

#include <cstdint>

namespace allocation_counter {

// Relative to the heap in use when the window opened, in bytes: every block
// allocated in the window counts up, every block deleted in it counts down,
// whenever it was allocated.
struct Window {
  int64_t end = 0;   // when the window closed
  int64_t peak = 0;  // at the window's highest
};

void Open();
Window Close();

}  // namespace allocation_counter
