// The emulated host's record store, through the functions it exports (called
// by name, as the plug-in binds them, without the plug-in's thunks).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Tag and OtherTag differ only in their low byte, so any lookup that matched on part of the tag
// would show up as a record found under the wrong one.
constexpr uint32_t Tag = 0x534F4D53;
constexpr uint32_t OtherTag = 0x534F4D54;
constexpr uint32_t Version = 0x0F000200;

// store() reaches the record store directly, so tests can seed and inspect records without going
// through the exported functions under test.
class RecordStoreTest : public EmulatedHostTest {
 protected:
  static melvio_emu::RecordStore& store() { return host().Records(); }
};

// Load always answers the record's full size in count; it copies only when a buffer is given, and
// then no more than the capacity. For example, capacity 4 copies bytes 1 to 4, and capacity 16
// copies all 10 and leaves bytes 10 to 15 Untouched. No buffer, zero or a negative capacity copies
// nothing, and the call still returns 1.
TEST_F(RecordStoreTest, LoadAnswersTheSizeOrCopiesUpToTheCapacity) {
  store().PutRecord(Tag, RecordKey::Item(3), Sequence(10));
  struct Case {
    bool withBuffer;
    int32_t capacity;
    size_t copied;
  };
  const Case cases[] = {{false, 0, 0},  {false, 99, 0}, {true, 4, 4}, {true, 10, 10},
                        {true, 16, 10}, {true, 0, 0},   {true, -5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "buffer " << c.withBuffer << ", capacity " << c.capacity);
    KeyBlock key(RecordKey::Item(3));
    RecordBytes buffer = Filled(16);
    // count is in and out: it goes in as the capacity and comes back as the record's size.
    int32_t count = c.capacity;

    EXPECT_EQ(host_export::MX_LoadQData(Tag, key.data(), c.withBuffer ? buffer.data() : nullptr, &count, Version), 1);
    EXPECT_EQ(count, 10);
    RecordBytes expected = Filled(16);
    // The expected buffer is the first copied bytes of the record, then Untouched for the rest.
    std::copy_n(Sequence(10).begin(), c.copied, expected.begin());
    EXPECT_EQ(buffer, expected);
  }
}

TEST_F(RecordStoreTest, LoadOfAMissingRecordFailsAndWritesNothing) {
  store().PutRecord(Tag, RecordKey::Item(3), Sequence(10));
  // Each missing key misses on one part only: the second number, the first number, or the tag
  // alone.
  const std::pair<uint32_t, RecordKey> missing[] = {
      {Tag, RecordKey::Item(3, 1)}, {Tag, RecordKey::Item(4)}, {OtherTag, RecordKey::Item(3)}};
  for (const auto& [tag, wanted] : missing) {
    KeyBlock key(wanted);
    RecordBytes buffer = Filled(16);
    int32_t count = 16;
    EXPECT_EQ(host_export::MX_LoadQData(tag, key.data(), buffer.data(), &count, Version), 0);
    // On failure count keeps its capacity of 16 rather than being set to a size.
    EXPECT_EQ(count, 16);
    EXPECT_EQ(buffer, Filled(16));
  }
}

// A save replaces the whole record. A 4-byte save over the 10-byte record leaves exactly those 4
// bytes, not 4 new and 6 old. A save to a key that has no record creates it.
TEST_F(RecordStoreTest, SaveStoresExactlyTheBytesGiven) {
  store().PutRecord(Tag, RecordKey::Item(1), Sequence(10));
  RecordBytes shorter = Sequence(4, 50);
  RecordBytes fresh = Sequence(6, 80);
  KeyBlock existing(RecordKey::Item(1));
  KeyBlock missing(RecordKey::Item(7, 2));

  EXPECT_EQ(host_export::MX_SaveQData(Tag, existing.data(), shorter.data(), 4, Version), 1);
  EXPECT_EQ(host_export::MX_SaveQData(Tag, missing.data(), fresh.data(), 6, Version), 1);
  ASSERT_NE(store().FindRecord(Tag, RecordKey::Item(1)), nullptr);
  EXPECT_EQ(*store().FindRecord(Tag, RecordKey::Item(1)), shorter);
  ASSERT_NE(store().FindRecord(Tag, RecordKey::Item(7, 2)), nullptr);
  EXPECT_EQ(*store().FindRecord(Tag, RecordKey::Item(7, 2)), fresh);
  // Save reads the key block but does not rewrite it.
  EXPECT_EQ(missing.Key(), RecordKey::Item(7, 2));

  // A negative size, a null buffer or a null key must each fail with 0 and leave the store as it
  // was.
  const melvio_emu::RecordSnapshot before = store().Snapshot();
  EXPECT_EQ(host_export::MX_SaveQData(Tag, existing.data(), shorter.data(), -1, Version), 0);
  EXPECT_EQ(host_export::MX_SaveQData(Tag, existing.data(), nullptr, 3, Version), 0);
  EXPECT_EQ(host_export::MX_SaveQData(Tag, nullptr, shorter.data(), 4, Version), 0);
  EXPECT_EQ(store().Snapshot(), before);
}

