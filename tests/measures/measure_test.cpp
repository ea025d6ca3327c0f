// Measures: the flag words behind their display states, barlines, staff names
// and note positioning, saved back with every other byte as the host had it;
// the key signature a measure owns; and the measures of a region.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "emulator/melvio_emulator.h"
#include "framework/score.h"
#include "tests/framework_records/record_fixture.h"
#include "tests/support/emulated_host.h"

namespace {

using melvio_emu::MeasureTag;
using melvio_emu::RecordBytes;
using melvio_emu::RecordKey;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr uint32_t FullNamesVersion = 0x10000000;

// Builds a measure record that is all zero except the three flag words, so each case controls only
// the bits under test.
QMEASURE Flags(uint16_t auxflag, uint16_t meflag, uint16_t newflag) {
  QMEASURE record{};
  record.auxflag = auxflag;
  record.meflag = meflag;
  record.newflag = newflag;
  return record;
}

// Copies the whole object byte for byte, so a comparison checks every field of the record and not
// just the flag words.
RecordBytes BytesOf(const QMEASURE& record) {
  const auto* first = reinterpret_cast<const uint8_t*>(&record);
  return RecordBytes(first, first + sizeof record);
}

// The value of a key named as a musician names it.
uint16_t Key(const char* name) { return melvio_emu::KeyValue(name).value_or(0xFFFF); }

// A score of 8 measures on two staves.
class MeasureTest : public EmulatedHostTest {
 protected:
  // Each test starts with an 8-measure document on staves 1 and 2. Tests that load measure 9 or 12
  // rely on this count to get a failed load.
  void SetUp() override {
    EmulatedHostTest::SetUp();
    host().OpenDocument({.staves = {1, 2}, .measureCount = 8});
  }

  static melvio_emu::ScoreLayout& layout() { return host().Layout(); }

  // Measure 1 made of record, loaded.
  static std::unique_ptr<MCMeasure> LoadedAs(const QMEASURE& record) {
    // Overwrites the host's measure 1 with the record, then loads a fresh object from it, so each
    // loop turn reuses measure 1. EXPECT is used because ASSERT cannot return from a function that
    // returns a value.
    layout().PutMeasure(1, record);
    auto measure = std::make_unique<MCMeasure>(TargetMelvioVersion);
    EXPECT_TRUE(measure->Load(1));
    return measure;
  }

