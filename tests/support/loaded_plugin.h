// The plug-in module as the host loads it: rhythmgraft.so, opened once per
// test program (RHYTHMGRAFT_MODULE names it) and reached only through its
// entry points, against the emulated host.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "hosts/plugin_loader.h"
#include "tests/support/emulated_host.h"

class LoadedPluginTest : public EmulatedHostTest {
 protected:
  static PluginModule& plugin() {
    static std::unique_ptr<PluginModule> module = [] {
      std::string error;
      auto loaded = PluginModule::Load(RHYTHMGRAFT_MODULE, error);
      if (loaded == nullptr) ADD_FAILURE() << error;
      return loaded;
    }();
    return *module;
  }
};
