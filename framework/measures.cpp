// Measures and their key signatures, the measures of a region, and the
// measure-numbering regions with the number text they give a measure.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "framework/score.h"
#include "hostbridge/host_binding.h"
#include "hostbridge/host_functions.h"
#include "hostbridge/record_fields.h"

namespace {

// Key values.
constexpr uint16_t AccidentalsMask = 0x00FF;
// The high byte of a key value holds the mode. The low byte holds the accidental count as a signed
// byte: positive for sharps, negative for flats.
constexpr uint16_t ModeShift = 8;
constexpr uint16_t MinorMode = 1;
// The tonic's letter (A = 0 ... G = 6) by the index of a key among those of
// its mode: major (2 + 4i) mod 7, minor 4i mod 7.
constexpr int16_t MajorTonics[8] = {2, 6, 3, 0, 4, 1, 5, 2};
constexpr int16_t MinorTonics[8] = {0, 4, 1, 5, 2, 6, 3, 0};

// Measure flag bits.
struct DisplayBits {
  uint16_t auxflag;  // state 2
  uint16_t meflag;   // state 1
};
// Each display setting owns one bit in the aux flag word and one in the me flag word. The setters
// below never leave both bits set.
constexpr DisplayBits KeySignatureBits = {0x0020, 0x0800};
constexpr DisplayBits TimeSignatureBits = {0x0010, 0x0400};
constexpr uint16_t ShowFullNamesBit = 0x0800;
// Full-name display exists only on host versions above this value. At or below it, the bit is
// neither written nor read.
constexpr uint32_t LastVersionWithoutFullNames = 0x0FFFFFFF;
// The barline style sits in bits 4 to 7 of its flag word, so style 3 is stored as 0x0030.
constexpr uint16_t BarlineField = 0x00F0;
constexpr uint16_t BarlineShift = 4;
constexpr int LastBarlineStyle = 6;
// The low three bits of the aux flag word hold the positioning code.
constexpr uint16_t PositioningField = 0x0007;
// The stored code of each positioning mode, by mode.
constexpr uint16_t PositioningCodes[] = {4, 0, 6};

// The length of a text that may fill its whole field without a zero.
int TextLength(const char* text, size_t field) {
  // memchr looks only within the field, so a text with no zero in its first field bytes gives the
  // whole field size. For example, "ab" followed by a zero in a field of 8 gives 2.
  const void* zero = std::memchr(text, 0, field);
  return static_cast<int>(zero == nullptr ? field : static_cast<size_t>(static_cast<const char*>(zero) - text));
}

// Reinterprets the low byte as signed and ignores the high byte. 0x00FD reads as -3, three flats;
// 0x0103 reads as 3.
int16_t SignedAccidentals(uint16_t key) { return static_cast<int8_t>(static_cast<uint8_t>(key & AccidentalsMask)); }

}  // namespace

// --- Key signatures ---

uint16_t MCKeySignature::GetKeyValue() const { return ReadField<uint16_t>(GetDataBlock(), 0); }

void MCKeySignature::SetKeyValue(uint16_t value) { WriteField<uint16_t>(Allocate(), 0, value); }

// Returns -1 for a non-standard key. Otherwise it returns the sharp count, or 0 for flat keys and
// for a key without accidentals.
int16_t MCKeySignature::CalcSharps() const {
  if (!IsStandard()) return -1;
  const int16_t accidentals = SignedAccidentals(GetKeyValue());
  return accidentals > 0 ? accidentals : int16_t{0};
}

// Mirrors CalcSharps: -1 for a non-standard key, the flat count as a positive number, 0 otherwise.
int16_t MCKeySignature::CalcFlats() const {
  if (!IsStandard()) return -1;
  const int16_t accidentals = SignedAccidentals(GetKeyValue());
  return accidentals < 0 ? static_cast<int16_t>(-accidentals) : int16_t{0};
}

int16_t MCKeySignature::CalcScaleRootIndex() const {
  if (!IsStandard()) return -1;
  const int16_t sharps = CalcSharps();
  const int16_t flats = CalcFlats();
  // Any mode byte other than 1 is read with the major table.
  const int16_t* tonics = (GetKeyValue() >> ModeShift) == MinorMode ? MinorTonics : MajorTonics;
  // Flat keys count down from the last entry: seven flats is index 7.
  const int index = flats != 0 ? 7 - flats % 7 : sharps % 7;
  // Two flats in major give index 7 - 2 = 5 and MajorTonics[5] = 1 (B). Seven sharps give index 0,
  // the same letter as no accidentals. Seven flats give index 7, which also holds that letter.
  return tonics[index];
}

// --- Measures ---

uint16_t MCMeasure::Word(size_t offset) const { return ReadField<uint16_t>(GetDataBlock(), offset); }