  // The host's record of measure 1 after the measure was saved.
  static QMEASURE Saved(MCMeasure& measure) {
    // Saves, then reads measure 1 back from the host. If the measure is missing, value_or gives a
    // zeroed record, so the later checks fail instead of reading nothing.
    EXPECT_TRUE(measure.Save());
    return layout().Measure(1).value_or(QMEASURE{});
  }
};

using Display = MCMeasure::DISPLAY_STATES;
using Barline = MCMeasure::BARLINE_STYLES;
using Positioning = MCMeasure::POSITIONING_MODES;

// Each state written over both flag bits clear and both set: the two bits of
// the state are written, no other bit changes, and an unknown state changes
// nothing.
TEST_F(MeasureTest, DisplayStatesAreWrittenAsTwoFlagBits) {
  using Setter = void (MCMeasure::*)(Display);
  // Member-function pointers let one table drive both the key setter and the time setter.
  const Setter key = &MCMeasure::SetKeySignatureDisplay;
  const Setter time = &MCMeasure::SetTimeSignatureDisplay;
  // State 1 sets one meflag bit (key 0x0800, time 0x0400), state 2 sets one auxflag bit (key
  // 0x0020, time 0x0010), and state 0 clears both. For example, key state 0 over 0xFFFF/0xFFFF
  // gives auxflag 0xFFDF and meflag 0xF7FF.
  const struct {
    const char* what;
    Setter set;
    int state;
    uint16_t auxBefore, meBefore;
    uint16_t auxAfter, meAfter;
  } cases[] = {
      {"key", key, 0, 0x0000, 0x0000, 0x0000, 0x0000}, {"key", key, 1, 0x0000, 0x0000, 0x0000, 0x0800},
      {"key", key, 2, 0x0000, 0x0000, 0x0020, 0x0000}, {"key", key, 0, 0xFFFF, 0xFFFF, 0xFFDF, 0xF7FF},
      {"key", key, 1, 0xFFFF, 0xFFFF, 0xFFDF, 0xFFFF}, {"key", key, 2, 0xFFFF, 0xFFFF, 0xFFFF, 0xF7FF},
      {"key", key, 3, 0x0020, 0x0800, 0x0020, 0x0800}, {"key", key, -1, 0x0000, 0x0800, 0x0000, 0x0800},
      {"time", time, 0, 0xFFFF, 0xFFFF, 0xFFEF, 0xFBFF}, {"time", time, 1, 0x0000, 0x0000, 0x0000, 0x0400},
      {"time", time, 2, 0x0000, 0x0000, 0x0010, 0x0000}, {"time", time, 1, 0xFFFF, 0xFFFF, 0xFFEF, 0xFFFF},
      {"time", time, 2, 0xFFFF, 0xFFFF, 0xFFFF, 0xFBFF}, {"time", time, 3, 0x0010, 0x0400, 0x0010, 0x0400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << " state " << c.state << " over 0x" << std::hex << c.auxBefore
                                    << "/0x" << c.meBefore);
    // newflag starts at 0x1234, so a setter that strayed into the third word would show.
    const auto measure = LoadedAs(Flags(c.auxBefore, c.meBefore, 0x1234));
    (measure.get()->*c.set)(static_cast<Display>(c.state));
    const QMEASURE saved = Saved(*measure);
    EXPECT_EQ(saved.auxflag, c.auxAfter);
    EXPECT_EQ(saved.meflag, c.meAfter);
    EXPECT_EQ(saved.newflag, 0x1234);
  }
}

// The auxflag bit (state 2) wins over the meflag bit (state 1); the other bits
// of both words play no part.
TEST_F(MeasureTest, DisplayStatesAreReadFromTheirFlagBits) {
  // 0xFFCF/0xF3FF sets every bit except the four state bits and reads 0/0. 0x0C00 sets both meflag
  // bits and reads 1/1.
  const struct {
    uint16_t auxflag, meflag;
    int key, time;
  } cases[] = {
      {0x0000, 0x0000, 0, 0}, {0x0020, 0x0000, 2, 0}, {0x0000, 0x0800, 1, 0}, {0x0020, 0x0800, 2, 0},
      {0x0010, 0x0000, 0, 2}, {0x0000, 0x0400, 0, 1}, {0x0010, 0x0400, 0, 2}, {0xFFCF, 0xF3FF, 0, 0},
      {0xFFFF, 0xFFFF, 2, 2}, {0x0000, 0x0C00, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "auxflag 0x" << c.auxflag << ", meflag 0x" << c.meflag);
    const auto measure = LoadedAs(Flags(c.auxflag, c.meflag, 0));
    EXPECT_EQ(measure->GetKeySignatureDisplay(), c.key);
    EXPECT_EQ(measure->GetTimeSignatureDisplay(), c.time);
  }
}

// State 1 has to clear the auxflag bit that state 2 set. Otherwise the read would still give 2,
// because the auxflag bit wins.
TEST_F(MeasureTest, KeySignatureDisplayTwoThenOne) {
  const auto measure = LoadedAs(Flags(0, 0, 0));
  measure->SetKeySignatureDisplay(MCMeasure::DISPLAY_STATE_2);
  EXPECT_EQ(measure->GetKeySignatureDisplay(), MCMeasure::DISPLAY_STATE_2);
  measure->SetKeySignatureDisplay(MCMeasure::DISPLAY_STATE_1);
  EXPECT_EQ(measure->GetKeySignatureDisplay(), MCMeasure::DISPLAY_STATE_1);
  const QMEASURE saved = Saved(*measure);
  EXPECT_EQ(saved.auxflag, 0x0000);
  EXPECT_EQ(saved.meflag, 0x0800);
}

// The right barline lives in meflag and the left one in newflag; each setter
// writes only bits 4-7 of its own word.
TEST_F(MeasureTest, BarlineStylesAreWrittenIntoBits4To7) {
  // The style is shifted into bits 4-7. Style 3 over 0x0FFF gives 0x0F3F, and style 1 over 0x0050
  // gives 0x0010, replacing the earlier 5. Styles 7, -1 and 16 leave the word as it was.
  const struct {
    int style;
    uint16_t before, after;
  } cases[] = {
      {3, 0x0FFF, 0x0F3F}, {0, 0xFFFF, 0xFF0F}, {6, 0x0000, 0x0060}, {1, 0x0050, 0x0010},
      {7, 0x0FFF, 0x0FFF}, {-1, 0x0FFF, 0x0FFF}, {16, 0x0FFF, 0x0FFF},
  };
  for (const bool left : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << (left ? "left" : "right") << " barline " << c.style << " over 0x" << std::hex
                                      << c.before);
      // Both barline words start equal, so the untouched one must still equal c.before. auxflag
      // 0x5555 must also survive.
      const auto measure = LoadedAs(Flags(0x5555, c.before, c.before));
      if (left) {
        measure->SetLeftBarline(static_cast<Barline>(c.style));
      } else {
        measure->SetBarline(static_cast<Barline>(c.style));
      }
      const QMEASURE saved = Saved(*measure);
      EXPECT_EQ(left ? saved.newflag : saved.meflag, c.after);
      EXPECT_EQ(left ? saved.meflag : saved.newflag, c.before) << "the other barline's word";
      EXPECT_EQ(saved.auxflag, 0x5555);
    }
  }
}

