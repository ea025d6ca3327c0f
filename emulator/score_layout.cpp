// The score's layout records as the host keeps them: measures with their
// keys, measure-numbering regions in the layout of the host's version, and
// the texts of text blocks.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "emulator/host.h"
#include "emulator/score_layout.h"

namespace melvio_emu {

namespace {

// Mode flag in the high byte of a key value, with the low byte holding the signed fifths; "Dm" is
// fifths -1, stored as 0x01FF.
constexpr uint16_t MinorMode = 0x0100;
// Keys with more accidentals have no name.
constexpr int MaxAccidentals = 7;

// Fifths from C of the natural letters A to G.
constexpr std::array<int, 7> LetterFifths = {3, 5, 0, 2, 4, -1, 1};
// Names by fifths from -7 (seven flats) to +7 (seven sharps).
constexpr std::array<const char*, 15> MajorNames = {"Cb", "Gb", "Db", "Ab", "Eb", "Bb", "F", "C",
                                                    "G",  "D",  "A",  "E",  "B",  "F#", "C#"};
// Indexed by fifths + 7, like MajorNames. Each minor name is the relative minor of the major name
// at the same index, so index 7 is "Am", with no accidentals.
constexpr std::array<const char*, 15> MinorNames = {"Abm", "Ebm", "Bbm", "Fm", "Cm",  "Gm",  "Dm",  "Am",
                                                    "Em",  "Bm",  "F#m", "C#m", "G#m", "D#m", "A#m"};
// A minor key has the accidentals of the major key three fifths above.
constexpr int MinorFifthsBelowMajor = 3;

// Strips only spaces and tabs at both ends. An all-blank input gives an empty view, which SetKeys
// uses to detect the end of its list.
std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The whole text must be a number, or the result is empty. "0x" switches to base 16 only when
// digits follow it: "0x" alone is parsed in base 10 and fails at the 'x'. "513" gives 0x0201, and
// anything above 0xFFFF is refused.
std::optional<uint16_t> NumberedKey(std::string_view text) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (hex) text.remove_prefix(2);
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, hex ? 16 : 10);
  if (error != std::errc{} || end != text.data() + text.size() || value > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(value);
}

// Decimal only, and the whole text must be consumed. A sign is read by from_chars, but anything
// below 1 is refused, so "-3" and "0" fail. Leading zeros pass: "05" gives 5.
std::optional<int16_t> MeasureNumber(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < 1 || value > 0x7FFF) return std::nullopt;
  return static_cast<int16_t>(value);
}

