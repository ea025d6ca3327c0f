// The host's version as the host hands it to the plug-in: the entry points
// are linked into this program, so that what the version decides in the
// framework behind them can be seen.
#include <gtest/gtest.h>

#include <cstdint>

#include "framework/score.h"
#include "plugin/extension_interface.h"
#include "tests/support/emulated_host.h"

namespace {

class HostVersionTest : public EmulatedHostTest {
 protected:
  void TearDown() override {
    MelvioExtensionVersion(TargetMelvioVersion);
    EmulatedHostTest::TearDown();
  }
};

// Region 1 is stored with all 196 bytes; the size a load asks for is the
// layout the reported version chose. The versions alternate, so that only a
// version stored at every call gives each its layout.
TEST_F(HostVersionTest, TheReportedVersionChoosesTheMeasureNumberRegionLayout) {
  const struct {
    uint32_t version;
    int32_t size;
  } cases[] = {{0x0EFFFFFF, 88}, {0x0F000000, 196}, {0x05000000, 88}, {0x10000000, 196}, {0, 88}, {0xFFFFFFFF, 196}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "host version 0x" << std::hex << c.version);
    host().Reset();
    host().Records().PutRecord(MCMeasureNumberRegion::DefaultTag, melvio_emu::RecordKey::Item(1),
                               melvio_emu::RecordBytes(196, 7));
    EXPECT_EQ(MelvioExtensionVersion(c.version), c.version);

    MCMeasureNumberRegion region(TargetMelvioVersion);
    EXPECT_EQ(region.DataSize(), c.size);
    ASSERT_TRUE(region.Load(1));
    ASSERT_EQ(host().Records().Requests().size(), 1u);
    EXPECT_EQ(host().Records().Requests().front().size, c.size);
    EXPECT_EQ(host().Records().Requests().front().version, TargetMelvioVersion) << "requests keep the target version";
  }
}

}  // namespace