void MCMeasure::SetWord(size_t offset, uint16_t value) { WriteField<uint16_t>(Allocate(), offset, value); }

// Reads, changes and writes back the whole word, so the word's other bits are kept.
void MCMeasure::SetFlag(size_t offset, uint16_t mask, bool set) {
  uint16_t word = Word(offset);
  Set16BitFlag(&word, mask, set);
  SetWord(offset, word);
}

// Returns null while no record is loaded. The key object is created once from the record's key
// word, and later loads refresh that same object through TakeLoadedKey.
MCKeySignature* MCMeasure::GetKeySignature() {
  if (GetLoadedSize() <= 0) return nullptr;
  if (keySignature_ == nullptr) {
    keySignature_ = std::make_unique<MCKeySignature>(GetVersion());
    keySignature_->SetKeyValue(Word(KeySigOffset));
  }
  return keySignature_.get();
}

// Passes the load result through unchanged. On success, an existing key object takes the freshly
// loaded key word, so edits made to it before the load are dropped.
bool MCMeasure::TakeLoadedKey(bool loaded) {
  if (loaded && keySignature_ != nullptr) keySignature_->SetKeyValue(Word(KeySigOffset));
  return loaded;
}

// Runs before every save so the record carries the key object's value. Without a key object, the
// record's own key word is left as it is.
void MCMeasure::StoreKeyInRecord() {
  // A key signature left from an earlier load says nothing about a record
  // that did not load.
  if (keySignature_ != nullptr && GetLoadedSize() > 0) SetWord(KeySigOffset, keySignature_->GetKeyValue());
}

bool MCMeasure::Load(uint16_t item) { return TakeLoadedKey(__MCNoInciOther::Load(item)); }

bool MCMeasure::LoadNext() { return TakeLoadedKey(__MCNoInciOther::LoadNext()); }

// The key is written into the record before the base save, so it is part of what gets saved;
// SaveNew does the same.
bool MCMeasure::Save() {
  StoreKeyInRecord();
  return __MCNoInciOther::Save();
}

bool MCMeasure::SaveNew() {
  StoreKeyInRecord();
  return __MCNoInciOther::SaveNew();
}

// After the raw copy, the source's cached key, which may hold edits not yet written to its record,
// replaces the copied key word. This measure's key object, if any, then takes that word. A source
// of another type gets only the raw copy.
void MCMeasure::CloneMemoryFrom(const __MCBaseData* source) {
  FixedSizeRecord::CloneMemoryFrom(source);
  const auto* from = dynamic_cast<const MCMeasure*>(source);
  if (from == nullptr) return;
  if (from->keySignature_ != nullptr && from->GetLoadedSize() > 0) {
    SetWord(KeySigOffset, from->keySignature_->GetKeyValue());
  }
  TakeLoadedKey(true);
}

// States outside 0 to 2 are ignored. State 2 sets the aux bit and clears the me bit, state 1 does
// the reverse, and state 0 clears both.
void MCMeasure::SetKeySignatureDisplay(DISPLAY_STATES state) {
  if (state < DISPLAY_STATE_0 || state > DISPLAY_STATE_2) return;
  _SetAuxFlag(KeySignatureBits.auxflag, state == DISPLAY_STATE_2);
  _SetMeFlag(KeySignatureBits.meflag, state == DISPLAY_STATE_1);
}

MCMeasure::DISPLAY_STATES MCMeasure::GetKeySignatureDisplay() const {
  // The aux bit is tested first, so a record with both bits set reads as state 2.
  if ((Word(AuxFlagOffset) & KeySignatureBits.auxflag) != 0) return DISPLAY_STATE_2;
  if ((Word(MeFlagOffset) & KeySignatureBits.meflag) != 0) return DISPLAY_STATE_1;
  return DISPLAY_STATE_0;
}

// Uses the same scheme as the key-signature display, with the time-signature bits.
void MCMeasure::SetTimeSignatureDisplay(DISPLAY_STATES state) {
  if (state < DISPLAY_STATE_0 || state > DISPLAY_STATE_2) return;
  _SetAuxFlag(TimeSignatureBits.auxflag, state == DISPLAY_STATE_2);
  _SetMeFlag(TimeSignatureBits.meflag, state == DISPLAY_STATE_1);
}

MCMeasure::DISPLAY_STATES MCMeasure::GetTimeSignatureDisplay() const {
  if ((Word(AuxFlagOffset) & TimeSignatureBits.auxflag) != 0) return DISPLAY_STATE_2;
  if ((Word(MeFlagOffset) & TimeSignatureBits.meflag) != 0) return DISPLAY_STATE_1;
  return DISPLAY_STATE_0;
}