// Each record holds bytes that name it, so that a step shows which record it
// reached.
TEST_F(RecordStoreTest, NextAndPreviousStepThroughOneTagInKeyOrder) {
  struct Walk {
    const char* what;
    std::vector<RecordKey> inOrder;
  };
  const Walk walks[] = {
      {"items and incis",
       {RecordKey::Item(1), RecordKey::Item(1, 1), RecordKey::Item(2), RecordKey::Item(300), RecordKey::Item(0xFFFE)}},
      // An entry number's low half is compared first.
      {"entries",
       {RecordKey::Entry(1), RecordKey::Entry(1, 1), RecordKey::Entry(65537), RecordKey::Entry(2),
        RecordKey::Entry(-1)}},
      {"cells", {RecordKey::Cell(1, 5), RecordKey::Cell(1, 5, 1), RecordKey::Cell(2, 1), RecordKey::Cell(-1, 1)}},
  };
  for (const Walk& walk : walks) {
    SCOPED_TRACE(walk.what);
    host().Reset();
    // Neighbouring tags hold a key that also appears in the walks. A step that strayed off Tag
    // would land on bytes starting at 0xA0 or 0xB0 and fail the buffer check.
    store().PutRecord(Tag - 1, RecordKey::Item(1, 1), Sequence(2, 0xA0));
    store().PutRecord(Tag + 1, RecordKey::Item(1, 1), Sequence(2, 0xB0));
    // The records are put in reverse, so the order the walk finds comes from key comparison, not
    // from insertion order. The record at position i holds {10*i, 10*i+1}.
    for (size_t i = walk.inOrder.size(); i-- > 0;) {
      store().PutRecord(Tag, walk.inOrder[i], Sequence(2, static_cast<uint8_t>(10 * i)));
    }

    std::vector<RecordKey> forward;
    KeyBlock key{RecordKey{}};
    RecordBytes buffer(2);
    // Bounded, so that a step that fails to move ends the walk.
    while (forward.size() <= walk.inOrder.size() &&
           host_export::MX_NextQData(Tag, key.data(), buffer.data(), 2, Version) != 0) {
      // The nth step must reach inOrder[n], whose bytes start at 10*n.
      EXPECT_EQ(buffer, Sequence(2, static_cast<uint8_t>(10 * forward.size())));
      forward.push_back(key.Key());
    }
    EXPECT_THAT(forward, ElementsAreArray(walk.inOrder));
    EXPECT_EQ(key.Key(), walk.inOrder.back()) << "a failed step leaves the key";

    std::vector<RecordKey> backward;
    // The walk back starts from Numbers(-1, -1, -1), past the last key of every list. It passes no
    // buffer and size 0, so Previous moves the key without copying.
    KeyBlock fromTheEnd(RecordKey::Numbers(-1, -1, -1));
    while (backward.size() <= walk.inOrder.size() &&
           host_export::MX_PreviousQData(Tag, fromTheEnd.data(), nullptr, 0, Version) != 0) {
      // Inserting at the front makes the backward list read ascending, so it can be compared with
      // the same inOrder.
      backward.insert(backward.begin(), fromTheEnd.Key());
    }
    EXPECT_THAT(backward, ElementsAreArray(walk.inOrder));
    EXPECT_EQ(fromTheEnd.Key(), walk.inOrder.front());
  }
}

// The walk starts from Item(1), which has no record, and still reaches Item(2), so a step needs no
// record at its starting key. Only 4 of the 6 bytes are copied.
TEST_F(RecordStoreTest, NextCopiesNoMoreThanTheSizeGiven) {
  store().PutRecord(Tag, RecordKey::Item(2), Sequence(6));
  KeyBlock key(RecordKey::Item(1));
  RecordBytes buffer = Filled(8);
  EXPECT_EQ(host_export::MX_NextQData(Tag, key.data(), buffer.data(), 4, Version), 1);
  EXPECT_EQ(buffer, (RecordBytes{1, 2, 3, 4, Untouched, Untouched, Untouched, Untouched}));
}

