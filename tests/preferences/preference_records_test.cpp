// Preference records requested through the record thunks, assembled from and
// spread over the emulated host's option records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "hostbridge/host_functions.h"
#include "hostbridge/preferences.h"
#include "tests/support/emulated_host.h"

namespace {

using melvio_emu::RecordBytes;
using melvio_emu::RecordKey;
using melvio_emu::RecordName;
using melvio_emu::RecordRefusal;
using melvio_emu::RecordRequest;
using Words = std::array<int16_t, 6>;
using Bytes = std::vector<uint8_t>;

// Structure tags used by several tests. From their mappings, the first has 43 rows over 96 bytes,
// the second 49 rows over 104 bytes, and the page format 22 rows over 48 bytes.
constexpr uint32_t CurvixPrefs = 0x70665353;
constexpr uint32_t MiscDocPrefs = 0x70664D53;
constexpr uint32_t PageFormatPrefs = 0x70665046;

// Every tag for which mapPrefStruct maps a structure. The round-trip tests run over all of them,
// resetting the host for each.
constexpr uint32_t StructureTags[] = {0x70665046, 0x70664558, 0x7066504C, 0x70665353, 0x70665042,
                                      0x70665250, 0x70664D53, 0x70665349, 0x70664450};

// Puts the first character in bits 8-15 and the second in bits 0-7, under the fixed high half
// 0x6F74. Casting through uint8_t stops a negative char from sign-extending into the upper bytes.
constexpr uint32_t OptionTag(char first, char second) {
  return 0x6F740000u | static_cast<uint32_t>(static_cast<uint8_t>(first)) << 8 | static_cast<uint8_t>(second);
}

// The option records' rows of a structure, copied: the table's own done
// marks change with every request.
struct Row {
  // The option record's tag, built by OptionTag from the row's two characters.
  uint32_t tag;
  RecordKey key;
  int16_t offset;
  // Index of the first of the record's six 16-bit words that the field occupies. A four-byte field
  // takes this word and the next.
  int16_t word;
  int16_t size;
  MAP_ARRAY_CONVERSION conversion;
};

// A first number of 0 in the table becomes -2 in the record key, which is why the tests address
// these records with RecordKey::Numbers(-2). A tag without a structure yields an empty vector.
std::vector<Row> RowsOf(uint32_t tag) {
  PREFERENCE_LOCATION_MAPRECORD* rows = nullptr;
  int16_t count = 0;
  if (!mapPrefStruct(tag, 0, &rows, &count)) return {};
  std::vector<Row> copies;
  for (int16_t i = 0; i < count; ++i) {
    const PREFERENCE_LOCATION_MAPRECORD& row = rows[i];
    copies.push_back({OptionTag(static_cast<char>(row.tagCharacters[0]), static_cast<char>(row.tagCharacters[1])),
                      RecordKey::Numbers(row.firstNumber == 0 ? int16_t{-2} : row.firstNumber, row.secondNumber),
                      row.offset, row.word, row.size, row.conversion});
  }
  return copies;
}

// The six words in native byte order, 12 bytes, as the store holds a record.
RecordBytes BytesOf(const Words& words) {
  RecordBytes bytes(sizeof words);
  std::memcpy(bytes.data(), words.data(), sizeof words);
  return bytes;
}

// memcpy reads a field at any offset, aligned or not, in native byte order. The offset plus the
// value's size must lie within the buffer.
template <typename Value>
Value FieldAt(const Bytes& buffer, int32_t offset) {
  Value value;
  std::memcpy(&value, buffer.data() + offset, sizeof value);
  return value;
}

template <typename Value>
void SetField(Bytes& buffer, int32_t offset, Value value) {
  std::memcpy(buffer.data() + offset, &value, sizeof value);
}

class PreferenceRecordsTest : public EmulatedHostTest {
 protected:
  // The emulated host's record store. It also logs each request's function, tag, key, size and
  // version for the tests to inspect.
  static melvio_emu::RecordStore& store() { return host().Records(); }

  static void PutOption(uint32_t tag, const RecordKey& key, const Words& words) {
    store().PutRecord(tag, key, BytesOf(words));
  }

  // A missing or wrongly sized record fails the test, but the function still returns words (zeros
  // when missing) so the caller's comparisons can run.
  static Words StoredOption(uint32_t tag, const RecordKey& key) {
    Words words{};
    const RecordBytes* bytes = store().FindRecord(tag, key);
    EXPECT_NE(bytes, nullptr);
    if (bytes == nullptr) return words;
    EXPECT_EQ(bytes->size(), sizeof words);
    std::memcpy(words.data(), bytes->data(), std::min(bytes->size(), sizeof words));
    return words;
  }