// The getter reads bits 4-7 alone. 0xFF3F reads 3, and fields 7 to 15 read 0. The other word holds
// 0x0050 and reads 5, which shows each getter reads only its own word.
TEST_F(MeasureTest, BarlineFieldsAboveSixReadAsZero) {
  const struct {
    uint16_t word;
    int style;
  } cases[] = {{0x0000, 0}, {0x0010, 1}, {0x0060, 6}, {0xFF3F, 3}, {0x0070, 0}, {0x0090, 0}, {0x00F0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "word 0x" << std::hex << c.word);
    const auto right = LoadedAs(Flags(0, c.word, 0x0050));
    EXPECT_EQ(right->GetBarline(), c.style);
    EXPECT_EQ(right->GetLeftBarline(), 5);
    const auto left = LoadedAs(Flags(0, 0x0050, c.word));
    EXPECT_EQ(left->GetLeftBarline(), c.style);
    EXPECT_EQ(left->GetBarline(), 5);
  }
}

// The mask is written even when the style is unknown: the starting 0xFFFF becomes 0 and the call
// returns false. For styles 0-6 the mask equals the style number.
TEST_F(MeasureTest, BarlineMaskIsTheStyleForKnownStylesOnly) {
  const struct {
    int style;
    bool known;
    uint16_t mask;
  } cases[] = {{0, true, 0}, {4, true, 4}, {6, true, 6}, {7, false, 0}, {-1, false, 0}, {0x100, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    uint16_t mask = 0xFFFF;
    EXPECT_EQ(MCMeasure::_GetBarlineMask(static_cast<Barline>(c.style), &mask), c.known);
    EXPECT_EQ(mask, c.mask);
  }
}

// Mode 0 is stored as code 4, mode 1 as code 0 and mode 2 as code 6, in bits 0-2 of auxflag. For
// example, mode 0 over 0xFFF8 gives 0xFFFC, and mode 1 over 0xFFFF gives 0xFFF8. Modes 3 and -1
// change nothing.
TEST_F(MeasureTest, PositioningModesAreStoredAsCodesInBits0To2) {
  const struct {
    int mode;
    uint16_t before, after;
  } cases[] = {
      {0, 0x0003, 0x0004}, {1, 0xFFFF, 0xFFF8}, {2, 0x0001, 0x0006}, {0, 0xFFF8, 0xFFFC},
      {3, 0x0003, 0x0003}, {-1, 0x0003, 0x0003},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " over 0x" << std::hex << c.before);
    const auto measure = LoadedAs(Flags(c.before, 0x2222, 0x3333));
    measure->SetPositioningNotesMode(static_cast<Positioning>(c.mode));
    const QMEASURE saved = Saved(*measure);
    EXPECT_EQ(saved.auxflag, c.after);
    EXPECT_EQ(saved.meflag, 0x2222);
    EXPECT_EQ(saved.newflag, 0x3333);
  }
}

