// Strings of 16-bit units, their 8-bit texts, and the host's inline tags.
#include <algorithm>
#include <cstring>
#include <memory>

#include "framework/text.h"
#include "hostbridge/host_binding.h"
#include "hostbridge/host_functions.h"

namespace {

constexpr uint16_t Caret = '^';
constexpr uint16_t TagEnd = ')';

// The host's 8-bit texts are signed bytes: 0xE9 is the unit 0xFFE9.
uint16_t SignExtended(char byte) { return static_cast<uint16_t>(static_cast<int16_t>(static_cast<signed char>(byte))); }

bool IsWordSeparator(uint16_t unit) { return unit == ',' || unit == '(' || unit == ')'; }

// The blanks the standard conversion skips before a number.
bool IsBlank(char byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r';
}

// Reads a decimal number as the standard conversion does, but a number out
// of the 32-bit range gives the nearest limit instead of undefined
// behaviour: the texts come from the host and may hold any digits.
int32_t ReadDecimal(const char* text) {
  while (IsBlank(*text)) ++text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  constexpr int64_t Limit = int64_t{INT32_MAX} + 1;
  int64_t magnitude = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    magnitude = std::min(magnitude * 10 + (*text - '0'), Limit);
  }
  return static_cast<int32_t>(negative ? -magnitude : std::min(magnitude, int64_t{INT32_MAX}));
}

// Whether a number (blanks, a sign, then at least one digit) starts at
// index of the text: whether ReadDecimal finds digits there.
bool NumberStartsAt(const char* text, size_t index) {
  text += index;
  while (IsBlank(*text)) ++text;
  if (*text == '-' || *text == '+') ++text;
  return *text >= '0' && *text <= '9';
}

// The font a tag's argument names: "FontN" is the host's font number N,
// anything else a font name, a name that merely begins with "Font"
// ("Fontana") included. A font number the host cannot name leaves the name
// as it was.
void ApplyFontArgument(MCFontInfo& info, MCString& argument) {
  constexpr size_t NumberIndex = 4;
  if (!argument.StartsWith("Font") || !NumberStartsAt(argument.GetCString(), NumberIndex)) {
    info.SetName(argument.GetCString());
    return;
  }
  const auto number = static_cast<int16_t>(argument.GetInt(NumberIndex));
  char name[MCFontInfo::NameSize] = {};
  if (MX_FontNumToName(number, name, TargetMelvioVersion) == 0) return;
  // A host that fills the whole buffer without a terminating zero is cut
  // at the buffer's end.
  const void* end = std::memchr(name, 0, sizeof name);
  const size_t length = end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - name) : sizeof name;
  info.SetName(std::string_view(name, length));
}

}  // namespace

void MCString::_ExpandStorageIfNecessary(int32_t needed) {
  if (needed < capacity_ || needed > MaxLength) return;
  // The largest multiple of ten not above what is needed, plus ten.
  const int32_t capacity = (needed + 10) / 10 * 10;
  auto units = std::make_unique<uint16_t[]>(static_cast<size_t>(capacity));
  if (length_ > 0) std::copy_n(characters_.get(), length_, units.get());
  characters_ = std::move(units);
  capacity_ = capacity;
}

void MCString::SetCString(const char* text) {
  const size_t bytes = text != nullptr ? std::strlen(text) : 0;
  length_ = 0;
  if (bytes == 0) {
    characters_.reset();
    capacity_ = 0;
    return;
  }
  const auto length = static_cast<int32_t>(std::min(bytes, static_cast<size_t>(MaxLength)));
  _ExpandStorageIfNecessary(length);
  std::transform(text, text + length, characters_.get(), SignExtended);
  length_ = length;
}

const char* MCString::GetCString() {
  const auto size = static_cast<size_t>(length_);
  textBuffer_ = std::make_unique<char[]>(size + 1);
  for (size_t i = 0; i < size; ++i) textBuffer_[i] = static_cast<char>(characters_[i] & 0xFF);
  textBuffer_[size] = '\0';
  return textBuffer_.get();
}

bool MCString::IsCharacter(int32_t index, uint16_t unit) const {
  return index >= 0 && index < length_ && characters_[static_cast<size_t>(index)] == unit;
}

