
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "emulator/emulator_api.h"
#include "hostbridge/host_records.h"

namespace melvio_emu {

class Host;

// The score's layout records: measures, their keys and numbering, and texts.
//
// Measure records. Opening a document gives each of its measures a record
// of MeasureTag under RecordKey::Item(measure): a QMEASURE, all zero (C major,
// no flags). Key signature values, as the host stores them in keysig: the
// low byte the number of accidentals, signed (sharps positive, flats
// negative), the high byte the mode (0 major, 1 minor); any other value is a
// key of the host's own, kept as it is.
//
// Measure-numbering regions, under MeasureNumberRegionTag and
// RecordKey::Item(region), are written in the layout of the host's Version()
// at the time, as a host of that version keeps them.
//
// Texts. A text block (TextBlockTag, RecordKey::Item(block), a QTEXTBLOCK)
// names the raw text (RawTextTag, RecordKey::Numbers(number)) that holds
// its characters: a zero-terminated 8-bit text of any length.
inline constexpr uint32_t MeasureTag = 0x534F4D53;
inline constexpr uint32_t MeasureNumberRegionTag = 0x534F4D4E;
inline constexpr uint32_t TextBlockTag = 0x534F5458;
inline constexpr uint32_t RawTextTag = 0x7478626C;

// The key value of a key name: a tonic letter A-G, an optional "#" or "b",
// and "m" for minor ("D", "Bb", "C#m", "ebm" - the letter's case is free), or
// a number for a value of the host's own ("0x4000", "513"). Empty for a name
// that names no key with at most seven accidentals.
MELVIO_EMU_API std::optional<uint16_t> KeyValue(std::string_view name);
// The name of a standard key value ("Bb", "C#m"), else its number in hex
// ("0x4000").
MELVIO_EMU_API std::string KeyName(uint16_t value);

// A measure-numbering region as a musician states it.
struct MeasureNumbering {
  int16_t firstMeasure = 1;
  int16_t lastMeasure = 1;
  int16_t startNumber = 1;  // measure m of the region is shown as startNumber + m - 1
  std::string prefix;
  std::string suffix;

  friend bool operator==(const MeasureNumbering&, const MeasureNumbering&) = default;
};

// The layout records of the score in the host's record store, written and
// read the way the host keeps them. Every operation works on the current
// document's measures.
class MELVIO_EMU_API ScoreLayout {
 public:
  explicit ScoreLayout(Host& host) : host_(host) {}

  // Keys of measures, each from the measure named to the next one named, or
  // to the end of the document: "1 D, 5 Bb, 9 C#m". Refused, with nothing
  // changed, for a key it cannot read, measures out of order or a measure
  // the document lacks.
  Outcome SetKeys(std::string_view keys);
  // The keys again, in the same notation, naming a measure only where the
  // key changes; measure 1 always. Empty without a document.
  std::string Keys() const;
  // Empty when the measure has no record.
  std::optional<uint16_t> KeyOf(int16_t measure) const;
  std::optional<QMEASURE> Measure(int16_t measure) const;
  void PutMeasure(int16_t measure, const QMEASURE& record);

  // Refused for a first measure after the last, or a prefix or suffix that
  // leaves no room for its terminating zero in the layout.
  Outcome PutMeasureNumbering(uint16_t region, const MeasureNumbering& numbering);
  // Read back in the layout of the host's version now; empty without a
  // record of that layout's size.
  std::optional<MeasureNumbering> MeasureNumberingOf(uint16_t region) const;

  // A text block and its raw text, under the same number, the text stored
  // with its terminating zero. The raw text goes under rawTextTag: the text
  // blocks' own, or that of a kind of text the host keeps apart (text
  // expressions).
  void PutTextBlock(int16_t block, std::string_view text, uint32_t rawTextTag = RawTextTag);
  // The raw text's bytes up to its first zero, or all of them when it has
  // none; empty when there is no such raw text.
  std::optional<std::string> TextOf(int16_t rawText) const;

 private:
  Host& host_;
};

}  // namespace melvio_emu