// Code 4 reads as mode 0 and code 0 as mode 1. Every other code, such as 5 or 7, reads as mode 2.
TEST_F(MeasureTest, PositioningCodesOtherThanFourAndZeroReadAsModeTwo) {
  const struct {
    uint16_t auxflag;
    int mode;
  } cases[] = {{0x0004, 0}, {0xFFFC, 0}, {0x0000, 1}, {0xFFF8, 1}, {0x0006, 2},
               {0x0005, 2}, {0x0001, 2}, {0x0002, 2}, {0x0003, 2}, {0x0007, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "auxflag 0x" << std::hex << c.auxflag);
    EXPECT_EQ(LoadedAs(Flags(c.auxflag, 0, 0))->GetPositioningNotesMode(), c.mode);
  }
}

// Hosts up to 0x0FFFFFFF do not have the flag: it is neither written nor
// read, whatever the record holds.
TEST_F(MeasureTest, FullNamesFlagOnlyAboveVersion0FFFFFFF) {
  // The flag is bit 0x0800 of auxflag. TargetMelvioVersion and 0x0FFFFFFF drop it;
  // FullNamesVersion and higher keep it.
  const struct {
    uint32_t version;
    bool kept;
  } cases[] = {{TargetMelvioVersion, false}, {0x0FFFFFFF, false}, {FullNamesVersion, true}, {0xFFFFFFFF, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "host version 0x" << std::hex << c.version);
    const ScopedRunningVersion running(c.version);

    // Only the flag bit is set. Older versions read false, and their Save leaves the bit set even
    // after SetShowFullNames(false).
    const auto shown = LoadedAs(Flags(0x0800, 0, 0));
    EXPECT_EQ(shown->GetShowFullNames(), c.kept);
    shown->SetShowFullNames(false);
    EXPECT_EQ(Saved(*shown).auxflag, c.kept ? 0x0000 : 0x0800);

    // Every bit except the flag is set. Older versions ignore the set call, so the saved word
    // stays 0xF7FF.
    const auto hidden = LoadedAs(Flags(0xF7FF, 0, 0));
    EXPECT_FALSE(hidden->GetShowFullNames());
    hidden->SetShowFullNames(true);
    EXPECT_EQ(hidden->GetShowFullNames(), c.kept);
    EXPECT_EQ(Saved(*hidden).auxflag, c.kept ? 0xFFFF : 0xF7FF);
  }
}