// The stored field is the style's own number. An unknown style gives mask 0 and false, and the
// callers then leave the word unchanged.
bool MCMeasure::_GetBarlineMask(BARLINE_STYLES style, uint16_t* mask) {
  const bool known = style >= BARLINE_STYLE_0 && style <= LastBarlineStyle;
  *mask = known ? static_cast<uint16_t>(style) : uint16_t{0};
  return known;
}

namespace {

// Clears bits 4 to 7 and puts the field there: word 0x0801 with field 2 gives 0x0821.
uint16_t WithBarline(uint16_t word, uint16_t field) {
  return static_cast<uint16_t>((word & ~BarlineField) | (field << BarlineShift));
}

// A stored field of 7 to 15 reads as style 0.
MCMeasure::BARLINE_STYLES BarlineOf(uint16_t word) {
  const int field = (word & BarlineField) >> BarlineShift;
  return field > LastBarlineStyle ? MCMeasure::BARLINE_STYLE_0 : static_cast<MCMeasure::BARLINE_STYLES>(field);
}

}  // namespace

// The right barline lives in the me flag word and the left one in the new flag word, in the same
// bit field.
void MCMeasure::SetBarline(BARLINE_STYLES style) {
  uint16_t field = 0;
  if (_GetBarlineMask(style, &field)) SetWord(MeFlagOffset, WithBarline(Word(MeFlagOffset), field));
}

void MCMeasure::SetLeftBarline(BARLINE_STYLES style) {
  uint16_t field = 0;
  if (_GetBarlineMask(style, &field)) SetWord(NewFlagOffset, WithBarline(Word(NewFlagOffset), field));
}

MCMeasure::BARLINE_STYLES MCMeasure::GetBarline() const { return BarlineOf(Word(MeFlagOffset)); }

MCMeasure::BARLINE_STYLES MCMeasure::GetLeftBarline() const { return BarlineOf(Word(NewFlagOffset)); }

// On host versions at or below the threshold, this call does nothing.
void MCMeasure::SetShowFullNames(bool show) {
  if (RunningMelvioVersion > LastVersionWithoutFullNames) _SetAuxFlag(ShowFullNamesBit, show);
}

// On older hosts this reads false, whatever the bit holds.
bool MCMeasure::GetShowFullNames() const {
  return RunningMelvioVersion > LastVersionWithoutFullNames && (Word(AuxFlagOffset) & ShowFullNamesBit) != 0;
}

// Mode 0 stores code 4, mode 1 code 0 and mode 2 code 6. The word's other bits are kept.
void MCMeasure::SetPositioningNotesMode(POSITIONING_MODES mode) {
  if (mode < POSITIONING_MODE_0 || mode > POSITIONING_MODE_2) return;
  const uint16_t word = Word(AuxFlagOffset);
  SetWord(AuxFlagOffset, static_cast<uint16_t>((word & ~PositioningField) | PositioningCodes[mode]));
}

// Any code other than 4 or 0 reads as mode 2, including 6 and codes no setter writes.
MCMeasure::POSITIONING_MODES MCMeasure::GetPositioningNotesMode() const {
  const uint16_t code = Word(AuxFlagOffset) & PositioningField;
  if (code == PositioningCodes[POSITIONING_MODE_0]) return POSITIONING_MODE_0;
  if (code == PositioningCodes[POSITIONING_MODE_1]) return POSITIONING_MODE_1;
  return POSITIONING_MODE_2;
}

// Empties the collection first, so a null region or a failed element creation leaves it empty.
// Every measure from the region's start to its end inclusive is loaded into one working measure,
// and a clone is added for each measure that loads. Measures that fail to load are skipped, so
// there can be fewer items than measures.
void MCMeasures::LoadRegion(const MCMusicRegion* region, uint32_t version) {
  _Empty();
  if (region == nullptr) return;
  // The unique_ptr frees the working measure on return; only its clones enter the collection.
  const std::unique_ptr<MCMeasure> working = _AdoptWorking(CreateElement(version));
  if (working == nullptr) return;
  const QREGION& measures = region->GetQuorinRegion();
  for (int32_t measure = measures.startMeasure; measure <= measures.endMeasure; ++measure) {
    if (working->Load(static_cast<uint16_t>(measure))) Add(working->CreateClone());
  }
}

// --- Measure-numbering regions ---

// A load keeps the block it finds, and the host's version may have changed
// since the last one: the block is pointed at the layout in use first, so
// that neither layout's record is read into the other's buffer.
bool MCMeasureNumberRegion::Load(uint16_t item) {
  Allocate();
  return __MCNoInciOther::Load(item);
}