// The cases run in order against one store, each seeing the records the
// earlier ones created.
TEST_F(RecordStoreTest, CreateGivesNewRecordsTheirNumbers) {
  // EmptyTag has no records, so a new number under it starts at 1.
  constexpr uint32_t EntryTag = 0x6564494D;
  constexpr uint32_t EmptyTag = 0x534F5053;
  store().PutRecord(Tag, RecordKey::Item(1), {1});
  store().PutRecord(Tag, RecordKey::Item(5, 2), {1});
  store().PutRecord(OtherTag, RecordKey::Item(9), {1});
  store().PutRecord(EntryTag, RecordKey::Entry(70000, 0), {1});
  store().PutRecord(EntryTag, RecordKey::Entry(70000, 2), {1});
  store().PutRecord(EntryTag, RecordKey::Entry(5, 1), {1});
  struct Case {
    uint32_t tag;
    RecordKey asked;
    RecordKey created;
  };
  // Traced: under Tag, Item(1) and Item(5, 2) exist, so 0xFFFF becomes 6, one past the highest,
  // and inci 3 is kept. The next becomes 7 because 6 now exists. For Entry(70000, -1), incis 0 and
  // 2 are taken, so the lowest free one, 1, is used, and then 3. Entry(5, -1) gets 0. A free key
  // asked for exactly, Item(2), is used as given.
  const Case cases[] = {
      {Tag, RecordKey::Item(0xFFFF, 3), RecordKey::Item(6, 3)},
      {Tag, RecordKey::Item(0xFFFF), RecordKey::Item(7)},
      {EmptyTag, RecordKey::Item(0xFFFF), RecordKey::Item(1)},
      {EntryTag, RecordKey::Entry(70000, -1), RecordKey::Entry(70000, 1)},
      {EntryTag, RecordKey::Entry(70000, -1), RecordKey::Entry(70000, 3)},
      {EntryTag, RecordKey::Entry(5, -1), RecordKey::Entry(5, 0)},
      {EntryTag, RecordKey::Entry(-1, -1), RecordKey::Entry(-1, 0)},  // the inci is asked for first
      {Tag, RecordKey::Item(2), RecordKey::Item(2)},
  };
  // Each created record gets its own second byte, so a later case that overwrote an earlier record
  // would show.
  uint8_t mark = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.asked));
    KeyBlock key(c.asked);
    RecordBytes bytes = {0xAB, ++mark};
    EXPECT_EQ(host_export::MX_CreateQData(c.tag, key.data(), bytes.data(), 2, Version), 1);
    EXPECT_EQ(key.Key(), c.created);
    ASSERT_NE(store().FindRecord(c.tag, c.created), nullptr);
    EXPECT_EQ(*store().FindRecord(c.tag, c.created), bytes);
  }

  // Creating at a key that already holds a record fails, changes nothing and leaves the key block
  // as asked.
  const melvio_emu::RecordSnapshot before = store().Snapshot();
  KeyBlock taken(RecordKey::Item(5, 2));
  RecordBytes bytes = {0xCD};
  EXPECT_EQ(host_export::MX_CreateQData(Tag, taken.data(), bytes.data(), 1, Version), 0);
  EXPECT_EQ(store().Snapshot(), before);
  EXPECT_EQ(taken.Key(), RecordKey::Item(5, 2));
}

// The same number with another inci, and the same key under OtherTag, must both survive. Deleting
// the now-absent record a second time returns 0.
TEST_F(RecordStoreTest, DeleteRemovesOnlyTheRecordNamed) {
  store().PutRecord(Tag, RecordKey::Item(1), {1});
  store().PutRecord(Tag, RecordKey::Item(1, 1), {2});
  store().PutRecord(OtherTag, RecordKey::Item(1), {3});
  melvio_emu::RecordSnapshot expected = store().Snapshot();
  expected.erase({Tag, RecordKey::Item(1)});

  KeyBlock key(RecordKey::Item(1));
  EXPECT_EQ(host_export::MX_DeleteQData(Tag, key.data(), Version), 1);
  EXPECT_EQ(store().Snapshot(), expected);
  EXPECT_EQ(host_export::MX_DeleteQData(Tag, key.data(), Version), 0);
  EXPECT_EQ(store().Snapshot(), expected);
}

// One request of each kind, from the key given, that succeeds on the records
// of the refusal test below.
struct Request {
  const char* function;
  RecordKey key;
  // make gets the tag, the key block and a 4-byte buffer, and returns the function's result.
  std::function<int16_t(uint32_t tag, void* key, uint8_t* buffer)> make;
};