  // Every option record the structure maps, with words that a load and an
  // unchanged save keep as they are: small numbers, and 0 or 1 where a field
  // is the word's negation.
  static void StockOptionRecords(uint32_t prefsTag) {
    const std::vector<Row> rows = RowsOf(prefsTag);
    std::map<RecordName, Words> records;
    for (const Row& row : rows) {
      // try_emplace zero-fills a new record. A record already seeded by an earlier row is skipped,
      // so each record is seeded once.
      auto [entry, added] = records.try_emplace(RecordName{row.tag, row.key});
      if (!added) continue;
      // The n-th record gets words 3n to 3n+5, so records differ and small positive values survive
      // every conversion.
      const auto seed = static_cast<int16_t>(3 * records.size());
      for (int16_t word = 0; word < 6; ++word) entry->second[static_cast<size_t>(word)] = seed + word;
    }
    // A negated field turns any nonzero word into 0. Reducing its word to 0 or 1 makes the
    // load-then-save round trip reproduce the stored word.
    for (const Row& row : rows) {
      if (row.conversion == MAP_CONVERSION_NOT) records[{row.tag, row.key}][static_cast<size_t>(row.word)] %= 2;
    }
    for (const auto& [name, words] : records) PutOption(name.tag, name.key, words);
  }

  // The first number becomes the 8-byte key. A null buffer asks only for the size, which the thunk
  // writes into *size.
  static int16_t Load(uint32_t prefsTag, int16_t firstNumber, void* buffer, int32_t* size) {
    uint8_t key[8];
    RecordKey::Numbers(firstNumber).CopyTo(key);
    return MX_LoadQData(prefsTag, key, buffer, size, TargetMelvioVersion);
  }

  static int16_t Save(uint32_t prefsTag, int16_t firstNumber, Bytes& buffer, int32_t size) {
    uint8_t key[8];
    RecordKey::Numbers(firstNumber).CopyTo(key);
    return MX_SaveQData(prefsTag, key, buffer.data(), size, TargetMelvioVersion);
  }

  // A whole structure, or an array record of the given byte count.
  static Bytes LoadPrefs(uint32_t prefsTag, int16_t firstNumber = 0, int32_t bytes = 0) {
    // When no byte count is given, the structure's size is asked for first. The 0xEE fill makes
    // any byte the load leaves unwritten visible in comparisons.
    if (bytes == 0) Load(prefsTag, firstNumber, nullptr, &bytes);
    Bytes buffer(static_cast<size_t>(bytes), 0xEE);
    int32_t size = bytes;
    EXPECT_EQ(Load(prefsTag, firstNumber, buffer.data(), &size), 1);
    EXPECT_EQ(size, bytes);
    return buffer;
  }

  // Takes the bytes by value because Save needs a writable buffer, leaving the caller's copy
  // untouched.
  static int16_t SavePrefs(uint32_t prefsTag, Bytes buffer, int16_t firstNumber = 0) {
    return Save(prefsTag, firstNumber, buffer, static_cast<int32_t>(buffer.size()));
  }

