// Every thunk on a host that lacks every host function: each answers its
// fallback, and none calls through a null address (the arguments are zeros
// and nulls, which an unbound thunk never looks at). A thunk binds once per
// process and the host must be loaded before the first call, so each case
// loads the host in a child process of its own. No emulated host is linked.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "hostbridge/host_functions.h"

namespace {

using Faults = std::vector<std::string>;

[[noreturn]] void ExitWith(const Faults& faults) {
  for (const std::string& fault : faults) std::fprintf(stderr, "%s\n", fault.c_str());
  std::exit(faults.empty() ? 0 : 1);
}

void* LoadHostLackingAll(Faults& faults) {
  void* host = dlopen(HOST_LACKING_ALL, RTLD_NOW | RTLD_GLOBAL);
  if (host == nullptr) faults.push_back(std::string("cannot load the host: ") + dlerror());
  return host;
}

template <typename Value>
std::string Show(Value value) {
  if constexpr (std::is_same_v<Value, const char*>) {
    return value == nullptr ? "null" : '"' + std::string(value) + '"';
  } else if constexpr (std::is_pointer_v<Value>) {
    return value == nullptr ? "null" : "a pointer";
  } else {
    return std::to_string(value);
  }
}

// What one thunk answered when called with zeros and nulls, and the zero of
// its result type.
struct Answer {
  std::string function;
  std::string answered;
  std::string zero;
};

template <typename Result, typename... Params>
Answer CallWithNothing(const char* name, HostThunk<Result(Params...)>& thunk) {
  return {name, Show(thunk(Params{}...)), Show(Result{})};
}

template <typename... Params>
Answer CallWithNothing(const char* name, HostThunk<void(Params...)>& thunk) {
  thunk(Params{}...);
  return {name, "returned", "returned"};
}

// The plain rows straight from the table, so that a new row is walked too.
#define CALL_FUNCTION(Result, Name, Params, Unbound) [] { return CallWithNothing(#Name, Name); },
#define CALL_PROCEDURE(Name, Params) [] { return CallWithNothing(#Name, Name); },
#define NAME_FUNCTION(Result, Name, Params, Unbound) #Name,
#define NAME_PROCEDURE(Name, Params) #Name,
#define SKIP_ROW(...)
Answer (*const PlainThunkCalls[])() = {RG_HOST_FUNCTIONS(CALL_FUNCTION, CALL_PROCEDURE, SKIP_ROW, SKIP_ROW)};
const char* const EveryHostFunction[] = {
    RG_HOST_FUNCTIONS(NAME_FUNCTION, NAME_PROCEDURE, NAME_FUNCTION, NAME_PROCEDURE)};
#undef CALL_FUNCTION
#undef CALL_PROCEDURE
#undef NAME_FUNCTION
#undef NAME_PROCEDURE
#undef SKIP_ROW

// The fallbacks other than zero, written out here rather than taken from the
// table; every other function answers zero (or null), and a procedure just
// returns.
const std::map<std::string, std::string> NonZeroFallbacks = {
    {"MX_GetMaxLayers", "4"},     {"MX_ProcessMidiData", "-1"},   {"MX_GetCurrentPartID", "-1"},
    {"MX_GetNextPartID", "-1"},   {"MX_GetPartName", "\" \""},    {"MX_CountParts", "-1"},
    {"MX_GetTextEncoding", "-2"}, {"MX_GetPlaybackSystem", "-1"},
};

Faults WalkPlainThunks() {
  Faults faults;
  void* host = LoadHostLackingAll(faults);
  if (host == nullptr) return faults;
  // Lookups must reach this host and find nothing in it, or the walk below
  // would prove nothing.
  if (reinterpret_cast<void*>(GetMelvioHandle()) != host) faults.push_back("the thunks do not look in the loaded host");
  for (const char* function : EveryHostFunction) {
    if (dlsym(host, function) != nullptr) faults.push_back(std::string("the host still exports ") + function);
  }
  for (auto call : PlainThunkCalls) {
    const Answer answer = call();
    const auto stated = NonZeroFallbacks.find(answer.function);
    const std::string& fallback = stated != NonZeroFallbacks.end() ? stated->second : answer.zero;
    if (answer.answered != fallback)
      faults.push_back(answer.function + " answered " + answer.answered + " instead of " + fallback);
  }
  return faults;
}

template <typename Value>
void Expect(Faults& faults, const char* what, Value actual, Value expected) {
  if (actual != expected) {
    faults.push_back(std::string(what) + ": " + std::to_string(actual) + " instead of " + std::to_string(expected));
  }
}

Faults CallSpecialThunks() {
  Faults faults;
  if (LoadHostLackingAll(faults) == nullptr) return faults;

  Expect(faults, "chord analysis below the version floor", MX_AnalyzeChord(nullptr, nullptr, nullptr, 0x0A000000),
         int16_t{0});
  Expect(faults, "chord analysis", MX_AnalyzeChord(nullptr, nullptr, nullptr, TargetMelvioVersion), int16_t{0});

  // Through the plug-in's own window-system stand-ins, which find no control.
  Expect(faults, "showing a control", MX_ShowHideDlgItem(nullptr, 7, 1, TargetMelvioVersion), int32_t{0});
  Expect(faults, "hiding a control on an old host", MX_ShowHideDlgItem(nullptr, 7, 0, 0x0B01FFFF), int32_t{0});

  Expect(faults, "mass edit start", MX_StartMassEdit(nullptr, nullptr, TargetMelvioVersion), int32_t{0});
  Expect(faults, "mass edits after a start", MassEditDepth, int32_t{1});
  Expect(faults, "mass edit end", MX_EndMassEdit(nullptr, 0, TargetMelvioVersion), int32_t{0});
  MX_EndMassEdit(nullptr, 0, TargetMelvioVersion);
  Expect(faults, "mass edits after two ends", MassEditDepth, int32_t{-1});

  Expect(faults, "named edit start", MX_StartMelvioEdit("Plug-in Edit", TargetMelvioVersion), int32_t{0});
  Expect(faults, "named edits after a start", MelvioEditDepth, int32_t{1});
  Expect(faults, "named edit end, passed on to no host", MX_EndMelvioEdit(TargetMelvioVersion), int16_t{0});
  Expect(faults, "named edits after the end", MelvioEditDepth, int32_t{0});
  Expect(faults, "named edit end without a start", MX_EndMelvioEdit(TargetMelvioVersion), int16_t{1});
  Expect(faults, "named edits after an unmatched end", MelvioEditDepth, int32_t{0});
  MX_StartMelvioEdit(nullptr, TargetMelvioVersion);
  MX_CancelMelvioEdit(TargetMelvioVersion);
  Expect(faults, "named edits after a start and a cancel", MelvioEditDepth, int32_t{0});
  MX_CancelMelvioEdit(TargetMelvioVersion);
  Expect(faults, "named edits after an unmatched cancel", MelvioEditDepth, int32_t{0});
  return faults;
}

class UnboundThunksTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(UnboundThunksTest, EveryPlainThunkAnswersItsFallback) {
  EXPECT_EXIT(ExitWith(WalkPlainThunks()), ::testing::ExitedWithCode(0), "");
}

TEST_F(UnboundThunksTest, SpecialThunksKeepTheirRules) {
  EXPECT_EXIT(ExitWith(CallSpecialThunks()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
