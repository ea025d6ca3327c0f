// The plug-in as the host drives it: loaded from rhythmgraft.so, reached only
// through its six entry points, against the emulated host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>

#include "tests/support/loaded_plugin.h"

namespace {

using melvio_emu::Alert;
using melvio_emu::WholeMeasures;

// Menu indices of the two commands. Only the low 16 bits of an index are compared with them, so
// 65536 acts as SET SOURCE and 65537 as CREATE.
constexpr uint32_t SetSource = 0;
constexpr uint32_t Create = 1;
// A fixed handle value. The tests only compare it with the owner recorded on each error box.
HWND const HostWindow = reinterpret_cast<HWND>(0x4711);

#if defined(__i386__)
// The entry points must be called with the Windows convention; a plain C
// pointer type here would corrupt the stack on every call.
static_assert(!std::is_same_v<decltype(&MelvioExtensionVersion), uint32_t (*)(uint32_t)>);
#endif

class PluginTest : public LoadedPluginTest {
 protected:
  // Each test starts with a twelve-measure document open in the emulated host, so destinations up
  // to measure 12, such as WholeMeasures(1, 3, 3, 8), lie inside it.
  void SetUp() override {
    EmulatedHostTest::SetUp();
    host().OpenDocument({.staves = {3, 1, 2}, .measureCount = 12});
  }

  // Selects the region in the current document first, then hands the plug-in a pointer to the same
  // region. The host's selection and the region argument therefore always agree.
  int32_t invoke(uint32_t menuIndex, QREGION selection) {
    host().CurrentDocument()->Select(selection);
    return plugin().Invoke(HostWindow, menuIndex, &selection, nullptr);
  }

  // Leaves the plug-in with an accepted source: measures 1-2 of slot 1.
  void acceptSource() {
    // WholeMeasures takes the first and last staff slot, then the first and last measure. Clearing
    // alerts and calls afterwards means a test's later checks see only what its own steps
    // produced.
    invoke(SetSource, WholeMeasures(1, 1, 1, 2));
    ASSERT_EQ(plugin().GetMenuStatus(Create), 1);
    host().ClearAlerts();
    host().ClearCalls();
  }

  // Leaves the plug-in without a source.
  void rejectSource() {
    // Two staves are refused by SET SOURCE. The refusal also drops any source accepted earlier, so
    // this helper resets the plug-in whatever state it was in.
    invoke(SetSource, WholeMeasures(1, 2, 1, 2));
    ASSERT_EQ(plugin().GetMenuStatus(Create), 0);
    host().ClearAlerts();
    host().ClearCalls();
  }

  // Expects exactly one alert, so callers clear alerts before the step they check. That alert must
  // be an OK box with an error icon, owned by HostWindow, with exactly this caption and text.
  static void expectOneErrorBox(const char* caption, const std::string& text) {
    ASSERT_EQ(host().Alerts().size(), 1u);
    const Alert& box = host().Alerts().front();
    EXPECT_EQ(box.kind, Alert::Kind::MessageBox);
    EXPECT_EQ(box.owner, reinterpret_cast<uintptr_t>(HostWindow));
    EXPECT_EQ(box.caption, caption);
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.style, MB_OK | MB_ICONERROR);
  }
};

// Every value comes back as given, including 0 and all-ones. The closing call hands over
// 0x0F000200, the number HostFunctionsAreCalledByNameWithTheTargetVersion expects on every host
// call.
TEST_F(PluginTest, VersionIsHandedBackUnchanged) {
  for (uint32_t version : {0u, 0x0F000200u, 0x10000000u, 0xFFFFFFFFu}) EXPECT_EQ(plugin().Version(version), version);
  plugin().Version(0x0F000200);
}

