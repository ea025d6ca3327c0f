// Raw texts, addressed by their number, and the text blocks that name them.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "framework/text.h"
#include "hostbridge/host_binding.h"
#include "hostbridge/host_records.h"
#include "hostbridge/record_fields.h"

bool MCRawText::Load(int16_t number) {
  SetKeyWord(NumberOffset, static_cast<uint16_t>(number));
  if (!LoadDataBlock()) return false;
  heldSize_ = std::min(GetLoadedSize(), GetBlockCapacity());
  return true;
}

bool MCRawText::SaveAs(int16_t number) {
  SetKeyWord(NumberOffset, static_cast<uint16_t>(number));
  return Save();
}

int32_t MCRawText::DataSize() { return heldSize_ > 0 ? heldSize_ : QueryHostSize(); }

void MCRawText::Deallocate() {
  ReleaseDynamicBlock();
  heldSize_ = 0;
}

// As every record: nothing is written unless a load succeeded, so that a
// text whose record could not be read does not overwrite it (or make one the
// host did not have) under a number the caller never checked.
bool MCRawText::Save() { return GetLoadedSize() > 0 && heldSize_ > 0 && SaveRecord(MutableKey(), GetVersion()); }

void MCRawText::SetText(MCString* string) {
  const char* text = string != nullptr ? string->GetCString() : "";
  const auto size = static_cast<int32_t>(std::strlen(text) + 1);
  const int32_t loaded = GetLoadedSize();
  Deallocate();
  uint8_t* block = AllocateDynamicBlock(size);
  if (block == nullptr) return;
  std::memcpy(block, text, static_cast<size_t>(size));
  heldSize_ = size;
  SetLoadedSize(loaded);
}

MCString* MCRawText::CreateString() {
  auto* string = new MCString;
  string->SetCString("");
  const uint8_t* block = GetDataBlock();
  if (block == nullptr || DataSize() <= 0) return string;
  // The host's record need not end in a zero: the text then ends with the
  // block.
  const uint8_t* end = block + GetBlockCapacity();
  const std::string text(block, std::find(block, end, uint8_t{0}));
  string->SetCString(text.c_str());
  return string;
}

int16_t MCTextBlock::GetRawTextNumber() const {
  return ReadField<int16_t>(GetDataBlock(), offsetof(QTEXTBLOCK, rawText));
}

MCString* MCTextBlock::CreateRawTextString() const {
  MCRawText rawText(TargetMelvioVersion);
  rawText.Load(GetRawTextNumber());
  return rawText.CreateString();
}
