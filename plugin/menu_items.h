// The plug-in's two menu items.
#pragma once

#include <cstdint>

#include "plugin/extension_interface.h"

// Fills the record for index 0 or 1; false, with nothing written, for any
// other index or a missing record.
bool FillMenuItem(int16_t menuIndex, MenuItemRecord* item);