// Asks the host for the next record first. A zero answer ends the walk without touching the block;
// otherwise, as in Load, the block is set to the layout in use before the data is read.
bool MCMeasureNumberRegion::LoadNext() {
  if (MX_NextQData(Tag(), MutableKey(), nullptr, 0, GetVersion()) == 0) return false;
  Allocate();
  return LoadDataBlock();
}

// Copies DataSize() bytes, this region's own size, from the source's buffer and marks them as
// loaded. A source of another type leaves this region unchanged.
void MCMeasureNumberRegion::CloneMemoryFrom(const __MCBaseData* source) {
  const auto* from = dynamic_cast<const MCMeasureNumberRegion*>(source);
  if (from == nullptr) return;
  const int32_t size = DataSize();
  std::memcpy(Allocate(), from->LayoutBuffer(), static_cast<size_t>(size));
  SetLoadedSize(size);
}

// Offsets come from Layout(), so these accessors work on whichever record layout is in use.
uint16_t MCMeasureNumberRegion::Word(size_t offset) const { return ReadField<uint16_t>(LayoutBuffer(), offset); }

void MCMeasureNumberRegion::SetWord(size_t offset, uint16_t value) {
  WriteField<uint16_t>(LayoutBuffer(), offset, value);
}

void MCMeasureNumberRegion::SetStartMeasure(int16_t measure) {
  SetWord(Layout().startMeasure, static_cast<uint16_t>(measure));
}

int16_t MCMeasureNumberRegion::GetStartMeasure() const { return static_cast<int16_t>(Word(Layout().startMeasure)); }

// The record keeps the measure after the last; the arithmetic is that of
// 16-bit words both ways, so every measure comes back as it was set.
void MCMeasureNumberRegion::SetEndMeasure(int16_t measure) {
  SetWord(Layout().endMeasure, static_cast<uint16_t>(measure + 1));
}

// A stored 11 reads back as 10. A stored 0 wraps to 0xFFFF and reads back as -1.
int16_t MCMeasureNumberRegion::GetEndMeasure() const {
  return static_cast<int16_t>(static_cast<uint16_t>(Word(Layout().endMeasure) - 1));
}

// The record keeps the number minus one, so start number 1 is stored as 0. GetStartNumber adds the
// one back with the same 16-bit wrap.
void MCMeasureNumberRegion::SetStartNumber(int16_t number) {
  SetWord(Layout().startNumber, static_cast<uint16_t>(number - 1));
}

int16_t MCMeasureNumberRegion::GetStartNumber() const {
  return static_cast<int16_t>(static_cast<uint16_t>(Word(Layout().startNumber) + 1));
}

// Returns a pointer into the record buffer rather than a copy; the text need not end with a zero
// inside its field.
const char* MCMeasureNumberRegion::GetPrefix() const {
  return reinterpret_cast<const char*>(LayoutBuffer() + Layout().prefix);
}

const char* MCMeasureNumberRegion::GetSuffix() const {
  return reinterpret_cast<const char*>(LayoutBuffer() + Layout().suffix);
}

// Both ends are inclusive; a region whose end is before its start contains no measure.
bool MCMeasureNumberRegion::ContainsMeasure(int16_t measure) const {
  return GetStartMeasure() <= measure && measure <= GetEndMeasure();
}

// Returns the index of the first region containing the measure, or -1 if there is none. The number
// is the start number plus the measure minus one: start number 10 and measure 7 give 16.
int32_t MCMeasureNumberRegions::CalcMeasureNumber(int16_t measure, char* text) const {
  for (int32_t index = 0; index < GetCount(); ++index) {
    const auto* region = dynamic_cast<const MCMeasureNumberRegion*>(GetItemAt(index));
    if (region == nullptr || !region->ContainsMeasure(measure)) continue;
    if (text != nullptr) {
      // The host's texts need not end within their fields: neither is read
      // past its own, and the suffix no further than the room callers leave.
      const MeasureNumberRegionLayout& layout = MeasureNumberRegionLayoutFor(RunningMelvioVersion);
      // The suffix field runs from its offset to the end of the layout, which may be shorter than
      // MeasureNumberSuffixSize.
      const size_t suffixField = static_cast<size_t>(layout.size) - layout.suffix;
      const int prefixLength = TextLength(region->GetPrefix(), MeasureNumberPrefixSize);
      const int suffixLength = TextLength(region->GetSuffix(), std::min(suffixField, MeasureNumberSuffixSize));
      // %.*s prints at most the given count, so each text stops at its measured length. snprintf
      // cuts the whole text at MeasureNumberTextSize and ends it with a zero.
      std::snprintf(text, MeasureNumberTextSize, "%.*s%d%.*s", prefixLength, region->GetPrefix(),
                    region->GetStartNumber() + measure - 1, suffixLength, region->GetSuffix());
    }
    return index;
  }
  return -1;
}
