// Strings over texts of arbitrary bytes, or of arbitrary 16-bit units:
// unclosed tags, stray carets and parentheses, bytes above 127, numbers of
// any length. The host names fonts given by number with the input's bytes,
// filling its 256-byte buffer without a terminating zero at times. Every
// operation must stay within the string, and the tag services must agree
// with one another: each unit of the text is plain, half of a doubled caret
// or part of exactly one tag.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/text.h"
#include "tests/fuzz/fuzz_host.h"

namespace {

constexpr uint16_t Caret = '^';
constexpr size_t MaxText = 2048;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "strings: %s\n", what);
  std::abort();
}

uint16_t SignExtended(char byte) { return static_cast<uint16_t>(static_cast<int16_t>(static_cast<signed char>(byte))); }

std::vector<uint16_t> Units(const MCString& string) {
  std::vector<uint16_t> units;
  for (int32_t i = 0; i < string.GetLength(); ++i) units.push_back(string.GetItemAt(i));
  return units;
}

// The array always ends above the length, and only an empty string may
// lack one.
void CheckStorage(const MCString& string) {
  if (string.GetLength() < 0 || string.GetCapacity() < 0) Fail("a negative length or capacity");
  if (string.GetLength() > 0 && string.GetCapacity() <= string.GetLength()) Fail("no room above the length");
  if (string.HasCharacters() != (string.GetCapacity() > 0)) Fail("an array and its capacity disagree");
  if (string.GetCapacity() % 10 != 0) Fail("a capacity off the steps of ten");
}

// The text from the units: low bytes up to the first zero.
std::string LowBytes(const std::vector<uint16_t>& units) {
  std::string text;
  for (uint16_t unit : units) {
    if ((unit & 0xFF) == 0) break;
    text.push_back(static_cast<char>(unit & 0xFF));
  }
  return text;
}