bool MCString::IsCharacter(int32_t index, const char* set) const {
  if (set == nullptr || index < 0 || index >= length_) return false;
  const uint16_t unit = characters_[static_cast<size_t>(index)];
  for (; *set != '\0'; ++set) {
    if (SignExtended(*set) == unit) return true;
  }
  return false;
}

bool MCString::Equals(const char* text) { return text != nullptr && std::strcmp(GetCString(), text) == 0; }

void MCString::Append(uint16_t unit) {
  if (length_ >= MaxLength) return;
  _ExpandStorageIfNecessary(length_ + 1);
  characters_[static_cast<size_t>(length_)] = unit;
  ++length_;
}

uint16_t MCString::GetItemAt(int32_t index) const {
  if (index < 0 || index >= length_) return 0;
  return characters_[static_cast<size_t>(index)];
}

int32_t MCString::GetInt(int32_t index) {
  if (index < 0 || index > length_) return 0;
  return ReadDecimal(GetCString() + index);
}

bool MCString::StartsWith(const char* text) {
  if (text == nullptr) return false;
  const char* own = GetCString();
  // Stops at the first difference, at the latest at the string's terminating
  // zero: a longer text is never read further than one byte past the length.
  for (size_t i = 0; text[i] != '\0'; ++i) {
    if (own[i] != text[i]) return false;
  }
  return true;
}

bool MCString::TrimQuorinTags() {
  if (length_ <= 0) {
    length_ = 0;
    return false;
  }
  uint16_t* units = characters_.get();
  const int32_t end = length_;
  int32_t read = 0;
  int32_t write = 0;
  bool inTag = false;
  bool found = false;
  while (read < end) {
    const uint16_t unit = units[read];
    if (inTag) {
      if (unit == TagEnd) inTag = false;
      ++read;
    } else if (unit != Caret) {
      units[write++] = unit;
      ++read;
    } else if (read + 1 < end && units[read + 1] == Caret) {
      units[write++] = Caret;
      read += 2;
    } else {
      inTag = true;
      found = true;
      ++read;
    }
  }
  length_ = write;
  return found;
}

MCStrings* MCString::CreateQuorinStrings() const {
  auto tags = std::make_unique<MCStrings>();
  MCString* current = nullptr;
  for (int32_t i = 0; i < length_; ++i) {
    const uint16_t unit = characters_[static_cast<size_t>(i)];
    if (current != nullptr) {
      current->Append(unit);
      if (unit == TagEnd) current = nullptr;
    } else if (unit == Caret) {
      if (GetItemAt(i + 1) == Caret) {
        ++i;
        continue;
      }
      current = new MCString;
      tags->Add(current);
      current->Append(Caret);
    }
  }
  return tags.release();
}

MCStrings* MCString::CreateQuorinComponents() const {
  if (length_ <= 1 || characters_[0] != Caret) return nullptr;
  auto words = std::make_unique<MCStrings>();
  MCString* current = nullptr;
  for (int32_t i = 1; i < length_; ++i) {
    const uint16_t unit = characters_[static_cast<size_t>(i)];
    if (IsWordSeparator(unit)) {
      current = nullptr;
      continue;
    }
    if (current == nullptr) {
      current = new MCString;
      words->Add(current);
    }
    current->Append(unit);
  }
  return words.release();
}

MCFontInfo* MCString::CreateLastFontInfo() const {
  auto info = std::make_unique<MCFontInfo>();
  const std::unique_ptr<MCStrings> tags(CreateQuorinStrings());
  for (int32_t i = 0; i < tags->GetCount(); ++i) {
    const std::unique_ptr<MCStrings> words(tags->GetStringAt(i)->CreateQuorinComponents());
    if (words == nullptr || words->GetCount() < 2) continue;
    MCString& command = *words->GetStringAt(0);
    MCString& argument = *words->GetStringAt(1);
    if (command.Equals("fontMus") || command.Equals("fontTxt") || command.Equals("font")) {
      ApplyFontArgument(*info, argument);
    } else if (command.Equals("nfx")) {
      info->SetEffects(static_cast<int16_t>(argument.GetInt(0)));
    } else if (command.Equals("size")) {
      info->SetSize(static_cast<int16_t>(argument.GetInt(0)));
    }
  }
  return info.release();
}

void MCFontInfo::SetName(std::string_view name) {
  const size_t length = std::min(name.size(), NameSize - 1);
  if (length > 0) std::memcpy(name_, name.data(), length);
  name_[length] = '\0';
}
