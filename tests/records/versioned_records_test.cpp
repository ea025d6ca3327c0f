// The record thunks against the emulated host: the version each request
// reaches the host with, the three records a load treats specially, and the
// redirection of preference records.
#include "hostbridge/versioned_records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hostbridge/host_functions.h"
#include "tests/records/record_bytes.h"
#include "tests/support/emulated_host.h"

namespace {

using melvio_emu::RecordBytes;
using melvio_emu::RecordKey;
using melvio_emu::RecordRefusal;
using melvio_emu::RecordRequest;

using VersionedRecordsTest = EmulatedHostTest;

// Tag constants the correction table uses. Only the table's rows tie each tag to the record sizes
// whose version gets corrected, so read the rows rather than the names.
constexpr uint32_t Measure = 0x534F4D53;
constexpr uint32_t StaffSystem = 0x534F5353;
constexpr uint32_t OtherStaffSystem = 0x4F025353;
constexpr uint32_t Staff = 0x534F4953;
constexpr uint32_t Gfhold = 0x53444746;
constexpr uint32_t TextBlock = 0x534F5458;
constexpr uint32_t ShapeExpression = 0x6F74444F;

// Texts the correction sends through the host's alert when a caller's version does not fit the
// record's size. Each one is compared character for character with what the emulated host records.
constexpr const char* GfholdWarning = "Warning to plug-in developer: QDTGfhold2004 used with wrong version parameter";
constexpr const char* TextBlockWarning =
    "Warning to plug-in developer: QDTTextBlock2004 used with wrong version parameter";
constexpr const char* ShapeWarning =
    "Warning to plug-in developer: QDTShapeExpression2004 used with wrong version parameter";

// One request of a correcting thunk, with its tag, its byte size and the caller's version, plus
// what must come out of it. hostVersion is the version the host must receive, which is also what
// HandleQuorinVersion leaves in its version argument.
struct CorrectionCase {
  uint32_t tag;
  int32_t size;
  uint32_t version;
  uint32_t hostVersion;
  const char* warning;  // null: none
};

// Worked rows: a Measure of size 24 reaches the host as 0x09000000 whatever the caller passed.
// Size 26 keeps 0x0F000200 but turns 0x05000000 into 0x0A000000, and size 25 passes unchanged. A
// Gfhold of size 10 at 0x08FFFFFF becomes 0x09000000 and raises GfholdWarning, while 0x09000000
// itself passes silently. The size-0 rows show that a zero size leaves any version alone.
constexpr CorrectionCase CorrectionCases[] = {
    {Measure, 24, 0x0F000200, 0x09000000, nullptr},
    {Measure, 24, 0x05000000, 0x09000000, nullptr},
    {Measure, 26, 0x0F000200, 0x0F000200, nullptr},
    {Measure, 26, 0x05000000, 0x0A000000, nullptr},
    {Measure, 25, 0x05000000, 0x05000000, nullptr},
    {StaffSystem, 28, 0x09FFFFFF, 0x0A000000, nullptr},
    {OtherStaffSystem, 28, 0x05000000, 0x0A000000, nullptr},
    {OtherStaffSystem, 24, 0x05FFFFFF, 0x06000000, nullptr},
    {StaffSystem, 24, 0x0F000200, 0x0F000200, nullptr},
    {OtherStaffSystem, 22, 0x0F000200, 0x05000000, nullptr},
    {Staff, 66, 0x0F000200, 0x05000000, nullptr},
    {Staff, 102, 0x0F000200, 0x08000000, nullptr},
    {Staff, 102, 0x01000000, 0x08000000, nullptr},
    {Staff, 26, 0x05000000, 0x05000000, nullptr},  // a measure's size on another tag
    {Gfhold, 12, 0x0F000200, 0x08000000, nullptr},
    {Gfhold, 12, 0x07000000, 0x07000000, nullptr},
    {Gfhold, 10, 0x08FFFFFF, 0x09000000, GfholdWarning},
    {Gfhold, 10, 0x09000000, 0x09000000, nullptr},
    {TextBlock, 48, 0x0F000200, 0x08000000, nullptr},
    {TextBlock, 26, 0x08000000, 0x09000000, TextBlockWarning},
    {TextBlock, 26, 0x09000000, 0x09000000, nullptr},
    {TextBlock, 26, 0x0F000200, 0x0F000200, nullptr},
    {ShapeExpression, 12, 0x0F000200, 0x08000000, nullptr},
    {ShapeExpression, 34, 0x00000000, 0x09000000, ShapeWarning},
    {ShapeExpression, 34, 0x0A000000, 0x0A000000, nullptr},
    {Measure, 0, 0x05000000, 0x05000000, nullptr},
    {TextBlock, 0, 0x08000000, 0x08000000, nullptr},
    {Staff, 0, 0x0F000200, 0x0F000200, nullptr},
};

// The correcting thunks, each making one request of the given size.
struct CorrectedRequest {
  // The name the host's call log must show for the forwarded request; it is compared with
  // HostCall::function.
  const char* function;
  // Builds its own key and buffer and calls the thunk. The thunk's result is discarded because
  // only the forwarded request and any alert are checked.
  std::function<void(uint32_t tag, int32_t size, uint32_t version)> make;
};

// Every entry builds a fresh key and buffer, so no state carries from one request to the next.
// Next and Previous pass a null buffer and only the size. MX_DeleteQData is left out because it
// takes no size to correct.
const CorrectedRequest CorrectedRequests[] = {
    {"MX_LoadQData",
     [](uint32_t tag, int32_t size, uint32_t version) {
       KeyBlock key(RecordKey::Item(1));
       RecordBytes buffer(static_cast<size_t>(size));
       // The count starts equal to the size, so the load's size, and the correction chosen from
       // it, matches the row.
       int32_t count = size;
       MX_LoadQData(tag, key.data(), buffer.data(), &count, version);
     }},
    {"MX_SaveQData",
     [](uint32_t tag, int32_t size, uint32_t version) {
       KeyBlock key(RecordKey::Item(1));
       RecordBytes buffer(static_cast<size_t>(size));
       MX_SaveQData(tag, key.data(), buffer.data(), size, version);
     }},
    {"MX_CreateQData",
     [](uint32_t tag, int32_t size, uint32_t version) {
       KeyBlock key(RecordKey::Item(0xFFFF));
       RecordBytes buffer(static_cast<size_t>(size));
       MX_CreateQData(tag, key.data(), buffer.data(), size, version);
     }},
    {"MX_NextQData",
     [](uint32_t tag, int32_t size, uint32_t version) {
       KeyBlock key(RecordKey::Item(1));
       MX_NextQData(tag, key.data(), nullptr, size, version);
     }},
    {"MX_PreviousQData",
     [](uint32_t tag, int32_t size, uint32_t version) {
       KeyBlock key(RecordKey::Item(1));
       MX_PreviousQData(tag, key.data(), nullptr, size, version);
     }},
};

// Crosses each of the table's rows with each of the five correcting thunks, which makes 28 × 5 =
// 140 requests, each checked on its own.
TEST_F(VersionedRecordsTest, RequestsReachTheHostWithTheLayoutsVersion) {
  for (const CorrectionCase& c : CorrectionCases) {
    for (const CorrectedRequest& request : CorrectedRequests) {
      SCOPED_TRACE(testing::Message() << request.function << std::hex << " tag 0x" << c.tag << std::dec << " size "
                                      << c.size << std::hex << " version 0x" << c.version);
      // Calls and alerts are cleared per request; without this the size check below would count
      // calls left by earlier requests.
      host().ClearCalls();
      host().ClearAlerts();

      request.make(c.tag, c.size, c.version);

      // A due warning is itself a host call, made before the request is forwarded. The log then
      // holds two calls, with the alert at front() and the forwarded request at back().
      ASSERT_EQ(host().Calls().size(), c.warning != nullptr ? 2u : 1u);
      const melvio_emu::HostCall& call = host().Calls().back();
      EXPECT_EQ(call.function, request.function);
      EXPECT_EQ(call.arguments.at(0), c.tag);
      EXPECT_EQ(call.version, c.hostVersion);
      if (c.warning != nullptr) {
        const melvio_emu::HostCall& alert = host().Calls().front();
        EXPECT_EQ(alert.function, "MX_AlertMessage");
        // The alert goes out with TargetMelvioVersion rather than the caller's version or the
        // corrected one.
        EXPECT_EQ(alert.version, TargetMelvioVersion);
        ASSERT_EQ(host().Alerts().size(), 1u);
        EXPECT_EQ(host().Alerts()[0].kind, melvio_emu::Alert::Kind::HostAlert);
        EXPECT_EQ(host().Alerts()[0].owner, 0u);
        EXPECT_EQ(host().Alerts()[0].style, 0u);
        EXPECT_EQ(host().Alerts()[0].caption, "");
        EXPECT_EQ(host().Alerts()[0].text, c.warning);
      } else {
        EXPECT_TRUE(host().Alerts().empty());
      }
    }
  }
}

// Calls the correction directly on every row. It must rewrite only version, in place, leave tag as
// given and raise exactly the row's alert, or none.
TEST_F(VersionedRecordsTest, HandleQuorinVersionCorrectsOnlyTheVersion) {
  for (const CorrectionCase& c : CorrectionCases) {
    SCOPED_TRACE(testing::Message() << std::hex << "tag 0x" << c.tag << " version 0x" << c.version);
    host().ClearAlerts();
    uint32_t tag = c.tag;
    uint32_t version = c.version;
    HandleQuorinVersion(tag, c.size, version);
    EXPECT_EQ(version, c.hostVersion);
    EXPECT_EQ(tag, c.tag);
    EXPECT_EQ(host().Alerts().size(), c.warning != nullptr ? 1u : 0u);
  }
}

// Delete carries no size, so nothing is corrected. Version 0x08000000 reaches the host as given,
// and no alert is raised, even for TextBlock, whose size-26 save does warn at that version.
TEST_F(VersionedRecordsTest, DeleteIsForwardedUnchanged) {
  host().Records().PutRecord(TextBlock, RecordKey::Item(4), Sequence(26));
  KeyBlock key(RecordKey::Item(4));
  EXPECT_EQ(MX_DeleteQData(TextBlock, key.data(), 0x08000000), 1);
  // IsCall matches the function name and the arguments, namely the tag and the address of the key
  // block's bytes.
  EXPECT_THAT(host().Calls(), testing::ElementsAre(IsCall("MX_DeleteQData", {TextBlock, AddressOf(key.bytes)})));
  EXPECT_EQ(host().Calls()[0].version, 0x08000000u);
  EXPECT_TRUE(host().Alerts().empty());
  EXPECT_EQ(host().Records().FindRecord(TextBlock, RecordKey::Item(4)), nullptr);
  // The first delete already erased the record, so the same request now fails.
  EXPECT_EQ(MX_DeleteQData(TextBlock, key.data(), TargetMelvioVersion), 0);
}

// The records a host may report missing after writing into the buffer.
struct FilledRecord {
  // A tag and the number of bytes its load clears before asking the host.
  uint32_t tag;
  size_t bytes;
};
// The two records of this kind, at 48 and 108 bytes.
constexpr FilledRecord FilledRecords[] = {{0x4F044958, 48}, {0x4F096649, 108}};

// Filters the host's request log down to the MX_LoadQData requests for one tag, keeping their
// order. It reads through Host::Instance because it is a free function outside the fixture.
std::vector<RecordRequest> LoadsOf(uint32_t tag) {
  std::vector<RecordRequest> loads;
  for (const RecordRequest& request : melvio_emu::Host::Instance().Records().Requests()) {
    if (request.function == "MX_LoadQData" && request.tag == tag) loads.push_back(request);
  }
  return loads;
}

// For each record, four host behaviours. A failed load counts as success (1) only if it left any
// nonzero byte, and all zeros counts as failure. A successful load is asked of the host twice. The
// buffer is 8 bytes longer than the record, and those 8 bytes must stay Untouched.
TEST_F(VersionedRecordsTest, FilledRecordCountsAsLoadedWhenTheHostWroteAnything) {
  for (const FilledRecord& record : FilledRecords) {
    struct Case {
      const char* what;
      bool stored;
      bool failing;
      RecordBytes content;
      int16_t result;
      size_t hostLoads;
    };
    // All zeros but the last byte, so a single nonzero byte at the very end is enough to count as
    // written.
    RecordBytes lastByteSet(record.bytes);
    lastByteSet.back() = 7;
    const Case cases[] = {
        {"missing", false, false, {}, 0, 1},
        {"failed after writing a byte", true, true, lastByteSet, 1, 1},
        {"failed after writing zeros", true, true, RecordBytes(record.bytes), 0, 1},
        {"loaded", true, false, Sequence(record.bytes), 1, 2},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << std::hex << "tag 0x" << record.tag << ": " << c.what);
      // Reset between cases, so that no stored record or refusal from an earlier case is still in
      // place.
      host().Reset();
      if (c.stored) host().Records().PutRecord(record.tag, RecordKey::Item(2), c.content);
      // DoneButFailed: the host writes the stored content into the buffer and then answers
      // failure.
      if (c.failing) host().Records().Refuse("MX_LoadQData", record.tag, RecordRefusal::DoneButFailed);
      KeyBlock key(RecordKey::Item(2));
      RecordBytes buffer = Filled(record.bytes + 8);
      int32_t count = static_cast<int32_t>(buffer.size());

      EXPECT_EQ(MX_LoadQData(record.tag, key.data(), buffer.data(), &count, TargetMelvioVersion), c.result);
      // When nothing is stored, the record's bytes are expected as zeros and the tail as
      // Untouched.
      RecordBytes expected = c.stored ? c.content : RecordBytes(record.bytes);
      expected.resize(record.bytes + 8, Untouched);
      EXPECT_EQ(buffer, expected) << "the record's bytes are cleared first, and no more";
      const std::vector<RecordRequest> loads = LoadsOf(record.tag);
      ASSERT_EQ(loads.size(), c.hostLoads);
      for (const RecordRequest& load : loads) {
        EXPECT_EQ(load.key, RecordKey::Item(2));
        // Every host load, first or repeated, uses the caller's key and TargetMelvioVersion.
        EXPECT_EQ(load.version, TargetMelvioVersion);
      }
    }
  }
}