// Init ORs 1 into the word: 6 becomes 7, 0xFFFFFFFE becomes 0xFFFFFFFF, and bits already set stay
// set. It returns 1 even when there is no word to write.
TEST_F(PluginTest, InitSetsOnlyBitZeroOfTheHostFlags) {
  struct Case {
    uint32_t before, after;
  };
  for (Case c : {Case{6, 7}, Case{1, 1}, Case{0, 1}, Case{0xFFFFFFFE, 0xFFFFFFFF}}) {
    uint32_t flags = c.before;
    EXPECT_EQ(plugin().Init(nullptr, &flags), 1);
    EXPECT_EQ(flags, c.after) << "from " << c.before;
  }
  EXPECT_EQ(plugin().Init(nullptr, nullptr), 1) << "a missing flag word is not written";
}

// 65536 has low bits 0, so it yields SET SOURCE. 0x7FFF0001 has low bits 1, so it yields CREATE.
TEST_F(PluginTest, EnumerateReadsOnlyTheLowSixteenBitsOfTheIndex) {
  struct Case {
    uint32_t index;
    const char* text;
  };
  for (Case c : {Case{0, "Orvo Rhythmgraft - SET SOURCE"}, Case{65536, "Orvo Rhythmgraft - SET SOURCE"},
                 Case{1, "Orvo Rhythmgraft - CREATE"}, Case{0x7FFF0001, "Orvo Rhythmgraft - CREATE"}}) {
    MenuItemRecord item{};
    EXPECT_EQ(plugin().Enumerate(nullptr, c.index, &item), 1) << c.index;
    EXPECT_EQ(MenuText(item.itemText), c.text) << c.index;
  }
}

// The 0xA5 fill compared with memcmp proves that no byte of the record is written on a refusal.
// 0x0001FFFF has low bits 0xFFFF. A null record is refused even for index 0.
TEST_F(PluginTest, EnumerateRefusesOtherIndicesWithoutWriting) {
  for (uint32_t index : {2u, 300u, 0xFFFFFFFFu, 0x0001FFFFu}) {
    MenuItemRecord item;
    std::memset(&item, 0xA5, sizeof item);
    MenuItemRecord before = item;
    EXPECT_EQ(plugin().Enumerate(nullptr, index, &item), 0) << index;
    EXPECT_EQ(std::memcmp(&item, &before, sizeof item), 0) << index;
  }
  EXPECT_EQ(plugin().Enumerate(nullptr, 0, nullptr), 0);
}

// Only the low 16 bits of an index count, all of them: bits 8-15 make an
// index other than 0 and 1 (a mask of the low byte would take 0x0100 for 0).
TEST_F(PluginTest, EveryEntryPointReadsAllSixteenLowBitsOfTheIndex) {
  // For each index the table holds Enumerate's expected text, the status with no source, and which
  // command Invoke runs. Indices whose low 16 bits are neither 0 nor 1 (0x0100, 0x8000 and
  // 0x00010100, whose low bits are 0x0100) are not enumerated. They report 1 without a source and
  // run CREATE's checks.
  enum class Runs { SetSourceItem, CreateItem };
  const struct {
    uint32_t index;
    const char* item;  // Enumerate's text; null: answers 0 and writes nothing
    int32_t statusWithoutSource;
    Runs runs;
  } cases[] = {
      {0x00000000, "Orvo Rhythmgraft - SET SOURCE", 1, Runs::SetSourceItem},
      {0x00010000, "Orvo Rhythmgraft - SET SOURCE", 1, Runs::SetSourceItem},
      {0x00000001, "Orvo Rhythmgraft - CREATE", 0, Runs::CreateItem},
      {0xFFFF0001, "Orvo Rhythmgraft - CREATE", 0, Runs::CreateItem},
      {0x00000100, nullptr, 1, Runs::CreateItem},
      {0x00000101, nullptr, 1, Runs::CreateItem},
      {0x00010100, nullptr, 1, Runs::CreateItem},
      {0x0000FF00, nullptr, 1, Runs::CreateItem},
      {0x00008000, nullptr, 1, Runs::CreateItem},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "index 0x" << std::hex << c.index);
    MenuItemRecord item;
    std::memset(&item, 0xA5, sizeof item);
    const MenuItemRecord before = item;
    EXPECT_EQ(plugin().Enumerate(nullptr, c.index, &item), c.item != nullptr ? 1 : 0);
    if (c.item != nullptr) {
      EXPECT_EQ(MenuText(item.itemText), c.item);
    } else {
      EXPECT_EQ(std::memcmp(&item, &before, sizeof item), 0);
    }

    // With no source, only a CREATE index reports 0; every other index reports 1.
    rejectSource();
    EXPECT_EQ(plugin().GetMenuStatus(c.index), c.statusWithoutSource);

    // Three staves of five measures, with a source of two: SET SOURCE refuses
    // the staves, CREATE the measure count, each with its own box.
    acceptSource();
    EXPECT_EQ(invoke(c.index, WholeMeasures(1, 3, 3, 7)), 0);
    // The caption shows which command's checks ran.
    if (c.runs == Runs::SetSourceItem) {
      expectOneErrorBox("Source Selection Error", "Only one individual staff is allowed as the selected source region.");
    } else {
      expectOneErrorBox("Orvo Rhythmgraft Error",
                        "The destination region must have the same number of measures as the source region. "
                        "Alternatively, the source region should fit exactly as multiple regions in the destination."
                        "\n\n(Example: if source region is 2 measures and destination is 6 measures, it will produce "
                        "a pattern repeated 3 times.)");
    }
  }
}