// The standard conversion's reading with its result held to 32 bits.
int32_t ExpectedInt(const std::string& text) {
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

void CheckNumbers(FuzzedDataProvider& input, MCString& string, const std::vector<uint16_t>& units) {
  for (int reads = 0; reads < 4; ++reads) {
    int32_t index = 0;
    switch (input.ConsumeIntegralInRange(0, 3)) {
      case 0:
        index = input.ConsumeIntegral<int32_t>();
        break;
      case 1:
        index = input.ConsumeIntegralInRange<int32_t>(-3, string.GetLength() + 3);
        break;
      default:
        index = input.ConsumeIntegralInRange<int32_t>(0, string.GetLength());
        break;
    }
    const int32_t value = string.GetInt(index);
    if (index < 0 || index > string.GetLength()) {
      if (value != 0) Fail("a number read outside the string");
      continue;
    }
    const std::vector<uint16_t> rest(units.begin() + index, units.end());
    if (value != ExpectedInt(LowBytes(rest))) Fail("GetInt differs from the standard reading");
  }
}

void CheckComparisons(FuzzedDataProvider& input, MCString& string, const std::vector<uint16_t>& units) {
  const std::string own = LowBytes(units);
  const auto prefix = own.substr(0, input.ConsumeIntegralInRange<size_t>(0, own.size()));
  if (!string.StartsWith(prefix.c_str())) Fail("a prefix of the text is not its start");
  // Up to its first zero, as StartsWith reads it.
  const std::string other = input.ConsumeRandomLengthString(16).c_str();
  if (string.StartsWith(other.c_str()) != (own.compare(0, other.size(), other) == 0 && other.size() <= own.size())) {
    Fail("StartsWith disagrees with a plain comparison");
  }
  if (!string.Equals(own.c_str())) Fail("the string is not equal to its own text");
  if (string.Equals(nullptr) || string.StartsWith(nullptr)) Fail("a null text compared true");
  const int32_t index = input.ConsumeIntegralInRange<int32_t>(-2, string.GetLength() + 2);
  const std::string set = input.ConsumeRandomLengthString(4);
  const bool inside = index >= 0 && index < string.GetLength();
  const uint16_t unit = inside ? units[static_cast<size_t>(index)] : 0;
  bool inSet = false;
  for (const char* byte = set.c_str(); *byte != '\0'; ++byte) inSet = inSet || (inside && SignExtended(*byte) == unit);
  if (string.IsCharacter(index, set.c_str()) != inSet) Fail("IsCharacter disagrees with the set");
  if (string.IsCharacter(index, Caret) != (inside && unit == Caret)) Fail("IsCharacter disagrees with the unit");
}

// The words of one tag: none empty, none holding a separator, all from the
// units after the caret.
void CheckWords(const MCString& tag) {
  const std::unique_ptr<MCStrings> words(tag.CreateQuorinComponents());
  if (words == nullptr) {
    if (tag.GetLength() > 1) Fail("a tag of more than a caret gave no words");
    return;
  }
  int32_t total = 0;
  for (int32_t w = 0; w < words->GetCount(); ++w) {
    const MCString* word = words->GetStringAt(w);
    if (word == nullptr || word->GetLength() == 0) Fail("an empty word");
    for (int32_t i = 0; i < word->GetLength(); ++i) {
      const uint16_t unit = word->GetItemAt(i);
      if (unit == ',' || unit == '(' || unit == ')') Fail("a separator inside a word");
    }
    CheckStorage(*word);
    total += word->GetLength();
  }
  if (total > tag.GetLength() - 1) Fail("words longer than their tag");
}

// Returns the number of units in tags.
int32_t CheckTags(const MCString& string) {
  const std::unique_ptr<MCStrings> tags(string.CreateQuorinStrings());
  int32_t total = 0;
  for (int32_t t = 0; t < tags->GetCount(); ++t) {
    const MCString* tag = tags->GetStringAt(t);
    if (tag == nullptr || !tag->IsCharacter(0, Caret)) Fail("a tag that does not start with a caret");
    const int32_t last = tag->GetLength() - 1;
    for (int32_t i = 1; i < last; ++i) {
      if (tag->IsCharacter(i, uint16_t{')'})) Fail("a tag that goes on after its end");
    }
    if (!tag->IsCharacter(last, uint16_t{')'}) && t != tags->GetCount() - 1) Fail("an unclosed tag before the last");
    CheckStorage(*tag);
    CheckWords(*tag);
    total += tag->GetLength();
  }
  if (total > string.GetLength()) Fail("tags longer than the text");
  return total;
}

void CheckFont(const MCString& string) {
  const std::unique_ptr<MCFontInfo> info(string.CreateLastFontInfo());
  if (info == nullptr) Fail("no font info");
  if (std::memchr(info->GetName(), 0, MCFontInfo::NameSize) == nullptr) Fail("an unterminated font name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  fuzz_host::Begin(&input);
  {
    MCString string;
    const std::string text = input.ConsumeRandomLengthString(MaxText);
    string.SetCString(text.c_str());
    // The text up to its first zero, byte for byte.
    if (static_cast<size_t>(string.GetLength()) != std::strlen(text.c_str())) Fail("a length other than the text's");
    for (int32_t i = 0; i < string.GetLength(); ++i) {
      if (string.GetItemAt(i) != SignExtended(text[static_cast<size_t>(i)])) Fail("a byte not sign-extended");
    }
    if (std::strcmp(string.GetCString(), text.c_str()) != 0) Fail("the text does not come back");
    // Units of any value after it, some of them carets and parentheses.
    const auto appended = input.ConsumeIntegralInRange<int32_t>(0, 24);
    for (int32_t i = 0; i < appended; ++i) {
      static constexpr uint16_t Interesting[] = {'^', '(', ')', ',', 'F', '0', 0, 0x00E9, 0xFF5E, 0x015E};
      string.Append(input.ConsumeBool() ? input.ConsumeIntegral<uint16_t>()
                                        : Interesting[input.ConsumeIntegralInRange<size_t>(0, 9)]);
    }
    CheckStorage(string);
    const std::vector<uint16_t> units = Units(string);

    CheckNumbers(input, string, units);
    CheckComparisons(input, string, units);
    const int32_t inTags = CheckTags(string);
    CheckFont(string);

    const int32_t length = string.GetLength();
    const int32_t capacity = string.GetCapacity();
    const std::unique_ptr<MCStrings> tags(string.CreateQuorinStrings());
    const bool found = string.TrimQuorinTags();
    if (found != (tags->GetCount() > 0)) Fail("Trim and the tag list disagree on whether there are tags");
    if (string.GetLength() > length || string.GetCapacity() != capacity) Fail("trimming grew the string");
    // What is left are the plain units and one caret per doubled caret: the
    // carets left are exactly the units neither kept nor in tags.
    int32_t carets = 0;
    for (int32_t i = 0; i < string.GetLength(); ++i) carets += string.IsCharacter(i, Caret) ? 1 : 0;
    if (carets != length - inTags - string.GetLength()) Fail("a caret left that was not doubled");
    CheckStorage(string);
    if (string.TrimQuorinTags() && carets == 0) Fail("a tag found in a text without carets");
  }
  fuzz_host::End();
  return 0;
}
