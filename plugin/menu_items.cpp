#include "plugin/menu_items.h"

#include <cstddef>
#include <iterator>

namespace {

struct MenuItem {
  const char* text;
  const char* description;
  const char* path;
  int16_t wordA;
  int16_t wordB;
};

constexpr MenuItem MenuItems[] = {
    {"Orvo Rhythmgraft - SET SOURCE", "Sets the rhythm pattern source prior to a rhythmgraft.", "Rhythmgraft/SET", 1,
     0},
    {"Orvo Rhythmgraft - CREATE",
     "Merges the pattern of the source with the harmonic changes of the destination region.", "Rhythmgraft/CREATE", 1,
     1},
};

// Copies up to the whole field and pads the rest with zeros; a text as long
// as the field fills it without a terminator, as the host expects.
template <size_t N>
void CopyPadded(char (&field)[N], const char* text) {
  size_t i = 0;
  for (; i < N && text[i] != '\0'; ++i) field[i] = text[i];
  for (; i < N; ++i) field[i] = '\0';
}

}  // namespace

bool FillMenuItem(int16_t menuIndex, MenuItemRecord* item) {
  if (item == nullptr || menuIndex < 0 || menuIndex >= static_cast<int16_t>(std::size(MenuItems))) return false;
  const MenuItem& source = MenuItems[menuIndex];
  CopyPadded(item->itemText, source.text);
  CopyPadded(item->itemDescription, source.description);
  CopyPadded(item->itemPath, source.path);
  item->itemWordA = source.wordA;
  item->itemWordB = source.wordB;
  return true;
}