// With a null buffer the load is only a size query: count goes from 0 to 48 after one host load,
// with no clearing and no second load.
TEST_F(VersionedRecordsTest, FilledRecordSizeQueryIsAnOrdinaryLoad) {
  host().Records().PutRecord(0x4F044958, RecordKey::Item(2), Sequence(48));
  KeyBlock key(RecordKey::Item(2));
  int32_t count = 0;
  EXPECT_EQ(MX_LoadQData(0x4F044958, key.data(), nullptr, &count, TargetMelvioVersion), 1);
  EXPECT_EQ(count, 48);
  EXPECT_EQ(LoadsOf(0x4F044958).size(), 1u);
}

// A 0x534F5344 record the host lacks stands in as zeros when its option
// record 0x6F745344 exists, found by the request's first and 32-bit numbers.
TEST_F(VersionedRecordsTest, MissingRecordWithOptionRecordLoadsAsZeros) {
  // The record asked for and the option record whose presence decides the zero-filled answer.
  constexpr uint32_t Record = 0x534F5344;
  constexpr uint32_t OptionRecord = 0x6F745344;
  const RecordKey asked = RecordKey::Numbers(7, 9, 0x12345678);
  // The probe key keeps the request's first and third numbers and puts 0 in place of the second, 9
  // becoming 0 here.
  const RecordKey probed = RecordKey::Numbers(7, 0, 0x12345678);
  struct Case {
    const char* what;
    bool optionRecord;
    int32_t capacity;  // -1: a size query
    int16_t result;
    // How many leading buffer bytes must be zero afterwards.
    size_t cleared;
    // The count expected afterwards.
    int32_t count;
  };
  // With the option record, a size query returns count 66. A buffer of room 100 gets 66 zeros and
  // keeps count 100, and room 40 gets only 40 zeros. Without it, the load fails and leaves the
  // count as passed, even -1.
  const Case cases[] = {
      {"size query", true, -1, 1, 0, 66},
      {"capacity 100", true, 100, 1, 66, 100},
      {"capacity 66", true, 66, 1, 66, 66},
      {"capacity 40", true, 40, 1, 40, 40},
      {"without option record", false, 100, 0, 0, 100},
      {"size query without option record", false, -1, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host().Reset();
    if (c.optionRecord) host().Records().PutRecord(OptionRecord, probed, Sequence(12));
    host().Records().PutRecord(OptionRecord, asked, Sequence(12));  // the request's own numbers do not count
    KeyBlock key(asked);
    RecordBytes buffer = Filled(100);
    int32_t count = c.capacity;

    // The caller's 0x05000000 reaches the host unchanged for this tag, and a negative capacity is
    // sent as a null buffer.
    EXPECT_EQ(MX_LoadQData(Record, key.data(), c.capacity >= 0 ? buffer.data() : nullptr, &count, 0x05000000),
              c.result);
    EXPECT_EQ(count, c.count);
    RecordBytes expected = Filled(100);
    std::fill_n(expected.begin(), c.cleared, uint8_t{0});
    EXPECT_EQ(buffer, expected);

    const std::vector<RecordRequest>& requests = host().Records().Requests();
    // Exactly two requests: the caller's load, then the option probe with a 12-byte buffer at
    // TargetMelvioVersion. Filling in zeros asks nothing more of the host.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].tag, Record);
    EXPECT_EQ(requests[0].version, 0x05000000u);
    EXPECT_EQ(requests[1].tag, OptionRecord);
    EXPECT_EQ(requests[1].key, probed);
    EXPECT_EQ(requests[1].size, 12);
    EXPECT_TRUE(requests[1].withBuffer);
    EXPECT_EQ(requests[1].version, TargetMelvioVersion);
  }
}

// When the host has the record, it is loaded twice with the caller's key. The first load asks with
// the caller's room of 70, the second with the 66 the first left. The option record is never
// probed, as every request carries Record's tag.
TEST_F(VersionedRecordsTest, RecordTheHostHasIsAskedForTwice) {
  constexpr uint32_t Record = 0x534F5344;
  const RecordKey asked = RecordKey::Numbers(7, 9, 0x12345678);
  host().Records().PutRecord(Record, asked, Sequence(66));
  host().Records().PutRecord(0x6F745344, RecordKey::Numbers(7, 0, 0x12345678), Sequence(12));
  KeyBlock key(asked);
  RecordBytes buffer = Filled(70);
  int32_t count = 70;

  EXPECT_EQ(MX_LoadQData(Record, key.data(), buffer.data(), &count, TargetMelvioVersion), 1);
  EXPECT_EQ(count, 66);
  RecordBytes expected = Sequence(66);
  expected.resize(70, Untouched);
  EXPECT_EQ(buffer, expected);
  const std::vector<RecordRequest>& requests = host().Records().Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const RecordRequest& request : requests) {
    EXPECT_EQ(request.tag, Record);
    EXPECT_EQ(request.key, asked);
  }
  EXPECT_EQ(requests[0].size, 70);
  EXPECT_EQ(requests[1].size, 66) << "the count the first load left";
}