  // Keeps only MX_SaveQData requests whose tag has the high half 0x6F74, as OptionTag builds.
  // Requests under the structure tag itself are dropped.
  static std::vector<RecordRequest> OptionSaves() {
    std::vector<RecordRequest> saves;
    for (const RecordRequest& request : store().Requests()) {
      if (request.function == "MX_SaveQData" && (request.tag >> 16) == 0x6F74) saves.push_back(request);
    }
    return saves;
  }
};

// 132 is 11 whole records of 12 bytes, and first number 128 selects a single record. No store
// request at all proves that sizes come from the mappings alone.
TEST_F(PreferenceRecordsTest, SizeQueriesAreAnsweredFromTheMappings) {
  struct Case {
    uint32_t tag;
    int16_t firstNumber;
    int32_t size;
  };
  for (const Case& c : {Case{CurvixPrefs, 0, 96}, Case{PageFormatPrefs, 0, 48}, Case{PageFormatPrefs, 1, 48},
                        Case{MiscDocPrefs, 3, 104}, Case{0x70664747, 0, 132}, Case{0x7066534E, 128, 12}}) {
    SCOPED_TRACE(testing::Message() << std::hex << "tag 0x" << c.tag << std::dec << ", first number " << c.firstNumber);
    int32_t size = -1;
    EXPECT_EQ(Load(c.tag, c.firstNumber, nullptr, &size), 1);
    EXPECT_EQ(size, c.size);
  }
  EXPECT_THAT(store().Requests(), testing::IsEmpty()) << "no option record is needed for a size";

  // Outside its range the tag is the host's own.
  for (int16_t firstNumber : {int16_t{0}, int16_t{129}}) {
    // First numbers 0 and 129 lie outside the mapped range. The request then reaches the store
    // under the caller's own tag and key, and nothing is stored there, so the load returns 0.
    store().ClearRequests();
    int32_t size = -1;
    EXPECT_EQ(Load(0x7066534E, firstNumber, nullptr, &size), 0);
    ASSERT_EQ(store().Requests().size(), 1u);
    EXPECT_EQ(store().Requests()[0].tag, 0x7066534Eu);
    EXPECT_EQ(store().Requests()[0].key, RecordKey::Numbers(firstNumber));
  }
}

TEST_F(PreferenceRecordsTest, StructureFieldsComeFromTheirWords) {
  StockOptionRecords(PageFormatPrefs);
  const RecordKey zero = RecordKey::Numbers(-2);
  // Words 0 and 1 form the field at offset 0. -32768 is taken unsigned as 0x8000, giving
  // 0x00018000.
  PutOption(OptionTag('1', '4'), zero, {0x0001, -32768, 7, 8, 9, 10});  // four bytes, high half first
  PutOption(OptionTag('1', '7'), zero, {1, 2, 3, 4, 5, 6});             // words 3 and 2 are swapped in the structure
  const Bytes page = LoadPrefs(PageFormatPrefs);

  EXPECT_EQ(FieldAt<int32_t>(page, 0), 0x00018000);
  EXPECT_EQ(FieldAt<int16_t>(page, 26), 1);
  EXPECT_EQ(FieldAt<int16_t>(page, 28), 2);
  EXPECT_EQ(FieldAt<int16_t>(page, 30), 4);
  EXPECT_EQ(FieldAt<int16_t>(page, 32), 3);
  // Each request the load made is for a whole 12-byte record at the target version.
  for (const RecordRequest& request : store().Requests()) {
    EXPECT_EQ(request.size, 12);
    EXPECT_EQ(request.version, TargetMelvioVersion);
  }
}

// Every structure: what is saved loads back unchanged, each option record is
// written at most once, and the words no field maps keep their values.
TEST_F(PreferenceRecordsTest, StructuresRoundTripThroughTheirOptionRecords) {
  for (uint32_t prefsTag : StructureTags) {
    SCOPED_TRACE(testing::Message() << std::hex << "tag 0x" << prefsTag);
    host().Reset();
    StockOptionRecords(prefsTag);
    const melvio_emu::RecordSnapshot before = store().Snapshot();
    const std::vector<Row> rows = RowsOf(prefsTag);

    // Every field gets a value derived from its offset, so a field saved to the wrong word would
    // load back wrong.
    Bytes saved = LoadPrefs(prefsTag);
    for (const Row& row : rows) {
      switch (row.conversion) {
        case MAP_CONVERSION_HIGH_LOW:
          // Both halves have a high bit set, which checks that neither half is sign-mangled when
          // split.
          SetField(saved, row.offset, static_cast<int32_t>(0x80018000u + static_cast<uint32_t>(row.offset)));
          break;
        case MAP_CONVERSION_NOT:
          // The loaded field is 0 or 1 (see StockOptionRecords), so this always flips it.
          SetField(saved, row.offset, static_cast<int16_t>(1 - FieldAt<int16_t>(saved, row.offset)));
          break;
        case MAP_CONVERSION_LOW_BYTE:
          // Offsets reach at most 104, so 128 + offset stays within 128-232. That is an unsigned
          // byte above 127, which tests the low-byte conversion.
          SetField(saved, row.offset, static_cast<int16_t>(128 + row.offset));
          break;
        default:
          SetField(saved, row.offset, static_cast<int16_t>(-1000 - row.offset));
          break;
      }
    }
    store().ClearRequests();
    EXPECT_EQ(SavePrefs(prefsTag, saved), 1);

    // A record holding several changed fields must still be written only once. The record count
    // must match the stocked count because every field changed.
    std::map<RecordName, int> savesOf;
    for (const RecordRequest& request : OptionSaves()) ++savesOf[{request.tag, request.key}];
    for (const auto& [name, saves] : savesOf) EXPECT_EQ(saves, 1) << std::hex << name.tag;
    EXPECT_EQ(savesOf.size(), before.size()) << "every record had a changed field";

    EXPECT_EQ(LoadPrefs(prefsTag), saved);

    // Marks each word some field covers. The remaining words must keep their stocked values, which
    // shows a save merges fields into the loaded record rather than rebuilding it.
    std::map<RecordName, std::array<bool, 6>> mapped;
    for (const Row& row : rows) {
      for (int16_t word = row.word; word < row.word + row.size / 2; ++word) {
        mapped[{row.tag, row.key}][static_cast<size_t>(word)] = true;
      }
    }
    for (const auto& [name, bytes] : before) {
      const Words after = StoredOption(name.tag, name.key);
      Words original{};
      std::memcpy(original.data(), bytes.data(), sizeof original);
      for (size_t word = 0; word < 6; ++word) {
        if (!mapped[name][word]) {
          EXPECT_EQ(after[word], original[word]) << std::hex << name.tag << " word " << word;
        }
      }
    }
  }
}

TEST_F(PreferenceRecordsTest, UnchangedStructureWritesNothing) {
  for (uint32_t prefsTag : StructureTags) {
    SCOPED_TRACE(testing::Message() << std::hex << "tag 0x" << prefsTag);
    host().Reset();
    StockOptionRecords(prefsTag);
    const Bytes loaded = LoadPrefs(prefsTag);
    store().ClearRequests();
    EXPECT_EQ(SavePrefs(prefsTag, loaded), 1);
    EXPECT_THAT(OptionSaves(), testing::IsEmpty());
    // Even with nothing written, the save read the records to compare them with the buffer.
    EXPECT_THAT(store().Requests(), testing::Not(testing::IsEmpty())) << "the records were read to compare";
  }
}

// MiscDoc's fields at 52 and 54 are the low bytes of words 4 and 5 of record
// 19, and its field at 12 is the negation of word 1 of record 36.
TEST_F(PreferenceRecordsTest, LowByteFieldsAreUnsignedAndStoredSignExtended) {
  StockOptionRecords(MiscDocPrefs);
  const uint32_t record19 = OptionTag('1', '9');
  const RecordKey zero = RecordKey::Numbers(-2);
  // -56 is 0xFFC8, whose low byte is 0xC8, which is 200.
  PutOption(record19, zero, {1, 2, 3, 4, -56, 200});

  Bytes misc = LoadPrefs(MiscDocPrefs);
  EXPECT_EQ(FieldAt<int16_t>(misc, 52), 200);
  EXPECT_EQ(FieldAt<int16_t>(misc, 54), 200);

  // -56 already stands for 200; the word holding 200 is rewritten.
  store().ClearRequests();
  EXPECT_EQ(SavePrefs(MiscDocPrefs, misc), 1);
  ASSERT_EQ(OptionSaves().size(), 1u);
  EXPECT_EQ(OptionSaves()[0].tag, record19);
  EXPECT_EQ(StoredOption(record19, zero), (Words{1, 2, 3, 4, -56, -56}));

  // Both words now hold -56, so a second save of the same buffer writes nothing.
  store().ClearRequests();
  EXPECT_EQ(SavePrefs(MiscDocPrefs, misc), 1);
  EXPECT_THAT(OptionSaves(), testing::IsEmpty());

  // The low byte of 0x1FF is 0xFF. It is stored sign-extended as -1 and loads back as 255.
  SetField<int16_t>(misc, 52, 0x1FF);  // only the low byte is kept
  EXPECT_EQ(SavePrefs(MiscDocPrefs, misc), 1);
  EXPECT_EQ(StoredOption(record19, zero), (Words{1, 2, 3, 4, -1, -56}));
  EXPECT_EQ(FieldAt<int16_t>(LoadPrefs(MiscDocPrefs), 52), 255);
}

TEST_F(PreferenceRecordsTest, NegatedFieldsInvertTheirWord) {
  const uint32_t record36 = OptionTag('3', '6');
  const RecordKey zero = RecordKey::Numbers(-2);
  struct Case {
    int16_t storedWord;
    int16_t field;
  };
  // Any nonzero stored word, including 7 and -1, loads as 0, and only 0 loads as 1.
  for (const Case& c : {Case{0, 1}, Case{1, 0}, Case{7, 0}, Case{-1, 0}}) {
    SCOPED_TRACE(testing::Message() << "word " << c.storedWord);
    host().Reset();
    StockOptionRecords(MiscDocPrefs);
    PutOption(record36, zero, {10, c.storedWord, 12, 13, 14, 15});
    EXPECT_EQ(FieldAt<int16_t>(LoadPrefs(MiscDocPrefs), 12), c.field);
  }
  // Saving field 0 stores 1, and any nonzero field (1 or 5) stores 0.
  for (const Case& c : {Case{1, 0}, Case{0, 1}, Case{0, 5}}) {
    SCOPED_TRACE(testing::Message() << "field " << c.field);
    host().Reset();
    StockOptionRecords(MiscDocPrefs);
    Bytes misc = LoadPrefs(MiscDocPrefs);
    SetField(misc, 12, c.field);
    EXPECT_EQ(SavePrefs(MiscDocPrefs, misc), 1);
    EXPECT_EQ(StoredOption(record36, zero)[1], c.storedWord);
  }
}

TEST_F(PreferenceRecordsTest, FieldsOfOneOptionRecordAreSavedTogether) {
  StockOptionRecords(CurvixPrefs);
  const uint32_t recordFI = OptionTag('F', 'I');
  // Curvix's fields at 12, 16 and 20 all live in this record, under key (12, 0).
  const RecordKey key = RecordKey::Numbers(12, 0);
  PutOption(recordFI, key, {1, 2, 3, 4, 5, 6});

  Bytes curvix = LoadPrefs(CurvixPrefs);
  SetField<int16_t>(curvix, 12, -7);
  SetField<int32_t>(curvix, 16, 0x00098001);
  SetField<int32_t>(curvix, 20, -2);
  store().ClearRequests();
  EXPECT_EQ(SavePrefs(CurvixPrefs, curvix), 1);

  const std::vector<RecordRequest> saves = OptionSaves();
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].tag, recordFI);
  EXPECT_EQ(saves[0].key, key);
  EXPECT_EQ(saves[0].size, 12);
  EXPECT_EQ(saves[0].version, TargetMelvioVersion);
  // 0x00098001 splits high half first into 9 and 0x8001, which is -32767. -2 splits into 0xFFFF
  // and 0xFFFE, which are -1 and -2. Offset 12 lands in word 4, and word 5 keeps its stocked 6.
  EXPECT_EQ(StoredOption(recordFI, key), (Words{9, -32767, -1, -2, -7, 6}));
}

