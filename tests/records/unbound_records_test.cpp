// The record thunks on an emulated host that lacks the six record functions:
// nothing is called through a missing function, and every request the host
// would have answered fails.
#include <gtest/gtest.h>

#include <cstdint>

#include "hostbridge/host_functions.h"
#include "tests/records/record_bytes.h"
#include "tests/support/emulated_host.h"

namespace {

using melvio_emu::RecordBytes;
using melvio_emu::RecordKey;

using UnboundRecordsTest = EmulatedHostTest;

TEST_F(UnboundRecordsTest, EveryRequestForTheHostFails) {
  const RecordKey asked = RecordKey::Item(0xFFFF, 1);
  KeyBlock key(asked);
  RecordBytes buffer = Filled(26);
  int32_t count = 26;

  EXPECT_EQ(MX_LoadQData(0x534F4D53, key.data(), buffer.data(), &count, TargetMelvioVersion), 0);
  EXPECT_EQ(MX_SaveQData(0x534F4D53, key.data(), buffer.data(), 26, TargetMelvioVersion), 0);
  EXPECT_EQ(MX_CreateQData(0x534F4D53, key.data(), buffer.data(), 26, TargetMelvioVersion), 0);
  EXPECT_EQ(MX_DeleteQData(0x534F4D53, key.data(), TargetMelvioVersion), 0);
  EXPECT_EQ(MX_NextQData(0x534F4D53, key.data(), nullptr, 0, TargetMelvioVersion), 0);
  EXPECT_EQ(MX_PreviousQData(0x534F4D53, key.data(), nullptr, 0, TargetMelvioVersion), 0);
  EXPECT_EQ(count, 26);
  EXPECT_EQ(buffer, Filled(26));
  EXPECT_EQ(key.Key(), asked);
  EXPECT_TRUE(host().Calls().empty());
}

TEST_F(UnboundRecordsTest, SpecialRecordsFailWithoutTheHost) {
  KeyBlock key(RecordKey::Numbers(7));
  RecordBytes buffer = Filled(66);
  int32_t count = 66;
  EXPECT_EQ(MX_LoadQData(0x4F044958, key.data(), buffer.data(), &count, TargetMelvioVersion), 0);
  EXPECT_EQ(RecordBytes(buffer.begin(), buffer.begin() + 48), RecordBytes(48));
  EXPECT_EQ(MX_LoadQData(0x534F5344, key.data(), nullptr, &count, TargetMelvioVersion), 0);
  EXPECT_EQ(count, 66);
}

// The warning goes through a host function the host does have.
TEST_F(UnboundRecordsTest, WarningIsShownAllTheSame) {
  KeyBlock key(RecordKey::Item(1));
  RecordBytes buffer(26);
  EXPECT_EQ(MX_SaveQData(0x534F5458, key.data(), buffer.data(), 26, 0x08000000), 0);
  ASSERT_EQ(host().Alerts().size(), 1u);
  EXPECT_EQ(host().Alerts()[0].text,
            "Warning to plug-in developer: QDTTextBlock2004 used with wrong version parameter");
}

}  // namespace