// Each key succeeds on records Item(1) and Item(2) of 4 bytes each. Next from Item(1) reaches
// Item(2), Previous from Item(3) reaches Item(2), and 0xFFFF asks Create for a new number.
const Request Requests[] = {
    {"MX_LoadQData", RecordKey::Item(1),
     [](uint32_t tag, void* key, uint8_t* buffer) {
       int32_t count = 4;
       return host_export::MX_LoadQData(tag, key, buffer, &count, Version);
     }},
    {"MX_SaveQData", RecordKey::Item(1),
     [](uint32_t tag, void* key, uint8_t* buffer) { return host_export::MX_SaveQData(tag, key, buffer, 4, Version); }},
    {"MX_CreateQData", RecordKey::Item(0xFFFF),
     [](uint32_t tag, void* key, uint8_t* buffer) {
       return host_export::MX_CreateQData(tag, key, buffer, 4, Version);
     }},
    {"MX_DeleteQData", RecordKey::Item(1),
     [](uint32_t tag, void* key, uint8_t*) { return host_export::MX_DeleteQData(tag, key, Version); }},
    {"MX_NextQData", RecordKey::Item(1),
     [](uint32_t tag, void* key, uint8_t* buffer) { return host_export::MX_NextQData(tag, key, buffer, 4, Version); }},
    {"MX_PreviousQData", RecordKey::Item(3),
     [](uint32_t tag, void* key, uint8_t* buffer) {
       return host_export::MX_PreviousQData(tag, key, buffer, 4, Version);
     }},
};

// Each function is refused two ways: by the host for every tag, or by the store for Tag alone.
// Either way the call returns 0 and leaves the records, the buffer and the key block as they were.
TEST_F(RecordStoreTest, RefusedRequestsFailAndChangeNothing) {
  for (const Request& request : Requests) {
    for (const bool wholeFunction : {true, false}) {
      SCOPED_TRACE(testing::Message() << request.function << (wholeFunction ? " refused" : " refused for one tag"));
      // Reset between rounds, so the records, refusal and call count of the previous round do not
      // carry over.
      host().Reset();
      for (uint32_t tag : {Tag, OtherTag}) {
        store().PutRecord(tag, RecordKey::Item(1), Sequence(4));
        store().PutRecord(tag, RecordKey::Item(2), Sequence(4, 20));
      }
      if (wholeFunction) {
        host().Refuse(request.function);
      } else {
        store().Refuse(request.function, Tag);
      }
      const melvio_emu::RecordSnapshot before = store().Snapshot();
      KeyBlock key(request.key);
      RecordBytes buffer = Filled(4);

      EXPECT_EQ(request.make(Tag, key.data(), buffer.data()), 0);
      EXPECT_EQ(store().Snapshot(), before);
      EXPECT_EQ(buffer, Filled(4));
      EXPECT_EQ(key.Key(), request.key);
      EXPECT_EQ(host().CountCalls(request.function), 1u) << "a refused request is still received";

      KeyBlock otherKey(request.key);
      // On OtherTag a whole-function refusal still fails, while a refusal for Tag alone lets the
      // request succeed.
      EXPECT_EQ(request.make(OtherTag, otherKey.data(), buffer.data()), wholeFunction ? 0 : 1) << "on another tag";
    }
  }
}

// A DoneButFailed refusal still carries out the request and only reports 0. The load copies the
// bytes, and the create picks Item(2), one past Item(1), rewrites the key block and stores the
// record.
TEST_F(RecordStoreTest, RequestDoneButFailedIsCarriedOut) {
  store().PutRecord(Tag, RecordKey::Item(1), Sequence(4));
  store().Refuse("MX_LoadQData", Tag, RecordRefusal::DoneButFailed);
  store().Refuse("MX_CreateQData", Tag, RecordRefusal::DoneButFailed);

  KeyBlock key(RecordKey::Item(1));
  RecordBytes buffer = Filled(4);
  int32_t count = 4;
  EXPECT_EQ(host_export::MX_LoadQData(Tag, key.data(), buffer.data(), &count, Version), 0);
  EXPECT_EQ(buffer, Sequence(4));

  KeyBlock newKey(RecordKey::Item(0xFFFF));
  EXPECT_EQ(host_export::MX_CreateQData(Tag, newKey.data(), buffer.data(), 4, Version), 0);
  EXPECT_EQ(newKey.Key(), RecordKey::Item(2));
  EXPECT_NE(store().FindRecord(Tag, RecordKey::Item(2)), nullptr);
}

