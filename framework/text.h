// Texts: lists of strings, the fixed-size records that describe a text, and
// the raw texts that hold its characters.
#pragma once

#include <cstdint>

#include "framework/base.h"
#include "framework/collections.h"

// A list of strings, which it owns.
class MCStrings : public __MCCollection {
 public:
  ~MCStrings() override = default;
  const char* ClassName() const override { return "MCStrings"; }
};

// A text block, by item number. Its record names the raw text that holds its
// characters.
class MCTextBlock : public FixedSizeRecord<MCTextBlock, __MCNoInciOther, 0x534F5458, 26> {
 public:
  explicit MCTextBlock(uint32_t version) : FixedSizeRecord(version) {}
  const char* ClassName() const override { return "MCTextBlock"; }
};

// The characters of a text: a zero-terminated 8-bit text of the host's
// length, by raw-text number (key bytes 0-1). Which texts it addresses is its
// tag: the custom tag when one is set, else the text blocks' raw texts. Raw
// texts are read and dropped within one call; they are not cloned.
class MCRawText : public DynamicSizeRecord<__MCBaseData> {
 public:
  static constexpr uint32_t DefaultTag = 0x7478626C;

  explicit MCRawText(uint32_t version) : DynamicSizeRecord(version) {}

  const char* ClassName() const override { return "MCRawText"; }
  uint32_t Tag() const override { return CustomTagOr(DefaultTag); }
  // Null: raw texts are not cloned, and CreateClone gives null as well.
  __MCBaseData* CreateObject(uint32_t) const override { return nullptr; }
  // Raw texts are loaded by number only.
  bool LoadFirst() override { return false; }

  bool Load(int16_t number);
  bool SaveAs(int16_t number);

 private:
  static constexpr size_t NumberOffset = 0;
};
