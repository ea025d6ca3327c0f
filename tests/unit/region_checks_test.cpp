// The checks on the source and destination regions, and CREATE's refusals.
#include "plugin/region_checks.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "framework/score.h"
#include "plugin/pattern_merge.h"
#include "tests/support/emulated_host.h"
#include "tests/support/host_records_matchers.h"

namespace {

// Expected texts, compared in full. The source and destination partial messages are different
// strings.
constexpr const char* PartialSource = "Partial measure selection are not allowed for this plug-in.";
constexpr const char* SeveralStaves = "Only one individual staff is allowed as the selected source region.";
constexpr const char* PartialDestination = "Partial selections are not allowed for this plug-in.";
constexpr const char* MeasureCount =
    "The destination region must have the same number of measures as the source region. Alternatively, the source "
    "region should fit exactly as multiple regions in the destination.\n\n(Example: if source region is 2 measures "
    "and destination is 6 measures, it will produce a pattern repeated 3 times.)";
constexpr const char* OtherDocument = "The source region must belong to the current document.";

// The longest message fills the buffer to its last byte.
static_assert(std::string_view(MeasureCount).size() + 1 == MessageBufferSize);

// An end position of RegionToEndOfMeasure with a start of 0 is the whole-measure case; any other
// pair counts as partial.
constexpr int32_t ToEnd = RegionToEndOfMeasure;
constexpr char Sentinel = '#';

// A message buffer of exactly the size the checks are given, pre-filled so
// that any write shows.
struct MessageBuffer {
  // Pre-filled so Untouched can show that an accepting check wrote nothing, not even a terminator.
  MessageBuffer() { bytes.fill(Sentinel); }

  char* data() { return bytes.data(); }
  bool Untouched() const {
    for (char byte : bytes) {
      if (byte != Sentinel) return false;
    }
    return true;
  }
  // The message, or the sentinel bytes when it is not terminated.
  std::string Text() const { return std::string(bytes.data(), strnlen(bytes.data(), bytes.size())); }

  // Sized exactly MessageBufferSize, so the longest message fills it, as the static_assert above
  // ensures.
  std::array<char, MessageBufferSize> bytes;
};

using RegionChecksTest = EmulatedHostTest;

// The partial-measure check comes before the staff-count check: a two-staff region with inner
// positions gets PartialSource, not SeveralStaves. An empty QREGION also counts as partial.
TEST_F(RegionChecksTest, PatternSourceMustBeWholeMeasuresOfOneStaff) {
  const struct {
    const char* name;
    QREGION source;
    const char* message;  // null: accepted
  } cases[] = {
      {"whole measures, one staff", Measures(2, 2, 3, 4), nullptr},
      {"starts inside a measure", WithPositions(Measures(2, 2, 3, 4), 1, ToEnd), PartialSource},
      {"ends inside a measure", WithPositions(Measures(2, 2, 3, 4), 0, 1023), PartialSource},
      {"empty", QREGION{}, PartialSource},
      {"two staves", Measures(1, 2, 3, 4), SeveralStaves},
      {"partial, two staves", WithPositions(Measures(1, 2, 3, 4), 512, ToEnd), PartialSource},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MessageBuffer buffer;
    const MCMusicRegion source(&c.source);
    // Acceptance is the true return. An accepted source must leave the whole buffer at the
    // sentinel.
    EXPECT_EQ(SetPatternSource(source, buffer.data()), c.message == nullptr);
    if (c.message == nullptr) {
      EXPECT_TRUE(buffer.Untouched());
    } else {
      EXPECT_EQ(buffer.Text(), c.message);
    }
  }
}

// Two documents are open and the second is current; the source is taken in
// the current document unless the case says otherwise.
class RegionConsistencyTest : public EmulatedHostTest {
 protected:
  // Both documents have slots 1..2 and 12 measures. Opening the second last leaves it current,
  // which is the document the checks treat as current.
  void SetUp() override {
    EmulatedHostTest::SetUp();
    host().OpenDocument({{1, 2}, 12});
    host().OpenDocument({{1, 2}, 12});
  }