// True ORs the mask into the chosen word: 0x00F0 | 0x0F0F = 0x0FFF. False clears it: 0x0FFF &
// ~0x0FF0 = 0x000F. Byte comparison proves the other two words and the rest of the record stay
// unchanged.
TEST_F(MeasureTest, RawFlagSettersChangeTheMaskInTheirOwnWordOnly) {
  using RawSetter = void (MCMeasure::*)(uint16_t, bool);
  const struct {
    const char* what;
    RawSetter set;
    // A pointer to data member picks which flag word of the expected record to change.
    uint16_t QMEASURE::*word;
  } words[] = {{"auxflag", &MCMeasure::_SetAuxFlag, &QMEASURE::auxflag},
               {"meflag", &MCMeasure::_SetMeFlag, &QMEASURE::meflag},
               {"newflag", &MCMeasure::_SetNewFlag, &QMEASURE::newflag}};
  for (const auto& w : words) {
    SCOPED_TRACE(w.what);
    const auto measure = LoadedAs(Flags(0x00F0, 0x00F0, 0x00F0));
    (measure.get()->*w.set)(0x0F0F, true);
    QMEASURE expected = Flags(0x00F0, 0x00F0, 0x00F0);
    expected.*w.word = 0x0FFF;
    EXPECT_EQ(BytesOf(Saved(*measure)), BytesOf(expected));

    (measure.get()->*w.set)(0x0FF0, false);
    expected.*w.word = 0x000F;
    EXPECT_EQ(BytesOf(Saved(*measure)), BytesOf(expected));
  }
}

// Every byte of the record is non-zero but the three flag words, which the
// setters fill; the host's bytes, the key included, come back as they were.
TEST_F(MeasureTest, SavedRecordKeepsEveryByteTheSettersDoNotOwn) {
  // FullNamesVersion makes SetShowFullNames write its bit, so all three words get setter-made
  // bits.
  const ScopedRunningVersion running(FullNamesVersion);
  QMEASURE record{};
  const RecordBytes hostBytes = Sequence(sizeof record, 0x81);
  std::memcpy(&record, hostBytes.data(), sizeof record);
  // The flag words are zeroed so that the setters alone decide their final values.
  record.auxflag = 0;
  record.meflag = 0;
  record.newflag = 0;
  const auto measure = LoadedAs(record);

  measure->SetKeySignatureDisplay(MCMeasure::DISPLAY_STATE_2);
  measure->SetTimeSignatureDisplay(MCMeasure::DISPLAY_STATE_1);
  measure->SetBarline(MCMeasure::BARLINE_STYLE_5);
  measure->SetLeftBarline(MCMeasure::BARLINE_STYLE_2);
  measure->SetPositioningNotesMode(MCMeasure::POSITIONING_MODE_2);
  measure->SetShowFullNames(true);
  // Creates the owned key signature before Save, so that saving its key is covered too. The
  // expected bytes still equal the host's.
  ASSERT_NE(measure->GetKeySignature(), nullptr);
  EXPECT_TRUE(measure->Save());

  QMEASURE expected = record;
  // 0x0800 for full names + 0x0020 for key display state 2 + 0x0006 for positioning mode 2 gives
  // 0x0826. meflag is 0x0400 for time state 1 + 0x0050 for right barline 5. newflag is left
  // barline 2 in bits 4-7.
  expected.auxflag = 0x0826;
  expected.meflag = 0x0450;
  expected.newflag = 0x0020;
  const RecordBytes* saved = host().Records().FindRecord(MeasureTag, RecordKey::Item(1));
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(*saved, BytesOf(expected));
}

// Setters and SetKeyValue change only the loaded object. The host's record stays all zero until
// Save.
TEST_F(MeasureTest, SettersChangeNothingInTheHostBeforeSave) {
  const auto measure = LoadedAs(Flags(0, 0, 0));
  measure->SetBarline(MCMeasure::BARLINE_STYLE_3);
  measure->SetKeySignatureDisplay(MCMeasure::DISPLAY_STATE_1);
  measure->GetKeySignature()->SetKeyValue(Key("E"));
  EXPECT_EQ(BytesOf(layout().Measure(1).value_or(QMEASURE{})), BytesOf(Flags(0, 0, 0)));
}

TEST_F(MeasureTest, CreateBeatChartMakesNothing) {
  const auto measure = LoadedAs(Flags(0, 0, 0));
  EXPECT_EQ(measure->CreateBeatChart(true), nullptr);
  EXPECT_EQ(measure->CreateBeatChart(false), nullptr);
}

// --- The key signature a measure owns ---