// An option record that does not load reads as zeros and is never written
// back: a save would replace its unknown words.
TEST_F(PreferenceRecordsTest, UnloadableOptionRecordIsNeitherGuessedNorOverwritten) {
  const uint32_t record36 = OptionTag('3', '6');  // fields 0, 8, 10 and 12 (negated) of MiscDoc
  const uint32_t record03 = OptionTag('0', '3');  // fields 2 and 4
  const RecordKey zero = RecordKey::Numbers(-2);
  enum class Trouble { Refused, FilledButRefused, Missing };
  // Three cases: the store refuses the load, fills the buffer and then reports failure, or has no
  // record at all.
  for (Trouble trouble : {Trouble::Refused, Trouble::FilledButRefused, Trouble::Missing}) {
    SCOPED_TRACE(testing::Message() << "case " << static_cast<int>(trouble));
    host().Reset();
    StockOptionRecords(MiscDocPrefs);
    PutOption(record36, zero, {21, 0, 23, 24, 25, 26});  // word 1 of 0 would read as 1
    switch (trouble) {
      case Trouble::Refused:
        store().Refuse("MX_LoadQData", record36);
        break;
      case Trouble::FilledButRefused:
        store().Refuse("MX_LoadQData", record36, RecordRefusal::DoneButFailed);
        break;
      case Trouble::Missing:
        store().EraseRecord(record36, zero);
        break;
    }
    const melvio_emu::RecordSnapshot before = store().Snapshot();

    Bytes misc = LoadPrefs(MiscDocPrefs);
    // Field 12 reads 0 although a stored word of 0 would negate to 1. An unloaded record yields
    // zeros without any conversion applied.
    for (int32_t offset : {0, 8, 10, 12}) EXPECT_EQ(FieldAt<int16_t>(misc, offset), 0) << "offset " << offset;
    EXPECT_EQ(FieldAt<int16_t>(misc, 2), StoredOption(record03, zero)[4]);

    // Offsets 2 and 4 live in record 03, so their values 3 and 5 must still be stored. The failure
    // of record 36 does not stop the save of other records.
    for (int32_t offset : {0, 2, 4, 8, 10, 12}) SetField<int16_t>(misc, offset, static_cast<int16_t>(offset + 1));
    store().ClearRequests();
    EXPECT_EQ(SavePrefs(MiscDocPrefs, misc), 0) << "not every field was stored";

    for (const RecordRequest& request : OptionSaves()) EXPECT_NE(request.tag, record36);
    const RecordBytes* stored36 = store().FindRecord(record36, zero);
    // A missing record stays missing, and a refused one keeps the bytes it had before the save.
    const auto old36 = before.find({record36, zero});
    if (old36 == before.end()) {
      EXPECT_EQ(stored36, nullptr);
    } else {
      ASSERT_NE(stored36, nullptr);
      EXPECT_EQ(*stored36, old36->second);
    }
    const Words after03 = StoredOption(record03, zero);
    EXPECT_EQ(after03[4], 3);
    EXPECT_EQ(after03[5], 5);
  }
}