  // A region takes the document current when it is built. So the current document is switched only
  // for construction, then set back to 2, leaving the destination and the checks in document 2.
  static MCMusicRegion Source(const QREGION& record, bool inOtherDocument) {
    host().SetCurrentDocument(inOtherDocument ? 1 : 2);
    MCMusicRegion source(&record);
    host().SetCurrentDocument(2);
    return source;
  }
};

// The cases fix the order of checks. A partial destination wins over a source in another document,
// and so does a wrong measure count ("2 into 7, source in another document"). The count must equal
// the source's or be a whole multiple of it: 2 into 6 repeats three times, while 2 into 7 and 2
// into 3 fail. Counts are last minus first plus one, so 5..4 gives 0 and is rejected. Destination
// 2..1 is rejected even with a one-measure source.
TEST_F(RegionConsistencyTest, FirstFailingCheckWritesItsMessage) {
  const struct {
    const char* name;
    QREGION source;
    bool sourceInOtherDocument;
    QREGION destination;
    const char* message;  // null: consistent
  } cases[] = {
      {"2 into 6", Measures(1, 1, 1, 2), false, Measures(1, 2, 3, 8), nullptr},
      {"1 into 1", Measures(1, 1, 5, 5), false, Measures(2, 2, 2, 2), nullptr},
      {"2 into 7", Measures(1, 1, 3, 4), false, Measures(1, 1, 1, 7), MeasureCount},
      {"2 into 3", Measures(1, 1, 3, 4), false, Measures(1, 1, 1, 3), MeasureCount},
      {"destination starts inside a measure", Measures(1, 1, 1, 2), false,
       WithPositions(Measures(1, 1, 3, 8), 1, ToEnd), PartialDestination},
      {"destination ends inside a measure", Measures(1, 1, 1, 2), false, WithPositions(Measures(1, 1, 3, 8), 0, 4095),
       PartialDestination},
      {"empty destination", Measures(1, 1, 1, 2), false, QREGION{}, PartialDestination},
      {"source in another document", Measures(1, 1, 1, 2), true, Measures(1, 1, 3, 8), OtherDocument},
      {"partial destination, source in another document", Measures(1, 1, 1, 2), true,
       WithPositions(Measures(1, 1, 3, 8), 0, 1023), PartialDestination},
      {"2 into 7, source in another document", Measures(1, 1, 3, 4), true, Measures(1, 1, 1, 7), MeasureCount},
      // A region ending before its start has no measures to repeat or fill.
      {"source backwards", Measures(1, 1, 5, 3), false, Measures(1, 1, 1, 6), MeasureCount},
      {"source ending just before its start", Measures(1, 1, 5, 4), false, Measures(1, 1, 1, 6), MeasureCount},
      {"destination backwards", Measures(1, 1, 1, 2), false, Measures(1, 1, 8, 3), MeasureCount},
      {"destination ending just before its start", Measures(1, 1, 1, 2), false, Measures(1, 1, 8, 7), MeasureCount},
      {"destination ending just before its start, one-measure source", Measures(1, 1, 1, 1), false,
       Measures(1, 1, 2, 1), MeasureCount},
      // Measure counts beyond what 16 bits hold.
      {"65536 into 65536", Measures(1, 1, -32768, 32767), false, Measures(1, 1, -32768, 32767), nullptr},
      {"1 into 65536", Measures(1, 1, 7, 7), false, Measures(1, 1, -32768, 32767), nullptr},
      {"65536 into 2", Measures(1, 1, -32768, 32767), false, Measures(1, 1, 1, 2), MeasureCount},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MessageBuffer buffer;
    // The source is built in document 1 or 2 as the case says; the destination is always built in
    // document 2.
    const MCMusicRegion source = Source(c.source, c.sourceInOtherDocument);
    const MCMusicRegion destination(&c.destination);
    EXPECT_EQ(CheckRegionConsistency(source, destination, buffer.data()), c.message == nullptr);
    if (c.message == nullptr) {
      EXPECT_TRUE(buffer.Untouched());
    } else {
      EXPECT_EQ(buffer.Text(), c.message);
    }
  }
}

// CopyPattern runs the same checks as CheckRegionConsistency. The last case shows it also refuses
// a source with no entries in layer 1, even when the regions fit.
TEST_F(RegionConsistencyTest, CreateRefusesBeforeAnyChange) {
  const struct {
    const char* name;
    QREGION source;
    bool sourceInOtherDocument;
    QREGION destination;
    const char* message;
  } cases[] = {
      {"2 into 7", Measures(1, 1, 1, 2), false, Measures(1, 1, 1, 7), MeasureCount},
      {"partial destination", Measures(1, 1, 1, 2), false, WithPositions(Measures(1, 1, 3, 8), 0, 1023),
       PartialDestination},
      {"source in another document", Measures(1, 1, 1, 2), true, Measures(1, 1, 3, 8), OtherDocument},
      // The regions fit, but the score holds no entries at all.
      {"2 into 6, empty source", Measures(1, 1, 1, 2), false, Measures(1, 2, 3, 8),
       "Source region didn't contain any entries in layer 1."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MessageBuffer buffer;
    const MCMusicRegion source = Source(c.source, c.sourceInOtherDocument);
    const MCMusicRegion destination(&c.destination);
    // The call log is cleared per case, so the counts below see only this CopyPattern call.
    host().ClearCalls();
    EXPECT_FALSE(CopyPattern(source, destination, buffer.data()));
    EXPECT_EQ(buffer.Text(), c.message);
    // Refused before any change to the score.
    EXPECT_EQ(host().CountCalls("MX_SetCurQRegion"), 0u);
    EXPECT_EQ(host().CountCalls("MX_RedrawMusic"), 0u);
    EXPECT_EQ(host().FindDocument(2)->Selection(), QREGION{});
  }
}

}  // namespace