TEST_F(MeasureTest, KeySignatureExistsOnlyWhileTheMeasureHoldsALoadedRecord) {
  // A key applies from its measure onward, so measure 2 has A. Measure 9 lies past the 8 measures
  // of the document.
  ASSERT_TRUE(layout().SetKeys("1 A").ok());
  MCMeasure measure(TargetMelvioVersion);
  EXPECT_EQ(measure.GetKeySignature(), nullptr) << "never loaded";
  EXPECT_FALSE(measure.Load(9));
  EXPECT_EQ(measure.GetKeySignature(), nullptr) << "a measure the document lacks";

  ASSERT_TRUE(measure.Load(2));
  MCKeySignature* key = measure.GetKeySignature();
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->GetKeyValue(), Key("A"));
  // A second call returns the same object instead of making a new one.
  EXPECT_EQ(measure.GetKeySignature(), key) << "made once";

  // A failed load drops the key signature even though the earlier load had made one.
  EXPECT_FALSE(measure.Load(9));
  EXPECT_EQ(measure.GetKeySignature(), nullptr) << "after a failed load";
}

// Loading again, by number, by step or from the first, keeps the object and
// gives it the key of the measure now loaded.
TEST_F(MeasureTest, KeySignatureFollowsEveryLoadOfItsMeasure) {
  // Measures 1-4 are in D, measure 5 in Bb, and measures 6 onward in C#m.
  ASSERT_TRUE(layout().SetKeys("1 D, 5 Bb, 6 C#m").ok());
  MCMeasure measure(TargetMelvioVersion);
  ASSERT_TRUE(measure.Load(4));
  MCKeySignature* key = measure.GetKeySignature();
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->GetKeyValue(), Key("D"));

  ASSERT_TRUE(measure.Load(5));
  EXPECT_EQ(measure.GetKeySignature(), key);
  EXPECT_EQ(key->GetKeyValue(), Key("Bb"));

  // LoadNext goes from measure 5 to 6, and the same key object takes C#m.
  ASSERT_TRUE(measure.LoadNext());
  EXPECT_EQ(measure.GetItemNo(), 6);
  EXPECT_EQ(key->GetKeyValue(), Key("C#m"));

  ASSERT_TRUE(measure.LoadFirst());
  EXPECT_EQ(key->GetKeyValue(), Key("D"));

  // A load that fails does not touch the key the object holds.
  EXPECT_FALSE(measure.Load(12));
  EXPECT_EQ(key->GetKeyValue(), Key("D"));
  // Nor does one that a host answers with failure after filling the buffer
  // with the measure's record all the same.
  host().Records().Refuse("MX_LoadQData", MeasureTag, melvio_emu::RecordRefusal::DoneButFailed);
  EXPECT_FALSE(measure.Load(5));
  EXPECT_EQ(key->GetKeyValue(), Key("D"));
}

// A key changed through the key signature is the measure's key: each way of
// saving writes it, a reload discards it.
TEST_F(MeasureTest, ChangedKeySignatureIsSavedWithItsMeasure) {
  ASSERT_TRUE(layout().SetKeys("1 D").ok());
  MCMeasure measure(TargetMelvioVersion);
  ASSERT_TRUE(measure.Load(1));
  measure.GetKeySignature()->SetKeyValue(Key("Eb"));
  // SetKeyValue writes nothing to the host until the measure is saved.
  EXPECT_EQ(layout().Keys(), "1 D");

  EXPECT_TRUE(measure.Save());
  // The change covers measure 1 alone, so measure 2 keeps D as its own entry.
  EXPECT_EQ(layout().Keys(), "1 Eb, 2 D");
  // SaveAs(3) writes Eb at measure 3 and D again at measure 4, which restores the key that
  // followed.
  EXPECT_TRUE(measure.SaveAs(3));
  EXPECT_EQ(layout().Keys(), "1 Eb, 2 D, 3 Eb, 4 D");
  // SaveNew gives the measure a new item number, which GetItemNo then reports.
  ASSERT_TRUE(measure.SaveNew());
  EXPECT_EQ(layout().KeyOf(static_cast<int16_t>(measure.GetItemNo())), Key("Eb"));

  ASSERT_TRUE(measure.Load(2));
  measure.GetKeySignature()->SetKeyValue(Key("F#m"));
  // Reloading discards the unsaved F#m. The following Save writes D, so the host's key list stays
  // the same.
  ASSERT_TRUE(measure.Load(2));
  EXPECT_EQ(measure.GetKeySignature()->GetKeyValue(), Key("D"));
  EXPECT_TRUE(measure.Save());
  EXPECT_EQ(layout().Keys(), "1 Eb, 2 D, 3 Eb, 4 D");
}

