// The root of every framework class.
#pragma once

#include <cstdint>

class __MCBase {
 public:
  virtual ~__MCBase() = default;

  // The object's class name, spelled exactly as the class.
  virtual const char* ClassName() const { return "__MCBase"; }

  // Set (true) or clear (false) the bits of mask in a flag word of a host
  // record.
  static void Set16BitFlag(uint16_t* word, uint16_t mask, bool set);
  static void Set32BitFlag(uint32_t* word, uint32_t mask, bool set);
};