// The call log keeps the raw arguments, with pointers as addresses. The request log keeps the
// decoded key, the capacity as given (4, though the record holds 6), the version of each call and
// the result.
TEST_F(RecordStoreTest, RequestsAreLoggedWithTagKeyAndVersion) {
  store().PutRecord(Tag, RecordKey::Item(3, 1), Sequence(6));
  KeyBlock key(RecordKey::Item(3, 1));
  RecordBytes buffer = Filled(4);
  int32_t count = 4;
  host_export::MX_LoadQData(Tag, key.data(), buffer.data(), &count, 0x09000000);
  host_export::MX_SaveQData(OtherTag, key.data(), buffer.data(), 2, 0x05000000);

  EXPECT_THAT(
      host().Calls(),
      ElementsAre(IsCall("MX_LoadQData", {Tag, AddressOf(key.bytes), AddressOf(buffer.data()), AddressOf(&count)}),
                  IsCall("MX_SaveQData", {OtherTag, AddressOf(key.bytes), AddressOf(buffer.data()), 2})));
  const std::vector<melvio_emu::RecordRequest>& requests = store().Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].function, "MX_LoadQData");
  EXPECT_EQ(requests[0].tag, Tag);
  EXPECT_EQ(requests[0].key, RecordKey::Item(3, 1));
  EXPECT_TRUE(requests[0].withBuffer);
  EXPECT_EQ(requests[0].size, 4) << "the capacity, not the record's size";
  EXPECT_EQ(requests[0].version, 0x09000000u);
  EXPECT_EQ(requests[0].result, 1);
  EXPECT_EQ(requests[1].tag, OtherTag);
  EXPECT_EQ(requests[1].size, 2);
  EXPECT_EQ(requests[1].version, 0x05000000u);
  EXPECT_EQ(host().Calls()[1].version, 0x05000000u);
}

// Reset clears the records, the request log and the store's per-tag refusals, so the save once
// refused on OtherTag now succeeds.
TEST_F(RecordStoreTest, ResetEmptiesTheStore) {
  store().PutRecord(Tag, RecordKey::Item(1), Sequence(4));
  store().Refuse("MX_SaveQData", OtherTag);
  KeyBlock key(RecordKey::Item(1));
  RecordBytes buffer = Filled(4);
  host_export::MX_SaveQData(OtherTag, key.data(), buffer.data(), 4, Version);

  host().Reset();
  EXPECT_TRUE(store().Snapshot().empty());
  EXPECT_TRUE(store().Requests().empty());
  EXPECT_EQ(host_export::MX_SaveQData(OtherTag, key.data(), buffer.data(), 4, Version), 1) << "refusals are gone";
}

}  // namespace

// A store of many records (past the size where the store re-makes its quick
// check of which names it may hold) finds every record it has, and none it
// lost or never had.
TEST_F(RecordStoreTest, ManyRecordsAreAllFoundAndRemovedOnesAreNot) {
  melvio_emu::RecordStore& records = store();
  // Odd entries are erased and even ones are kept, so half of Count must still be found.
  constexpr int32_t Count = 40000;
  for (int32_t entry = 1; entry <= Count; ++entry) {
    records.PutRecord(Tag, RecordKey::Entry(entry), RecordBytes{static_cast<uint8_t>(entry)});
  }
  for (int32_t entry = 1; entry <= Count; entry += 2) {
    ASSERT_TRUE(records.EraseRecord(Tag, RecordKey::Entry(entry)));
  }
  int32_t found = 0;
  for (int32_t entry = 1; entry <= Count; ++entry) {
    const RecordBytes* record = records.FindRecord(Tag, RecordKey::Entry(entry));
    if (record != nullptr) {
      EXPECT_EQ(entry % 2, 0) << entry;
      // Each record's byte is its entry number cut to 8 bits; for example, entry 258 holds 2.
      EXPECT_EQ((*record)[0], static_cast<uint8_t>(entry));
      ++found;
    }
  }
  EXPECT_EQ(found, Count / 2);
  EXPECT_EQ(records.FindRecord(Tag, RecordKey::Entry(Count + 1)), nullptr);
  // After Clear, a record put again under a key the store held before must be found.
  records.Clear();
  EXPECT_EQ(records.FindRecord(Tag, RecordKey::Entry(2)), nullptr);
  records.PutRecord(Tag, RecordKey::Entry(2), RecordBytes{7});
  ASSERT_NE(records.FindRecord(Tag, RecordKey::Entry(2)), nullptr);
}