TEST_F(PreferenceRecordsTest, StructureSaveNeedsABufferOfTwiceTheRowCount) {
  StockOptionRecords(PageFormatPrefs);  // 22 rows
  Bytes page = LoadPrefs(PageFormatPrefs);
  SetField<int16_t>(page, 8, 999);
  store().ClearRequests();

  // 22 rows need 44 bytes, so a count of 43 is refused. A null buffer is refused too, and neither
  // refusal touches the store.
  EXPECT_EQ(Save(PageFormatPrefs, 0, page, 43), 0);
  uint8_t key[8] = {};
  EXPECT_EQ(MX_SaveQData(PageFormatPrefs, key, nullptr, 48, TargetMelvioVersion), 0);
  EXPECT_THAT(store().Requests(), testing::IsEmpty());

  // 44 is accepted although the structure spans 48 bytes. The field at offset 8 lies inside the
  // count and lands in word 2 of record 39.
  EXPECT_EQ(Save(PageFormatPrefs, 0, page, 44), 1);
  EXPECT_EQ(StoredOption(OptionTag('3', '9'), RecordKey::Numbers(-2))[2], 999);
}

// A count below the structure's size is the room the caller's buffer has: a
// load leaves the fields past it unwritten (a four-byte field that would
// straddle it too), a save leaves their option words as they are (the load
// was found by fuzzing).
TEST_F(PreferenceRecordsTest, FieldsPastTheCallersCountAreNeitherWrittenNorRead) {
  StockOptionRecords(CurvixPrefs);  // 96 bytes in 43 rows; 72 is a four-byte field, 88 to 95 record 97 (-2, 1)
  const Bytes whole = LoadPrefs(CurvixPrefs);
  for (const int32_t count : {74, 88}) {
    SCOPED_TRACE(count);
    Bytes buffer(whole.size(), 0xEE);
    int32_t size = count;
    EXPECT_EQ(Load(CurvixPrefs, 0, buffer.data(), &size), 1);
    // The size reported back is the structure's full 96 bytes, whatever count was passed.
    EXPECT_EQ(size, 96);
    // With a count of 74, the four-byte field at 72 would straddle the limit, so writing stops at
    // 72.
    const int32_t written = count == 74 ? 72 : 88;
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + written, whole.begin()));
    EXPECT_TRUE(std::all_of(buffer.begin() + written, buffer.end(), [](uint8_t byte) { return byte == 0xEE; }));
  }

  Bytes changed = whole;
  for (int32_t offset = 86; offset < 96; offset += 2) SetField<int16_t>(changed, offset, 999);
  store().ClearRequests();
  // Offsets 88-94 lie past the count, so record 97 is never saved. Only offset 86 changes on
  // reload.
  EXPECT_EQ(Save(CurvixPrefs, 0, changed, 88), 1);
  EXPECT_EQ(StoredOption(OptionTag('5', '0'), RecordKey::Numbers(-2))[3], 999) << "offset 86 lies within the count";
  for (const RecordRequest& save : OptionSaves()) EXPECT_NE(save.tag, OptionTag('9', '7'));
  EXPECT_EQ(LoadPrefs(CurvixPrefs), [&] {
    Bytes expected = whole;
    SetField<int16_t>(expected, 86, 999);
    return expected;
  }());
}