// The caller's count is the room its buffer has: the special loads clear,
// examine and ask again for no more than that, whatever the record's size
// or the count a failed load left (the first two cases were found by
// fuzzing, the others while writing the fuzz target).
TEST_F(VersionedRecordsTest, SpecialLoadsStayWithinTheCallersCount) {
  // The tag that is answered with zeros when its option record exists, as in the tests above.
  constexpr uint32_t StandIn = 0x534F5344;
  const RecordKey asked = RecordKey::Numbers(7, 9, 0x12345678);
  struct Case {
    const char* what;
    uint32_t tag;
    RecordBytes stored;  // empty: the host lacks the record
    bool failing;        // the host loads the record, then answers 0
    int16_t result;
    RecordBytes expected;  // the first count bytes of the buffer
    int32_t count;         // the count afterwards
  };
  // Smaller than every record's size here (48, 108, 66 and 100), so every case has to limit itself
  // to the caller's room.
  constexpr int32_t Capacity = 40;
  // The missing records clear just 40 bytes and keep count 40. After a failed load that set the
  // count to 66, the zero-filled answer still clears only 40 and puts the count back to 40. A
  // 100-byte record fills 40 bytes and reports count 100.
  const Case cases[] = {
      {"articulation definition missing", 0x4F044958, {}, false, 0, RecordBytes(Capacity), Capacity},
      {"108-byte record missing", 0x4F096649, {}, false, 0, RecordBytes(Capacity), Capacity},
      {"stand-in after a failed load that left the record's size", StandIn, Sequence(66), true, 1,
       RecordBytes(Capacity), Capacity},
      {"stand-in record larger than the buffer", StandIn, Sequence(100), false, 1, Sequence(Capacity), 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host().Reset();
    // Present in every case, so that the StandIn tag always qualifies for the zero-filled answer.
    host().Records().PutRecord(0x6F745344, RecordKey::Numbers(7, 0, 0x12345678), Sequence(12));
    if (!c.stored.empty()) host().Records().PutRecord(c.tag, asked, c.stored);
    if (c.failing) host().Records().Refuse("MX_LoadQData", c.tag, RecordRefusal::DoneButFailed);
    KeyBlock key(asked);
    RecordBytes buffer = Filled(Capacity + 16);
    int32_t count = Capacity;

    EXPECT_EQ(MX_LoadQData(c.tag, key.data(), buffer.data(), &count, TargetMelvioVersion), c.result);
    EXPECT_EQ(count, c.count);
    RecordBytes expected = c.expected;
    expected.resize(Capacity + 16, Untouched);
    EXPECT_EQ(buffer, expected) << "nothing past the caller's count is touched";
    // No host load, first or repeated, may ask for more than the caller's room.
    for (const RecordRequest& load : LoadsOf(c.tag)) EXPECT_LE(load.size, Capacity);
  }
}

constexpr uint32_t ArrayPreference = 0x70664764;  // one option record 0x6F743830 (-2, 0)
constexpr uint32_t ArrayOptionRecord = 0x6F743830;
constexpr uint32_t StructurePreference = 0x7066504C;  // 14 bytes from words of these option records (-2, 0)
constexpr uint32_t StructureOptionRecords[] = {0x6F743133, 0x6F743339, 0x6F743336, 0x6F743337};

// True for tags whose high 16 bits are 0x6F74, the prefix every option record tag in this file
// shares.
bool IsOptionRecordTag(uint32_t tag) { return (tag >> 16) == 0x6F74; }

// The threshold lies exactly at 0x08000000. Below it the preference is saved under its own tag
// with the caller's version, and from it on every save goes to option records only.
TEST_F(VersionedRecordsTest, PreferenceSaveIsRedirectedFromVersion0x08000000) {
  struct Case {
    uint32_t tag;
    int32_t size;
    uint32_t version;
    bool redirected;
  };
  const Case cases[] = {
      {ArrayPreference, 12, 0x07FFFFFF, false},
      {ArrayPreference, 12, 0x08000000, true},
      {StructurePreference, 14, 0x07FFFFFF, false},
      {StructurePreference, 14, 0x08000000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "tag 0x" << c.tag << " version 0x" << c.version);
    host().Reset();
    // The structure preference's option records are seeded at key (-2) before every case, so its
    // redirected save has records to write into.
    for (uint32_t tag : StructureOptionRecords)
      host().Records().PutRecord(tag, RecordKey::Numbers(-2), RecordBytes(12));
    KeyBlock key(RecordKey::Numbers(1));
    RecordBytes preference = Sequence(static_cast<size_t>(c.size), 1);

    EXPECT_EQ(MX_SaveQData(c.tag, key.data(), preference.data(), c.size, c.version), 1);

    std::vector<uint32_t> savedTags;
    for (const RecordRequest& request : host().Records().Requests()) {
      if (request.function == "MX_SaveQData") savedTags.push_back(request.tag);
    }
    if (c.redirected) {
      EXPECT_FALSE(savedTags.empty());
      // Redirection sends nothing under the preference tag itself; every save the host sees is
      // under an option record tag.
      EXPECT_TRUE(std::all_of(savedTags.begin(), savedTags.end(), IsOptionRecordTag));
    } else {
      EXPECT_EQ(savedTags, std::vector<uint32_t>{c.tag});
      ASSERT_NE(host().Records().FindRecord(c.tag, RecordKey::Numbers(1)), nullptr);
      EXPECT_EQ(*host().Records().FindRecord(c.tag, RecordKey::Numbers(1)), preference);
      // An unredirected save keeps the caller's version.
      EXPECT_EQ(host().Calls().back().version, c.version);
    }
  }
}

// After the redirected save, the store holds exactly one record: the option record at (-2, 0),
// holding the 12 preference bytes as given and written with TargetMelvioVersion.
TEST_F(VersionedRecordsTest, ArrayPreferenceIsSavedAsItsOptionRecord) {
  KeyBlock key(RecordKey::Numbers(1));
  RecordBytes preference = Sequence(12, 40);
  EXPECT_EQ(MX_SaveQData(ArrayPreference, key.data(), preference.data(), 12, 0x08000000), 1);
  EXPECT_EQ(host().Records().Snapshot(),
            (melvio_emu::RecordSnapshot{{{ArrayOptionRecord, RecordKey::Numbers(-2, 0)}, preference}}));
  EXPECT_EQ(host().Records().Requests().back().version, TargetMelvioVersion);
}

// Loads are redirected whatever the caller's version.
TEST_F(VersionedRecordsTest, PreferenceLoadIsAnsweredFromOptionRecords) {
  // The loads are answered from option records, so no load of either preference tag ever reaches
  // the host, at either version.
  host().Records().PutRecord(ArrayOptionRecord, RecordKey::Numbers(-2, 0), Sequence(12, 40));
  for (const uint32_t version : {0x07FFFFFFu, TargetMelvioVersion}) {
    SCOPED_TRACE(testing::Message() << std::hex << "version 0x" << version);
    host().Records().ClearRequests();
    KeyBlock key(RecordKey::Numbers(1));
    RecordBytes buffer = Filled(12);
    int32_t count = 12;
    EXPECT_EQ(MX_LoadQData(ArrayPreference, key.data(), buffer.data(), &count, version), 1);
    EXPECT_EQ(buffer, Sequence(12, 40));
    EXPECT_TRUE(LoadsOf(ArrayPreference).empty());

    int32_t structureSize = 0;
    // A size query on the other preference tag reports 96 bytes, again without a host load of that
    // tag.
    EXPECT_EQ(MX_LoadQData(0x70665353, key.data(), nullptr, &structureSize, version), 1);
    EXPECT_EQ(structureSize, 96);
    EXPECT_TRUE(LoadsOf(0x70665353).empty());
  }
}

}  // namespace
