// A fresh emulated host for each test, checked for frames left behind.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/melvio_emulator.h"

class EmulatedHostTest : public ::testing::Test {
 protected:
  void SetUp() override { host().Reset(); }
  // Every frame a test loaded is to have been freed exactly once and not used
  // afterwards; a test that shows a problem on purpose resets the host itself.
  void TearDown() override {
    for (const melvio_emu::FrameProblem& problem : host().Frames().Problems()) ADD_FAILURE() << problem.text;
    host().Reset();
  }

  static melvio_emu::Host& host() { return melvio_emu::Host::Instance(); }

  // The functions called since the last ClearCalls, in order.
  static std::vector<std::string> calledFunctions() {
    std::vector<std::string> names;
    for (const melvio_emu::HostCall& call : host().Calls()) names.push_back(call.function);
    return names;
  }
};