// The clone takes the source's key, a changed one included, into a key
// signature of its own, which outlives the source.
TEST_F(MeasureTest, CloneMakesItsOwnKeySignature) {
  ASSERT_TRUE(layout().SetKeys("1 G").ok());
  auto source = std::make_unique<MCMeasure>(TargetMelvioVersion);
  ASSERT_TRUE(source->Load(1));
  MCKeySignature* sourceKey = source->GetKeySignature();
  sourceKey->SetKeyValue(Key("Ab"));

  // CreateClone returns a base pointer. dynamic_cast recovers the measure, and unique_ptr owns it.
  const std::unique_ptr<MCMeasure> clone(dynamic_cast<MCMeasure*>(source->CreateClone()));
  ASSERT_NE(clone, nullptr);
  MCKeySignature* cloneKey = clone->GetKeySignature();
  ASSERT_NE(cloneKey, nullptr);
  // The clone's key signature is a separate object, so changing it leaves the source's key at Ab.
  EXPECT_NE(cloneKey, sourceKey);
  EXPECT_EQ(cloneKey->GetKeyValue(), Key("Ab"));

  cloneKey->SetKeyValue(Key("Fm"));
  EXPECT_EQ(sourceKey->GetKeyValue(), Key("Ab"));
  // Destroying the source leaves the clone's key signature usable.
  source.reset();
  EXPECT_EQ(cloneKey->GetKeyValue(), Key("Fm"));
  // The clone keeps item 1, so its Save changes measure 1 to Fm and measure 2 keeps G.
  EXPECT_TRUE(clone->Save());
  EXPECT_EQ(layout().Keys(), "1 Fm, 2 G");

  // Cloned onto a measure that has a key signature already: that one takes
  // the key.
  MCMeasure other(TargetMelvioVersion);
  ASSERT_TRUE(other.Load(2));
  MCKeySignature* otherKey = other.GetKeySignature();
  // CloneFrom copies the key value into the key signature the target already holds, instead of
  // replacing that object.
  other.CloneFrom(clone.get());
  EXPECT_EQ(other.GetKeySignature(), otherKey);
  EXPECT_EQ(otherKey->GetKeyValue(), Key("Fm"));
}

// --- The measures of a region ---

class MeasuresTest : public MeasureTest {
 protected:
  // Lists the item numbers in collection order, with 0 for any item that is not a measure.
  static std::vector<uint16_t> ItemsOf(const MCMeasures& measures) {
    std::vector<uint16_t> items;
    for (int32_t i = 0; i < measures.GetCount(); ++i) {
      const auto* measure = dynamic_cast<const MCMeasure*>(measures.GetItemAt(i));
      items.push_back(measure == nullptr ? 0 : measure->GetItemNo());
    }
    return items;
  }
};

