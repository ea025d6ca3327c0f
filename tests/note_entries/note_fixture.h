// Entry records stated in the score notation, and frames of the emulated host
// that are given back at the end of each test.
#pragma once

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "emulator/melvio_emulator.h"
#include "hostbridge/host_binding.h"
#include "hostbridge/host_functions.h"
#include "tests/support/emulated_host.h"
#include "tests/support/entry_frames.h"

// The first entry of the notation, as the host would store it (entry number 0).
inline QXENTRY EntryRecord(std::string_view notation) {
  const melvio_emu::NotatedLayer layer = melvio_emu::ParseLayer(notation);
  EXPECT_TRUE(layer.ok()) << notation << ": " << layer.error;
  if (!layer.ok() || layer.measures.empty() || layer.measures[0].empty()) return QXENTRY{};
  return layer.measures[0][0].record;
}

// One staff, measure 1 of which is loaded as a frame of layer 0.
class LoadedFrameTest : public EmulatedHostTest {
 protected:
  void SetUp() override {
    EmulatedHostTest::SetUp();
    host().OpenDocument({{1}, 1, 8 * melvio_emu::QuarterNote});
  }
  void TearDown() override {
    for (QXTGF2005a* frame : frames_) MX_FreeTGF(frame, TargetMelvioVersion);
    EmulatedHostTest::TearDown();
  }

  // Null when the host refuses; freed at the end of the test.
  QXTGF2005a* LoadFrame(std::string_view notation) {
    EXPECT_TRUE(host().Frames().PutLayer(1, 1, 0, notation).ok()) << notation;
    QXTGF2005a* frame = MX_LoadTGF(0, 1, 1, 0, 1, TargetMelvioVersion);
    EXPECT_NE(frame, nullptr);
    if (frame != nullptr) frames_.push_back(frame);
    return frame;
  }

 private:
  std::vector<QXTGF2005a*> frames_;
};