// Page-format preferences with first number 1: option records 77 (-2, 0) to
// (-2, 3), end to end.
TEST_F(PreferenceRecordsTest, ArraysAreRunsOfWholeOptionRecords) {
  const uint32_t record77 = OptionTag('7', '7');
  // Each record differs in words 0 and 5, so a record in the wrong slot would show. The record at
  // (-2, 4) lies past the four-record run and must stay untouched.
  const auto runRecord = [](int16_t i) { return Words{i, 1, 2, 3, 4, static_cast<int16_t>(-i)}; };
  const Words pastTheRun{9, 9, 9, 9, 9, 9};
  const auto stock = [&] {
    for (int16_t i = 0; i < 4; ++i) PutOption(record77, RecordKey::Numbers(-2, i), runRecord(i));
    PutOption(record77, RecordKey::Numbers(-2, 4), pastTheRun);
  };

  // The host fills the scratch record, then reports a failure.
  stock();
  store().Refuse("MX_LoadQData", record77, RecordRefusal::DoneButFailed);
  EXPECT_EQ(LoadPrefs(PageFormatPrefs, 1, 48), Bytes(48, 0)) << "refused records read as zeros";

  host().Reset();
  stock();
  // The missing record's 12 bytes read as zeros, and the records around it keep their places.
  store().EraseRecord(record77, RecordKey::Numbers(-2, 2));
  Bytes expected;
  for (const Words& words : {runRecord(0), runRecord(1), Words{}, runRecord(3)}) {
    const RecordBytes bytes = BytesOf(words);
    expected.insert(expected.end(), bytes.begin(), bytes.end());
  }
  EXPECT_EQ(LoadPrefs(PageFormatPrefs, 1, 48), expected) << "a missing record reads as zeros";

  // 47 bytes cannot hold the four records, so the load returns 0 and leaves the buffer as filled.
  int32_t tooSmall = 47;
  Bytes untouched(48, 0xEE);
  EXPECT_EQ(Load(PageFormatPrefs, 1, untouched.data(), &tooSmall), 0);
  EXPECT_EQ(untouched, Bytes(48, 0xEE));

  // A save writes every record whole, from the caller's bytes.
  Bytes saved(48);
  for (size_t i = 0; i < saved.size(); ++i) saved[i] = static_cast<uint8_t>(200 + i);
  store().ClearRequests();
  // A count one byte short is refused before anything is written. The full save writes the four
  // records in key order, each from its 12-byte slice of the buffer.
  EXPECT_EQ(Save(PageFormatPrefs, 1, saved, 47), 0);
  EXPECT_EQ(Save(PageFormatPrefs, 1, saved, 48), 1);
  const std::vector<RecordRequest> saves = OptionSaves();
  ASSERT_EQ(saves.size(), 4u);
  for (int16_t i = 0; i < 4; ++i) {
    EXPECT_EQ(saves[static_cast<size_t>(i)].key, RecordKey::Numbers(-2, i));
    const RecordBytes* stored = store().FindRecord(record77, RecordKey::Numbers(-2, i));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(*stored, Bytes(saved.begin() + 12 * i, saved.begin() + 12 * (i + 1)));
  }
  EXPECT_EQ(StoredOption(record77, RecordKey::Numbers(-2, 4)), pastTheRun);
}

TEST_F(PreferenceRecordsTest, ArrayRunStartsAtTheRequestedNumber) {
  const uint32_t record40 = OptionTag('4', '0');
  PutOption(record40, RecordKey::Numbers(-2, 127), {1, 2, 3, 4, 5, 6});
  // For this tag, first number n maps to the record at (-2, n - 1), so 128 reads the record at
  // (-2, 127).
  EXPECT_EQ(LoadPrefs(0x7066534E, 128, 12), BytesOf({1, 2, 3, 4, 5, 6}));

  const RecordBytes saved = BytesOf({6, 5, 4, 3, 2, 1});
  // First number 5 saves to (-2, 4).
  EXPECT_EQ(SavePrefs(0x7066534E, saved, 5), 1);
  ASSERT_NE(store().FindRecord(record40, RecordKey::Numbers(-2, 4)), nullptr);
  EXPECT_EQ(*store().FindRecord(record40, RecordKey::Numbers(-2, 4)), saved);
}

}  // namespace
