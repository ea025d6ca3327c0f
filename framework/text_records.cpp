// Raw texts, addressed by their number.
#include "framework/text.h"

bool MCRawText::Load(int16_t number) {
  SetKeyWord(NumberOffset, static_cast<uint16_t>(number));
  return LoadDataBlock();
}

bool MCRawText::SaveAs(int16_t number) {
  SetKeyWord(NumberOffset, static_cast<uint16_t>(number));
  return Save();
}
