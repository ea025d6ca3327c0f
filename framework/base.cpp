/*
 * Sets or clears a mask's bits in a 16- or 32-bit flag word.
 */
#include "framework/base.h"

// The cast narrows the int result of the promoted operands back to 16 bits.
void __MCBase::Set16BitFlag(uint16_t* word, uint16_t mask, bool set) {
  *word = static_cast<uint16_t>(set ? (*word | mask) : (*word & ~mask));
}

void __MCBase::Set32BitFlag(uint32_t* word, uint32_t mask, bool set) { *word = set ? (*word | mask) : (*word & ~mask); }