// GetMenuStatus returns 0 only for a CREATE index while no source is held, and 1 for any other
// index. The last step shows that a refused SET SOURCE clears an accepted source rather than
// keeping it.
TEST_F(PluginTest, CreateIsEnabledExactlyWhileASourceIsAccepted) {
  rejectSource();
  EXPECT_EQ(plugin().GetMenuStatus(Create), 0);
  EXPECT_EQ(plugin().GetMenuStatus(65537), 0);
  for (uint32_t other : {0u, 5u, 65536u}) EXPECT_EQ(plugin().GetMenuStatus(other), 1) << other;
  acceptSource();
  EXPECT_EQ(plugin().GetMenuStatus(Create), 1);
  EXPECT_EQ(plugin().GetMenuStatus(SetSource), 1);
  rejectSource();
  EXPECT_EQ(plugin().GetMenuStatus(Create), 0) << "a rejected selection disables CREATE again";
}

// rejectSource cleared the recorded calls, so an empty list proves CREATE returned before any host
// function was called.
TEST_F(PluginTest, CreateWithoutSourceDoesNothingAtAll) {
  rejectSource();
  EXPECT_EQ(invoke(Create, WholeMeasures(1, 3, 3, 4)), 0);
  EXPECT_TRUE(host().Alerts().empty());
  EXPECT_TRUE(host().Calls().empty()) << "nothing is read from the host";
}

// endPosition 1023 makes the last measure of an otherwise single-staff selection partial. Both
// refusals return 0 and leave CREATE disabled. The accepted selection (slot 2, measures 3-4) also
// returns 0, so success shows only in CREATE's status.
TEST_F(PluginTest, SetSourceReturnsZeroAndExplainsARefusal) {
  QREGION partial = WholeMeasures(1, 1, 3, 4);
  partial.endPosition = 1023;
  struct Case {
    QREGION selection;
    const char* message;
  };
  for (const Case& c : {Case{partial, "Partial measure selection are not allowed for this plug-in."},
                        Case{WholeMeasures(1, 2, 3, 4), "Only one individual staff is allowed as the selected source "
                                                        "region."}}) {
    host().ClearAlerts();
    EXPECT_EQ(invoke(SetSource, c.selection), 0);
    expectOneErrorBox("Source Selection Error", c.message);
    EXPECT_EQ(plugin().GetMenuStatus(Create), 0);
  }
  host().ClearAlerts();
  EXPECT_EQ(invoke(SetSource, WholeMeasures(2, 2, 3, 4)), 0) << "an accepted source returns 0 as well";
  EXPECT_TRUE(host().Alerts().empty());
  EXPECT_EQ(plugin().GetMenuStatus(Create), 1);
}