// Little-endian, low byte first. WordAt reads the word back the same way, and both expect offset +
// 1 to lie inside the bytes.
void PutWord(RecordBytes& bytes, size_t offset, uint16_t value) {
  bytes[offset] = static_cast<uint8_t>(value & 0xFF);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

uint16_t WordAt(const RecordBytes& bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// The text of a field, up to its first zero or the end of the field.
std::string FieldText(const RecordBytes& bytes, size_t offset, size_t size) {
  const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
  const auto last = first + static_cast<std::ptrdiff_t>(size);
  // std::find yields last when the field holds no zero, so a field filled to its full size comes
  // back whole.
  return std::string(first, std::find(first, last, uint8_t{0}));
}

}  // namespace

// Counts fifths from C and then shifts for the accidental and the mode. "ebm": E is 4, the flat
// makes -3 and minor makes -6, which gives Ebm with six flats. "Bb": 5 - 7 gives -2, stored as
// 0x00FE.
std::optional<uint16_t> KeyValue(std::string_view name) {
  name = Trimmed(name);
  if (name.empty()) return std::nullopt;
  // A leading digit means a raw host value, so "0x4000" is kept exactly rather than read as a
  // name.
  if (name[0] >= '0' && name[0] <= '9') return NumberedKey(name);
  // Clearing bit 0x20 folds ASCII lowercase onto uppercase. Only 'a'-'g' and 'A'-'G' end up in
  // range.
  const char letter = static_cast<char>(name[0] & ~0x20);  // either case
  if (letter < 'A' || letter > 'G') return std::nullopt;
  int fifths = LetterFifths[static_cast<size_t>(letter - 'A')];
  name.remove_prefix(1);
  // At most one accidental is read, and both "#" and "b" are taken after either letter case. In
  // "C##" the second '#' remains, and the check below refuses it.
  if (!name.empty() && (name[0] == '#' || name[0] == 'b')) {
    fifths += name[0] == '#' ? 7 : -7;
    name.remove_prefix(1);
  }
  // The rest must be exactly "m" or nothing, so "C m" or "Cmaj" is refused.
  const bool minor = name == "m";
  if (!minor && !name.empty()) return std::nullopt;
  if (minor) fifths -= MinorFifthsBelowMajor;
  // The range is checked after the minor shift: "A#m" is 3 + 7 - 3 = 7 and passes, while "Fb" is
  // -1 - 7 = -8 and is refused.
  if (fifths < -MaxAccidentals || fifths > MaxAccidentals) return std::nullopt;
  // Going through int8_t keeps two's complement in the low byte, so -2 becomes 0xFE.
  return static_cast<uint16_t>((minor ? MinorMode : 0) | static_cast<uint8_t>(static_cast<int8_t>(fifths)));
}

std::string KeyName(uint16_t value) {
  // The low byte is read back as signed fifths, which inverts KeyValue: 0x01FF becomes minor with
  // -1 and names "Dm".
  const int fifths = static_cast<int8_t>(value & 0xFF);
  const uint16_t mode = value & 0xFF00;
  if ((mode == 0 || mode == MinorMode) && fifths >= -MaxAccidentals && fifths <= MaxAccidentals) {
    const auto index = static_cast<size_t>(fifths + MaxAccidentals);
    return mode == 0 ? MajorNames[index] : MinorNames[index];
  }
  // Any mode other than major or minor, or fifths beyond ±7 (such as 0x0008), is printed as hex.
  // "0x%04X" takes seven characters plus the zero, and KeyValue reads that text back to the same
  // value.
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
  return text;
}

// Every item is parsed and checked before any record is written, so a refused list leaves all
// measures as they were. Items are split at commas. Each item's measure and key are split at its
// first space, and the key part is trimmed again by KeyValue.
Outcome ScoreLayout::SetKeys(std::string_view keys) {
  const Document* document = host_.CurrentDocument();
  if (document == nullptr) return {"no document is open"};
  struct KeyChange {
    int16_t measure;
    uint16_t key;
  };
  std::vector<KeyChange> changes;
  while (!Trimmed(keys).empty()) {
    const size_t comma = keys.find(',');
    const std::string_view item = Trimmed(keys.substr(0, comma));
    // After the last item no comma remains, and the rest of the text becomes empty.
    keys = comma == std::string_view::npos ? std::string_view{} : keys.substr(comma + 1);
    const size_t space = item.find(' ');
    if (space == std::string_view::npos) return {"\"" + std::string(item) + "\": give a measure and a key"};
    const std::optional<int16_t> measure = MeasureNumber(item.substr(0, space));
    const std::optional<uint16_t> key = KeyValue(item.substr(space + 1));
    // The measure is checked before the key, so an item wrong in both reports the measure.
    if (!measure || *measure > document->MeasureCount()) {
      return {"\"" + std::string(item) + "\": the document has no such measure"};
    }
    if (!key) return {"\"" + std::string(item) + "\": no such key"};
    // Measures must rise strictly, so a measure named twice is refused as well.
    if (!changes.empty() && *measure <= changes.back().measure) {
      return {"\"" + std::string(item) + "\": measures must come in order"};
    }
    changes.push_back({*measure, *key});
  }
  // Each change runs up to the next named measure, or through the last measure. "1 D, 5 Bb" on
  // eight measures sets D for 1-4 and Bb for 5-8. Measures before the first named one are not
  // touched.
  for (size_t i = 0; i < changes.size(); ++i) {
    // Wider than the host's numbers, so that a walk to the last measure ends.
    const int32_t end = i + 1 < changes.size() ? changes[i + 1].measure : document->MeasureCount() + 1;
    for (int32_t measure = changes[i].measure; measure < end; ++measure) {
      // A measure with no record, or a record of the wrong size, starts from an all-zero QMEASURE.
      // Otherwise the record's other fields are kept, and only keysig changes.
      QMEASURE record = Measure(static_cast<int16_t>(measure)).value_or(QMEASURE{});
      record.keysig = changes[i].key;
      PutMeasure(static_cast<int16_t>(measure), record);
    }
  }
  return {};
}

std::string ScoreLayout::Keys() const {
  const Document* document = host_.CurrentDocument();
  if (document == nullptr) return {};
  std::string keys;
  std::optional<uint16_t> previous;
  // Measures without a record are skipped and do not reset previous, so the key after such a gap
  // is listed only if it differs.
  for (int32_t measure = 1; measure <= document->MeasureCount(); ++measure) {
    const std::optional<uint16_t> key = KeyOf(static_cast<int16_t>(measure));
    if (!key || (previous && *key == *previous)) continue;
    if (!keys.empty()) keys += ", ";
    keys += std::to_string(measure) + " " + KeyName(*key);
    previous = key;
  }
  return keys;
}

std::optional<uint16_t> ScoreLayout::KeyOf(int16_t measure) const {
  const std::optional<QMEASURE> record = Measure(measure);
  if (!record) return std::nullopt;
  return record->keysig;
}

std::optional<QMEASURE> ScoreLayout::Measure(int16_t measure) const {
  const RecordBytes* bytes = host_.Records().FindRecord(MeasureTag, RecordKey::Item(static_cast<uint16_t>(measure)));
  // A record of any size other than QMEASURE's counts as absent.
  if (bytes == nullptr || bytes->size() != sizeof(QMEASURE)) return std::nullopt;
  QMEASURE record;
  std::memcpy(&record, bytes->data(), sizeof record);
  return record;
}

void ScoreLayout::PutMeasure(int16_t measure, const QMEASURE& record) {
  host_.Records().PutRecord(MeasureTag, RecordKey::Item(static_cast<uint16_t>(measure)), RecordBytesOf(record));
}

Outcome ScoreLayout::PutMeasureNumbering(uint16_t region, const MeasureNumbering& numbering) {
  const MeasureNumberRegionLayout& layout = MeasureNumberRegionLayoutFor(host_.Version());
  // The suffix runs from its offset to the end of the record, so its room is whatever the layout
  // leaves after that offset.
  const auto suffixRoom = static_cast<size_t>(layout.size) - layout.suffix;
  // A region of a single measure (first equal to last) is accepted.
  if (numbering.firstMeasure > numbering.lastMeasure) return {"the first measure comes after the last"};
  if (numbering.prefix.size() >= MeasureNumberPrefixSize) return {"the prefix leaves no room for its zero"};
  if (numbering.suffix.size() >= suffixRoom) return {"the suffix leaves no room for its zero"};
  // Zero-filled, so the terminators of prefix and suffix, and any fields not set here, come from
  // the fill.
  RecordBytes bytes(static_cast<size_t>(layout.size), 0);
  PutWord(bytes, layout.startMeasure, static_cast<uint16_t>(numbering.firstMeasure));
  // The end is stored one past the last measure, and the number is stored less one. First 5, last
  // 8, start number 1 are written as 5, 9 and 0.
  PutWord(bytes, layout.endMeasure, static_cast<uint16_t>(numbering.lastMeasure + 1));
  PutWord(bytes, layout.startNumber, static_cast<uint16_t>(numbering.startNumber - 1));
  std::copy(numbering.prefix.begin(), numbering.prefix.end(), bytes.begin() + static_cast<std::ptrdiff_t>(layout.prefix));
  std::copy(numbering.suffix.begin(), numbering.suffix.end(), bytes.begin() + static_cast<std::ptrdiff_t>(layout.suffix));
  host_.Records().PutRecord(MeasureNumberRegionTag, RecordKey::Item(region), std::move(bytes));
  return {};
}

std::optional<MeasureNumbering> ScoreLayout::MeasureNumberingOf(uint16_t region) const {
  const MeasureNumberRegionLayout& layout = MeasureNumberRegionLayoutFor(host_.Version());
  const RecordBytes* bytes = host_.Records().FindRecord(MeasureNumberRegionTag, RecordKey::Item(region));
  // The size must match the layout of the current version, so a record written in a layout of
  // another size reads as absent.
  if (bytes == nullptr || bytes->size() != static_cast<size_t>(layout.size)) return std::nullopt;
  MeasureNumbering numbering;
  numbering.firstMeasure = static_cast<int16_t>(WordAt(*bytes, layout.startMeasure));
  // Undoes the stored forms: the end word minus one gives the last measure, and the stored number
  // plus one gives the start number.
  numbering.lastMeasure = static_cast<int16_t>(WordAt(*bytes, layout.endMeasure) - 1);
  numbering.startNumber = static_cast<int16_t>(WordAt(*bytes, layout.startNumber) + 1);
  numbering.prefix = FieldText(*bytes, layout.prefix, MeasureNumberPrefixSize);
  numbering.suffix = FieldText(*bytes, layout.suffix, bytes->size() - layout.suffix);
  return numbering;
}

void ScoreLayout::PutTextBlock(int16_t block, std::string_view text, uint32_t rawTextTag) {
  QTEXTBLOCK record{};
  // The block names a raw text under its own number, so block and raw text always share that
  // number.
  record.rawText = block;
  host_.Records().PutRecord(TextBlockTag, RecordKey::Item(static_cast<uint16_t>(block)), RecordBytesOf(record));
  // The zero is appended after the characters. A text containing a zero byte is therefore cut
  // there when TextOf reads it back.
  RecordBytes characters(text.begin(), text.end());
  characters.push_back(0);
  host_.Records().PutRecord(rawTextTag, RecordKey::Numbers(block), std::move(characters));
}

std::optional<std::string> ScoreLayout::TextOf(int16_t rawText) const {
  // Looks only under RawTextTag, so texts stored under another tag, such as expression texts, are
  // not found here.
  const RecordBytes* bytes = host_.Records().FindRecord(RawTextTag, RecordKey::Numbers(rawText));
  if (bytes == nullptr) return std::nullopt;
  return FieldText(*bytes, 0, bytes->size());
}

}  // namespace melvio_emu
