// Texts: strings and the host's inline text tags, lists of strings, the
// fixed-size records that describe a text, and the raw texts that hold its
// characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "framework/base.h"
#include "framework/collections.h"

class MCFontInfo;
class MCStrings;

// Text as 16-bit code units, with conversions to and from the host's
// zero-terminated 8-bit texts and the services of its inline tags.
//
// A byte becomes a unit sign-extended (0xE9 is 0xFFE9) and a unit becomes a
// byte by its low 8 bits, so an 8-bit text comes back unchanged. A tag is a
// caret, a command and its arguments up to ")": ^font(Times,12), ^size(14);
// an unclosed tag runs to the end of the text and "^^" stands for one caret.
// Every text the host gave is taken as it comes: indexes outside the string
// answer 0 or false, and nothing is read or written outside the units.
class MCString : public __MCBase {
 public:
  // The longest string: the growth of the array to the next step of ten
  // stays within a signed 32-bit count. Longer texts are cut, and Append on
  // a string of this length drops the unit.
  static constexpr int32_t MaxLength = INT32_MAX - 10;

  MCString() = default;
  MCString(const MCString&) = delete;
  MCString& operator=(const MCString&) = delete;
  ~MCString() override = default;

  const char* ClassName() const override { return "MCString"; }

  // Grows the array, keeping the units in use, when needed is not below the
  // capacity: to the largest multiple of ten not above needed, plus ten. A
  // needed count above MaxLength changes nothing.
  void _ExpandStorageIfNecessary(int32_t needed);

  // Replaces the content by the text's bytes. An empty or null text empties
  // the string and releases its array.
  void SetCString(const char* text);
  // The units' low bytes and a terminating zero, owned by the string. Valid
  // until the next call that builds it (GetCString, Equals, GetInt,
  // StartsWith) or the string's destruction.
  const char* GetCString();

  // Whether index is within the string and holds unit.
  bool IsCharacter(int32_t index, uint16_t unit) const;
  // Whether index is within the string and holds one of the bytes of set,
  // each taken sign-extended; false for a null or empty set.
  bool IsCharacter(int32_t index, const char* set) const;
  // Whether GetCString() is the text; false for a null text.
  bool Equals(const char* text);
  // Stores unit unchanged at the end.
  void Append(uint16_t unit);
  // 0 when index is outside the string.
  uint16_t GetItemAt(int32_t index) const;
  // The decimal number at index of GetCString(): optional blanks and sign,
  // then digits up to the first non-digit; 0 when there are none, when index
  // is negative or past the end. A number beyond the 32-bit range gives the
  // nearest limit.
  int32_t GetInt(int32_t index);
  // Whether GetCString() begins with the whole text; false for a null text
  // or one longer than the string. The text is read no further than one
  // byte past the string's length.
  bool StartsWith(const char* text);

  // Removes every tag in place, a doubled caret becoming one; true when at
  // least one tag was found.
  bool TrimQuorinTags();
  // The full text of each tag, caret and ")" included, in text order; the
  // caller owns the list.
  MCStrings* CreateQuorinStrings() const;
  // The words of this tag, the command first, separated by ",", "(" and ")"
  // (runs of them give no empty words); null when the string is not a tag.
  // The caller owns the list.
  MCStrings* CreateQuorinComponents() const;
  // The font in force after every tag of the text, asking the host to name
  // the fonts given by number; the caller owns it.
  MCFontInfo* CreateLastFontInfo() const;

  int32_t GetLength() const { return length_; }
  // 0 when there is no array.
  int32_t GetCapacity() const { return capacity_; }
  bool HasCharacters() const { return characters_ != nullptr; }

 private:
  int32_t length_ = 0;
  int32_t capacity_ = 0;
  std::unique_ptr<uint16_t[]> characters_;
  std::unique_ptr<char[]> textBuffer_;
};

// A font: its name, size and effects, as the host's text tags set them. The
// meaning of the effects bits is the host's.
class MCFontInfo : public __MCBase {
 public:
  // The name's room, its terminating zero included.
  static constexpr size_t NameSize = 256;

  // Zero-terminated; empty at creation.
  const char* GetName() const { return name_; }
  // Keeps at most NameSize - 1 bytes of name.
  void SetName(std::string_view name);
  int16_t GetSize() const { return size_; }
  void SetSize(int16_t size) { size_ = size; }
  int16_t GetEffects() const { return effects_; }
  void SetEffects(int16_t effects) { effects_ = effects; }

 private:
  char name_[NameSize] = {};
  int16_t size_ = 12;
  int16_t effects_ = 0;
};

// A list of strings, which it owns.
class MCStrings : public __MCCollection {
 public:
  ~MCStrings() override = default;
  const char* ClassName() const override { return "MCStrings"; }
  // Null when the index is outside 0..count-1.
  MCString* GetStringAt(int32_t index) const { return static_cast<MCString*>(GetItemAt(index)); }
};

// A text block, by item number. Its record names the raw text that holds its
// characters.
class MCTextBlock : public FixedSizeRecord<MCTextBlock, __MCNoInciOther, 0x534F5458, 26> {
 public:
  explicit MCTextBlock(uint32_t version) : FixedSizeRecord(version) {}
  const char* ClassName() const override { return "MCTextBlock"; }

  // The number of the raw text holding the block's characters.
  int16_t GetRawTextNumber() const;
  // The block's characters, loaded from its raw text; empty when that does
  // not load. The caller owns the string.
  MCString* CreateRawTextString() const;
};

// The characters of a text: a zero-terminated 8-bit text of the host's
// length, by raw-text number (key bytes 0-1). Which texts it addresses is its
// tag: the custom tag when one is set, else the text blocks' raw texts. Raw
// texts are read and dropped within one call; they are not cloned.
//
// Once loaded or given a text, the object holds a block of known length:
// DataSize() and Save follow it, so the host receives exactly the text held
// (a text set with SetText whole, with its zero), whatever size the record
// under the key has meanwhile. Until then the host's size counts. Only a
// raw text that loaded is saved: SetText gives a text, not a record.
class MCRawText : public DynamicSizeRecord<__MCBaseData> {
 public:
  static constexpr uint32_t DefaultTag = 0x7478626C;

  explicit MCRawText(uint32_t version) : DynamicSizeRecord(version) {}

  const char* ClassName() const override { return "MCRawText"; }
  uint32_t Tag() const override { return CustomTagOr(DefaultTag); }
  // The size of the block held, else the host's size of the record the key
  // names.
  int32_t DataSize() override;
  void Deallocate() override;
  // Null: raw texts are not cloned, and CreateClone gives null as well.
  __MCBaseData* CreateObject(uint32_t) const override { return nullptr; }
  // Raw texts are loaded by number only.
  bool LoadFirst() override { return false; }
  // Writes the block held; false, without asking the host, when there is
  // none or when the last load failed or none was made (SetText alone does
  // not make a raw text savable).
  bool Save() override;

  bool Load(int16_t number);
  bool SaveAs(int16_t number);
  // The string's 8-bit text and its terminating zero become the block; the
  // loaded size stays as it was. A null string sets the empty text.
  void SetText(MCString* string);
  // The block's text up to its first zero, or to the end of the block when
  // the host's record has none; empty without a block or when the record
  // has no bytes. The caller owns the string.
  MCString* CreateString();

 private:
  static constexpr size_t NumberOffset = 0;

  // The bytes of the block that a load or SetText filled; 0 for none.
  int32_t heldSize_ = 0;
};