// With no region, the earlier source is dropped and CREATE is disabled.
TEST_F(PluginTest, SetSourceWithoutSelectionIsRefused) {
  acceptSource();
  EXPECT_EQ(plugin().Invoke(HostWindow, SetSource, nullptr, nullptr), 0);
  expectOneErrorBox("Source Selection Error", "There is no selection to take as the rhythm pattern source.");
  EXPECT_EQ(plugin().GetMenuStatus(Create), 0);
}

// Three cases are covered. A destination starting at position 512 is partial (with wording unlike
// the source check's). Five measures are not a multiple of the two-measure source. Index 2 runs
// CREATE's checks, and its three measures fail the count too. After each case the source survives,
// and the final null region is reported as a partial selection.
TEST_F(PluginTest, CreateRefusalsComeFromTheRegionChecksAndKeepTheSource) {
  const std::string measureCountMessage =
      "The destination region must have the same number of measures as the source region. Alternatively, the source "
      "region should fit exactly as multiple regions in the destination.\n\n(Example: if source region is 2 measures "
      "and destination is 6 measures, it will produce a pattern repeated 3 times.)";
  QREGION partial = WholeMeasures(1, 3, 3, 8);
  partial.startPosition = 512;
  struct Case {
    uint32_t menuIndex;
    QREGION destination;
    std::string message;
  };
  for (const Case& c : {Case{Create, partial, "Partial selections are not allowed for this plug-in."},
                        Case{Create, WholeMeasures(1, 3, 3, 7), measureCountMessage},
                        Case{2, WholeMeasures(1, 1, 3, 5), measureCountMessage}}) {
    acceptSource();
    EXPECT_EQ(invoke(c.menuIndex, c.destination), 0);
    expectOneErrorBox("Orvo Rhythmgraft Error", c.message);
    EXPECT_EQ(plugin().GetMenuStatus(Create), 1) << "a failed CREATE leaves the source as it was";
  }
  acceptSource();
  EXPECT_EQ(plugin().Invoke(HostWindow, Create, nullptr, nullptr), 0);
  expectOneErrorBox("Orvo Rhythmgraft Error", "Partial selections are not allowed for this plug-in.");
}

// The two-measure destination fits the source, so the refusal comes only from the document check.
// The source was taken in the document opened by SetUp.
TEST_F(PluginTest, CreateInAnotherDocumentIsRefused) {
  acceptSource();
  host().OpenDocument({.staves = {1}, .measureCount = 4});
  EXPECT_EQ(invoke(Create, WholeMeasures(1, 1, 1, 2)), 0);
  expectOneErrorBox("Orvo Rhythmgraft Error", "The source region must belong to the current document.");
}

// Measures 3-8 are six measures, three times the source, so the fit check passes. The refusal then
// comes from the empty source. The host's selection is left exactly as the destination, and no
// redraw is requested.
TEST_F(PluginTest, FittingCreateOverAnEmptySourceIsRefused) {
  acceptSource();
  const QREGION destination = WholeMeasures(1, 3, 3, 8);
  EXPECT_EQ(invoke(Create, destination), 0);
  expectOneErrorBox("Orvo Rhythmgraft Error", "Source region didn't contain any entries in layer 1.");
  EXPECT_EQ(std::memcmp(&host().CurrentDocument()->Selection(), &destination, sizeof destination), 0);
  EXPECT_TRUE(host().Redraws().empty());
}

// CREATE in another document fails, but only after the plug-in has queried the current document.
// This guarantees at least one host call whose version can be checked.
TEST_F(PluginTest, HostFunctionsAreCalledByNameWithTheTargetVersion) {
  acceptSource();
  host().OpenDocument({.staves = {1}, .measureCount = 4});
  invoke(Create, WholeMeasures(1, 1, 1, 2));
  ASSERT_GT(host().CountCalls("MX_GetCurrentQuorinDocument"), 0u);
  for (const melvio_emu::HostCall& call : host().Calls()) EXPECT_EQ(call.version, 0x0F000200u) << call.function;
}

}  // namespace