// Measure 4 is missing; the regions differ in their staves and positions
// only.
TEST_F(MeasuresTest, LoadRegionSkipsMeasuresThatDoNotLoadWhateverTheStaves) {
  // The record of measure 4 is erased, so Load(4) fails. Measure 3 has D and measure 5 has F#.
  ASSERT_TRUE(layout().SetKeys("1 C, 3 D, 4 Eb, 5 F#").ok());
  ASSERT_TRUE(host().Records().EraseRecord(MeasureTag, RecordKey::Item(4)));
  // The arguments are first and last staff, then first and last measure. The positions 512 and 100
  // test that partial bounds are ignored.
  QREGION partial = melvio_emu::WholeMeasures(2, 2, 3, 5);
  partial.startPosition = 512;
  partial.endPosition = 100;
  const struct {
    const char* what;
    QREGION region;
  } regions[] = {{"first staff", melvio_emu::WholeMeasures(1, 1, 3, 5)},
                 {"both staves", melvio_emu::WholeMeasures(1, 2, 3, 5)},
                 {"partial measures of the second staff", partial},
                 {"slots the document lacks", melvio_emu::WholeMeasures(7, 9, 3, 5)}};
  // Every region yields measures 3 and 5, so only the measure range of the region decides what
  // loads.
  for (const auto& r : regions) {
    SCOPED_TRACE(r.what);
    const MCMusicRegion region(&r.region);
    MCMeasures measures;
    measures.LoadRegion(&region, TargetMelvioVersion);
    ASSERT_THAT(ItemsOf(measures), ElementsAre(3, 5));
    EXPECT_EQ(dynamic_cast<MCMeasure*>(measures.GetItemAt(0))->GetKeySignature()->GetKeyValue(), Key("D"));
    EXPECT_EQ(dynamic_cast<MCMeasure*>(measures.GetItemAt(1))->GetKeySignature()->GetKeyValue(), Key("F#"));
  }
}

TEST_F(MeasuresTest, LoadRegionReplacesWhatTheCollectionHeld) {
  const QREGION firstTwo = melvio_emu::WholeMeasures(1, 1, 1, 2);
  const QREGION lastThree = melvio_emu::WholeMeasures(1, 1, 6, 8);
  MCMeasures measures;
  const MCMusicRegion first(&firstTwo);
  measures.LoadRegion(&first, TargetMelvioVersion);
  ASSERT_THAT(ItemsOf(measures), ElementsAre(1, 2));

  const MCMusicRegion last(&lastThree);
  measures.LoadRegion(&last, TargetMelvioVersion);
  EXPECT_THAT(ItemsOf(measures), ElementsAre(6, 7, 8));

  // With every measure load refused, the collection ends up empty instead of keeping measures 6-8.
  host().Records().Refuse("MX_LoadQData", MeasureTag);
  measures.LoadRegion(&last, TargetMelvioVersion);
  EXPECT_THAT(ItemsOf(measures), IsEmpty()) << "no measure loads";

  // Reopening the document clears the refusal, so a successful load fills the collection before
  // the null region empties it.
  host().Reset();
  host().OpenDocument({.staves = {1}, .measureCount = 8});
  measures.LoadRegion(&last, TargetMelvioVersion);
  measures.LoadRegion(nullptr, TargetMelvioVersion);
  EXPECT_THAT(ItemsOf(measures), IsEmpty()) << "no region";
}

// The version given is that of every request and every measure.
TEST_F(MeasuresTest, LoadRegionAsksWithTheVersionGiven) {
  constexpr uint32_t Version = 0x0E000100;
  const QREGION twoAndThree = melvio_emu::WholeMeasures(1, 1, 2, 3);
  const MCMusicRegion region(&twoAndThree);
  // Clears earlier requests, so only those made by this LoadRegion are checked.
  host().Records().ClearRequests();
  MCMeasures measures;
  measures.LoadRegion(&region, Version);

  ASSERT_THAT(ItemsOf(measures), ElementsAre(2, 3));
  // Every record request is made with the version that LoadRegion was given.
  for (const melvio_emu::RecordRequest& request : host().Records().Requests()) EXPECT_EQ(request.version, Version);
  for (int32_t i = 0; i < measures.GetCount(); ++i) {
    // Each loaded measure also carries that version.
    EXPECT_EQ(dynamic_cast<MCMeasure*>(measures.GetItemAt(i))->GetVersion(), Version);
  }
}

}  // namespace
